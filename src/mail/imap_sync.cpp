// The inbox pass over libcurl. Messages are fetched with BODY.PEEK[] in
// batches of UIDs (one round trip for many messages, bounded in bytes so a
// big inbox never sits in memory at once), each message is stored in its
// own transaction, and the batch's stored UIDs are then flagged \Seen with
// one STORE. The pass ends with UNSELECT (when offered) and LOGOUT, never
// CLOSE: CLOSE would expunge what other programs flagged as deleted.
#include "mail/imap_sync.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "database/database.h"
#include "mail/account_check.h"
#include "mail/internal/curl_easy.h"
#include "mail/mime_message.h"
#include "util/text.h"

namespace quillory::mail {
namespace {

namespace fs = std::filesystem;
using internal::CurlEasy;

// A batch is closed once it holds this many bytes of messages or this many
// messages. curl passes a custom command's answer through its header path,
// which it caps at 300 KiB a transfer; a message larger than a batch is
// fetched alone by curl's own FETCH instead (see fetch_whole).
constexpr int64_t kBatchBytes = 200 * 1024;
// The cap counts every answer of one handle, so the session is renewed
// before a batch would cross it.
constexpr int64_t kSessionBytes = 220 * 1024;
constexpr size_t kBatchMessages = 200;
constexpr size_t kFallbackCount = 50;

// ---- progress and the one-pass-per-account rule ----

std::mutex g_state_mutex;
std::map<int64_t, SyncProgress> g_progress;
std::map<int64_t, std::shared_ptr<std::mutex>> g_account_locks;

std::shared_ptr<std::mutex> account_lock(int64_t account_id) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  auto& slot = g_account_locks[account_id];
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

void set_progress(int64_t account_id, const SyncProgress& p) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  g_progress[account_id] = p;
}

void add_done(int64_t account_id) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  ++g_progress[account_id].done;
}

// ---- time ----

std::string now_local_iso() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto micros =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (micros != 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, ".%06lld", static_cast<long long>(micros));
    out += frac;
  }
  return out;
}

// ---- the IMAP session ----

std::string uid_set(const std::vector<int64_t>& uids) {
  // Runs of consecutive UIDs as ranges: the command stays short for
  // thousands of messages.
  std::string out;
  for (size_t i = 0; i < uids.size();) {
    size_t j = i;
    while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) ++j;
    if (!out.empty()) out += ',';
    out += std::to_string(uids[i]);
    if (j > i) out += ':' + std::to_string(uids[j]);
    i = j + 1;
  }
  return out;
}

// The number after `key ` in an untagged FETCH line, or -1.
int64_t number_after(std::string_view line, std::string_view key) {
  size_t at = 0;
  while ((at = line.find(key, at)) != std::string_view::npos) {
    const bool word_start = at == 0 || line[at - 1] == ' ' || line[at - 1] == '(';
    size_t p = at + key.size();
    if (word_start && p < line.size() && line[p] == ' ') {
      ++p;
      int64_t v = 0;
      bool any = false;
      while (p < line.size() && line[p] >= '0' && line[p] <= '9' && v < (int64_t(1) << 50)) {
        v = v * 10 + (line[p] - '0');
        ++p;
        any = true;
      }
      if (any) return v;
    }
    at += key.size();
  }
  return -1;
}

class ImapSession {
 public:
  explicit ImapSession(const SyncAccount& a) : curl_("IMAP") {
    const std::string authority = internal::url_authority("IMAP", a.imap_server, a.imap_port);
    base_ = std::string(a.use_ssl ? "imaps://" : "imap://") + authority;
    curl_.set(CURLOPT_PROTOCOLS_STR, "imap,imaps");
    curl_.set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
    curl_.set(CURLOPT_USERNAME, a.login.c_str());
    curl_.set(CURLOPT_PASSWORD, a.password.c_str());
    // curl reads server lines into this buffer; a larger one lets message
    // lines up to half its size through a custom FETCH.
    curl_.set(CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE));
    curl_.set(CURLOPT_WRITEFUNCTION, &ImapSession::on_body);
    curl_.set(CURLOPT_WRITEDATA, this);
    curl_.set(CURLOPT_HEADERFUNCTION, &ImapSession::on_lines);
    curl_.set(CURLOPT_HEADERDATA, this);
  }

  // Sends one command on INBOX (curl logs in and SELECTs it, read-write,
  // before the first one); answers the untagged lines.
  const std::string& command(const std::string& text) {
    body_.clear();
    lines_.clear();
    curl_.set(CURLOPT_URL, (base_ + "/INBOX").c_str());
    curl_.set(CURLOPT_CUSTOMREQUEST, text.c_str());
    curl_.perform();
    return body_;
  }

  std::vector<int64_t> search(const std::string& criteria) {
    std::istringstream in(command("UID SEARCH " + criteria));
    std::vector<int64_t> uids;
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("* SEARCH", 0) != 0) continue;
      std::istringstream words(line.substr(8));
      std::string w;
      while (words >> w) {
        char* end = nullptr;
        const long long v = std::strtoll(w.c_str(), &end, 10);
        if (end && *end == '\0' && v > 0) uids.push_back(v);
      }
    }
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    return uids;
  }

  std::map<int64_t, int64_t> sizes(const std::vector<int64_t>& uids) {
    std::istringstream in(command("UID FETCH " + uid_set(uids) + " (UID RFC822.SIZE)"));
    std::map<int64_t, int64_t> out;
    std::string line;
    while (std::getline(in, line)) {
      const int64_t uid = number_after(line, "UID");
      const int64_t size = number_after(line, "RFC822.SIZE");
      if (uid > 0 && size >= 0) out[uid] = size;
    }
    return out;
  }

  // The raw messages of the UIDs, by UID, without setting \Seen. A message
  // expunged meanwhile is simply missing from the answer.
  std::vector<std::pair<int64_t, std::string>> fetch(const std::vector<int64_t>& uids) {
    command("UID FETCH " + uid_set(uids) + " (UID BODY.PEEK[])");
    std::vector<std::pair<int64_t, std::string>> out;
    // curl hands every server line, literal bytes included, to the header
    // callback in order; the literal's announced length says where it ends.
    const std::string& s = lines_;
    size_t p = 0;
    while (p < s.size()) {
      size_t eol = s.find('\n', p);
      if (eol == std::string::npos) eol = s.size();
      std::string_view line(s.data() + p, eol - p);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      p = eol + 1;
      if (line.rfind("* ", 0) != 0 || line.find(" FETCH ") == std::string_view::npos) continue;
      if (line.empty() || line.back() != '}') continue;
      const size_t open = line.rfind('{');
      if (open == std::string_view::npos) continue;
      const int64_t length = std::strtoll(std::string(line.substr(open + 1)).c_str(), nullptr, 10);
      if (length < 0 || p > s.size() || static_cast<size_t>(length) > s.size() - p)
        curl_.fail(std::string("неполный ответ сервера на FETCH"));
      int64_t uid = number_after(line, "UID");
      std::string raw = s.substr(p, static_cast<size_t>(length));
      p += static_cast<size_t>(length);
      // The answer goes on right after the literal (" UID 7)" or ")"); anything
      // else means the lines did not arrive whole, and a message cut short must
      // never be stored.
      if (p >= s.size() || (s[p] != ')' && s[p] != ' '))
        curl_.fail(std::string("ответ сервера на FETCH пришёл не целиком"));
      size_t tail_end = s.find('\n', p);
      if (tail_end == std::string::npos) tail_end = s.size();
      if (uid <= 0) uid = number_after(std::string_view(s).substr(p, tail_end - p), "UID");
      p = tail_end + 1;
      if (uid > 0) out.emplace_back(uid, std::move(raw));
    }
    lines_.clear();
    lines_.shrink_to_fit();
    return out;
  }

  // One message through curl's own FETCH (UID FETCH n BODY[]), which has no
  // size cap but sets \Seen at once: the caller takes the flag back when the
  // message is not stored.
  std::string fetch_whole(int64_t uid) {
    body_.clear();
    lines_.clear();
    curl_.set(CURLOPT_URL, (base_ + "/INBOX/;UID=" + std::to_string(uid)).c_str());
    curl_.set(CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    curl_.perform();
    lines_.clear();
    return std::move(body_);
  }

  void unmark_seen(int64_t uid) {
    command("UID STORE " + std::to_string(uid) + " -FLAGS.SILENT (\\Seen)");
  }

  void mark_seen(const std::vector<int64_t>& uids) {
    if (uids.empty()) return;
    command("UID STORE " + uid_set(uids) + " +FLAGS.SILENT (\\Seen)");
  }

  void unselect_if_offered(const std::string& capabilities) {
    std::istringstream words(capabilities);
    std::string w;
    bool offered = false;
    while (words >> w)
      if (w == "UNSELECT") offered = true;
    if (!offered) return;  // LOGOUT alone ends the session; it never expunges
    curl_.set(CURLOPT_URL, (base_ + "/").c_str());
    curl_.set(CURLOPT_CUSTOMREQUEST, "UNSELECT");
    curl_.perform();
  }

 private:
  static size_t on_body(char* data, size_t size, size_t count, void* self) {
    static_cast<ImapSession*>(self)->body_.append(data, size * count);
    return size * count;
  }
  static size_t on_lines(char* data, size_t size, size_t count, void* self) {
    static_cast<ImapSession*>(self)->lines_.append(data, size * count);
    return size * count;
  }

  CurlEasy curl_;
  std::string base_;
  std::string body_;
  std::string lines_;
};

// ---- attachment files ----

struct WrittenFile {
  fs::path path;
  std::string name;
};

// Writes under the first free name (name, name_1, name_2, ...); O_EXCL and
// O_NOFOLLOW make sure an existing file or a planted link is never written
// through.
WrittenFile write_unique(const fs::path& folder, const std::string& safe_name,
                         const std::string& content) {
  for (int i = 0; i < 100000; ++i) {
    const std::string name = numbered_attachment_name(safe_name, i);
    const fs::path path = folder / name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      throw std::runtime_error("Не удалось сохранить вложение " + path.string() + ": " +
                               std::strerror(errno));
    }
    size_t written = 0;
    while (written < content.size()) {
      const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error("Не удалось записать вложение " + path.string() + ": " +
                                 std::strerror(err));
      }
      written += static_cast<size_t>(n);
    }
    if (::close(fd) != 0)
      throw std::runtime_error("Не удалось записать вложение " + path.string() + ": " +
                               std::strerror(errno));
    return {path, name};
  }
  throw std::runtime_error("Не удалось подобрать имя для вложения " + safe_name);
}

// ---- one message ----

bool store_message(const Database& db, const SyncAccount& account, int64_t uid,
                   const std::string& raw, const fs::path& attachments_root) {
  ParsedMessage m = parse_message(raw);
  Email e;
  e.account_id = account.account_id;
  // Without a Message-ID the UID names the message: it is never reused in
  // the mailbox, unlike the sequence number, which shifts with expunges.
  e.message_id = !m.message_id.empty()
                     ? m.message_id
                     : "gen_" + std::to_string(account.account_id) + "_" + std::to_string(uid);
  e.subject = m.subject;
  e.from_email = m.from_email;
  e.from_name = m.from_name;
  e.to_emails = ascii_json_string_list(m.to);
  e.cc_emails = ascii_json_string_list(m.cc);
  const std::string now = now_local_iso();
  e.date_sent = m.date_sent ? *m.date_sent : now;
  e.date_received = now;
  e.in_reply_to = m.in_reply_to;
  e.thread_id = !m.in_reply_to.empty()        ? m.in_reply_to
                : !m.references_first.empty() ? m.references_first
                                              : e.message_id;
  e.body_text = std::move(m.body_text);
  e.body_html = std::move(m.body_html);
  e.folder = "inbox";
  e.status = "received";

  std::optional<int64_t> company_id, contact_id;
  if (!e.from_email.empty()) {
    auto [company, contact] = db.mail().find_company_by_email(e.from_email);
    if (company) {
      company_id = company->id;
      if (contact) contact_id = contact->id;
    }
  }

  fs::path folder;
  try {
    const auto id = db.mail().store_received_email(
        e,
        [&](int64_t email_id) {
          folder = attachments_root / std::to_string(account.account_id) / std::to_string(email_id);
          // A folder left by an earlier failed attempt under the same id is
          // cleared first: its files belong to no stored row.
          std::error_code ec;
          fs::remove_all(folder, ec);
          fs::create_directories(folder);
          std::vector<EmailAttachment> rows;
          for (const MimeAttachment& a : m.attachments) {
            const WrittenFile f = write_unique(folder, safe_attachment_name(a.filename), a.content);
            EmailAttachment row;
            row.email_id = email_id;
            row.filename = f.name;
            row.content_type = a.content_type;
            row.size = static_cast<int64_t>(a.content.size());
            row.file_path = f.path.generic_string();
            rows.push_back(std::move(row));
          }
          return rows;
        },
        company_id, contact_id);
    return id.has_value();
  } catch (...) {
    // The rows are rolled back; the files written for them go too.
    if (!folder.empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
    throw;
  }
}

}  // namespace

SyncProgress sync_progress(int64_t account_id) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  const auto it = g_progress.find(account_id);
  return it == g_progress.end() ? SyncProgress{} : it->second;
}

int64_t sync_account(const Database& db, const SyncAccount& account,
                     const fs::path& attachments_root) {
  const auto lock_holder = account_lock(account.account_id);
  std::lock_guard<std::mutex> one_pass(*lock_holder);
  set_progress(account.account_id, {true, 0, 0});
  struct EndProgress {
    int64_t id;
    ~EndProgress() {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      g_progress[id].running = false;
    }
  } end_progress{account.account_id};

  auto session = std::make_unique<ImapSession>(account);
  int64_t session_bytes = 0;
  const std::string capabilities = session->command("CAPABILITY");
  std::vector<int64_t> uids = session->search("UNSEEN");
  if (uids.empty()) {
    uids = session->search("ALL");
    if (uids.size() > kFallbackCount) uids.erase(uids.begin(), uids.end() - kFallbackCount);
  }
  set_progress(account.account_id, {true, 0, static_cast<int64_t>(uids.size())});

  int64_t new_count = 0;
  const std::map<int64_t, int64_t> sizes =
      uids.empty() ? std::map<int64_t, int64_t>{} : session->sizes(uids);
  session_bytes = kSessionBytes;  // the search answers count too: renew first
  size_t next = 0;
  while (next < uids.size()) {
    std::vector<int64_t> batch;
    int64_t bytes = 0;
    while (next < uids.size() && batch.size() < kBatchMessages) {
      const auto it = sizes.find(uids[next]);
      const int64_t size = it == sizes.end() ? 0 : it->second;
      if (!batch.empty() && bytes + size > kBatchBytes) break;
      batch.push_back(uids[next++]);
      bytes += size;
    }
    if (session_bytes + bytes > kSessionBytes) {
      session = std::make_unique<ImapSession>(account);
      session_bytes = 0;
    }
    session_bytes += bytes;
    ImapSession& imap = *session;
    const auto big = sizes.find(batch.front());
    if (batch.size() == 1 && big != sizes.end() && big->second > kBatchBytes) {
      const int64_t uid = batch.front();
      std::string raw = imap.fetch_whole(uid);
      try {
        if (store_message(db, account, uid, raw, attachments_root)) ++new_count;
      } catch (...) {
        try {
          imap.unmark_seen(uid);
        } catch (...) {
        }
        throw;
      }
      add_done(account.account_id);
      continue;
    }
    auto messages = imap.fetch(batch);
    std::vector<int64_t> handled;
    try {
      for (auto& [uid, raw] : messages) {
        if (store_message(db, account, uid, raw, attachments_root)) ++new_count;
        // Stored now or before: either way it may be flagged seen.
        handled.push_back(uid);
        std::string().swap(raw);
        add_done(account.account_id);
      }
    } catch (...) {
      // What is committed is flagged seen if the server still listens; if
      // not, the next pass finds those messages stored and skips them.
      try {
        imap.mark_seen(handled);
      } catch (...) {
      }
      throw;
    }
    imap.mark_seen(handled);
    // Messages that vanished between the search and the fetch still count
    // as dealt with.
    for (size_t i = messages.size(); i < batch.size(); ++i) add_done(account.account_id);
  }

  db.mail().update_account_sync_time(account.account_id);
  session->unselect_if_offered(capabilities);
  return new_count;
}

}  // namespace quillory::mail
