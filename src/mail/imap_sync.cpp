// The inbox pass over the mail module's own IMAP client. Messages are
// fetched with BODY.PEEK[] in ranges of UIDs (one round trip for many
// messages; the answer streams through one message at a time, so a big
// inbox never sits in memory at once), each message is stored in its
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
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "database/database.h"
#include "mail/internal/imap_connection.h"
#include "mail/mail_error.h"
#include "mail/mime_message.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory::mail {
namespace {

namespace fs = std::filesystem;
using internal::ImapConnection;

// A batch is one FETCH of a range of UIDs followed by one STORE of \Seen
// for what it stored. The answer streams through one message at a time, so
// the batch size bounds only how much is fetched again after a crash (the
// stored messages are then found and skipped) and how many round trips the
// pass takes.
constexpr int64_t kBatchBytes = 16 << 20;
constexpr size_t kBatchMessages = 500;
// The answer reader refuses a literal above its cap; a message announced
// larger is left unseen on the server instead of failing every pass.
constexpr int64_t kLargestMessage = internal::ResponseLimits{}.max_literal;
constexpr size_t kFallbackCount = 50;
// The longest the pass keeps stored messages uncommitted (and other writers
// waiting for the write lock) while the server keeps sending.
constexpr auto kCommitEvery = std::chrono::milliseconds(250);

// ---- progress and the one-pass-per-account rule ----

std::mutex g_state_mutex;
std::map<int64_t, SyncProgress> g_progress;
std::map<int64_t, std::shared_ptr<std::timed_mutex>> g_account_locks;

std::shared_ptr<std::timed_mutex> account_lock(int64_t account_id) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  auto& slot = g_account_locks[account_id];
  if (!slot) slot = std::make_shared<std::timed_mutex>();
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
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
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

// The pass's overall deadline: a fixed allowance plus the time what it has
// fetched would take at the slowest rate allowed. Only answers the pass
// uses earn time (search numbers, sizes and bodies of the messages it
// asked for, each once), so a flood of EXISTS or OK lines earns nothing.
class PassDeadline {
 public:
  PassDeadline(ImapConnection& imap, const SyncLimits& limits)
      : imap_(imap), limits_(limits), start_(std::chrono::steady_clock::now()) {
    move();
  }
  void earn(size_t bytes) {
    earned_ += static_cast<int64_t>(bytes);
    move();
  }

 private:
  void move() {
    const auto rate = std::max<int64_t>(1, limits_.min_bytes_per_second);
    const auto earned = std::chrono::milliseconds(earned_ * 1000 / rate);
    imap_.set_deadline(start_ + limits_.allowance + earned,
                       "сервер передаёт письма слишком медленно (меньше " +
                           std::to_string(rate / 1024) +
                           " КБ/с) или шлёт лишнее; проверка ящика прервана");
  }

  ImapConnection& imap_;
  const SyncLimits& limits_;
  std::chrono::steady_clock::time_point start_;
  int64_t earned_ = 0;
};

std::vector<int64_t> search(ImapConnection& imap, PassDeadline& deadline,
                            const std::string& criteria, const SyncLimits& limits) {
  std::vector<int64_t> uids;
  imap.command("UID SEARCH " + criteria, [&](internal::ImapResponse& r) {
    const std::vector<int64_t> found = internal::parse_search(r);
    if (found.empty()) return;
    // Counted as they come, repeats included: a server that never ends its
    // answer is stopped here, not when memory runs out.
    if (uids.size() + found.size() > limits.max_search_numbers)
      throw MailError("Ошибка IMAP: сервер прислал в ответ на поиск больше " +
                      std::to_string(limits.max_search_numbers) +
                      " номеров писем: столько не бывает даже в ящике на миллион писем; "
                      "проверка ящика прервана");
    uids.insert(uids.end(), found.begin(), found.end());
    deadline.earn(r.text.size());
  });
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

// The size of each message of `uids` (sorted), in the same order; 0 where
// the server named none. Only the asked-for UIDs are kept, each once, so
// the answer takes the memory of the list whatever the server sends.
std::vector<int64_t> sizes(ImapConnection& imap, PassDeadline& deadline,
                           const std::vector<int64_t>& uids) {
  std::vector<int64_t> out(uids.size(), -1);
  imap.command("UID FETCH " + uid_set(uids) + " (UID RFC822.SIZE)", [&](internal::ImapResponse& r) {
    const auto items = internal::parse_fetch(r);
    if (!items || items->uid <= 0 || items->size < 0) return;
    const auto it = std::lower_bound(uids.begin(), uids.end(), items->uid);
    if (it == uids.end() || *it != items->uid) return;
    int64_t& slot = out[static_cast<size_t>(it - uids.begin())];
    if (slot >= 0) return;
    slot = items->size;
    deadline.earn(r.text.size());
  });
  for (int64_t& size : out) size = std::max<int64_t>(size, 0);
  return out;
}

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
    UniqueFd fd = open_fd(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (!fd) {
      if (errno == EEXIST) continue;
      throw std::runtime_error("Не удалось сохранить вложение " + path.string() + ": " +
                               std::strerror(errno));
    }
    // close(2) is checked too: a full disk may show only there.
    if (!write_all(fd.get(), content) || fd.close() != 0)
      throw std::runtime_error("Не удалось записать вложение " + path.string() + ": " +
                               std::strerror(errno));
    return {path, name};
  }
  throw std::runtime_error("Не удалось подобрать имя для вложения " + safe_name);
}

// ---- one message ----

// Messages stored but not committed yet, with their folders: if the batch
// is never committed, its files go with its rows.
struct PendingBatch {
  explicit PendingBatch(const Database& db) : rows(db) {}
  ~PendingBatch() {
    for (const fs::path& folder : folders) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  }
  void commit() {
    rows.commit();
    folders.clear();
    since = std::chrono::steady_clock::now();
  }
  MailStore::ReceivedBatch rows;
  std::vector<fs::path> folders;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

bool store_message(const Database& db, PendingBatch& batch, const SyncAccount& account, int64_t uid,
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
    const auto id = batch.rows.store(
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
    if (id) batch.folders.push_back(folder);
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

// The number a folder is named by ({account id}, {email id}); nothing for
// any other name.
std::optional<int64_t> folder_number(const fs::path& folder) {
  const std::string name = folder.filename().string();
  if (name.empty() || name.size() > 18 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  return std::stoll(name);
}

int64_t run_pass(const Database& db, const SyncAccount& account, const fs::path& attachments_root,
                 const SyncLimits& limits);

}  // namespace

SyncProgress sync_progress(int64_t account_id) {
  std::lock_guard<std::mutex> lock(g_state_mutex);
  const auto it = g_progress.find(account_id);
  return it == g_progress.end() ? SyncProgress{} : it->second;
}

int64_t sync_account(const Database& db, const SyncAccount& account,
                     const fs::path& attachments_root, const SyncLimits& limits) {
  try {
    return run_pass(db, account, attachments_root, limits);
  } catch (...) {
    // A server may repeat the LOGIN line (or anything else it was sent) in
    // its refusal: the password never reaches the answer or the log.
    rethrow_masked({account.password});
  }
}

int64_t remove_stray_attachment_folders(const Database& db, const fs::path& attachments_root) {
  std::error_code ec;
  if (!fs::is_directory(attachments_root, ec)) return 0;
  int64_t removed = 0;
  for (const auto& account_dir : fs::directory_iterator(attachments_root, ec)) {
    const auto account_id = folder_number(account_dir.path());
    if (!account_id || !account_dir.is_directory(ec)) continue;
    // No pass of this account may write folders while they are looked at.
    const auto lock_holder = account_lock(*account_id);
    std::lock_guard<std::timed_mutex> one_pass(*lock_holder);
    const std::vector<int64_t> ids = db.mail().get_email_ids_by_account(*account_id);
    std::vector<fs::path> stray;
    for (const auto& folder : fs::directory_iterator(account_dir.path(), ec)) {
      const auto email_id = folder_number(folder.path());
      if (email_id && folder.is_directory(ec) &&
          !std::binary_search(ids.begin(), ids.end(), *email_id))
        stray.push_back(folder.path());
    }
    for (const fs::path& folder : stray) {
      std::error_code gone;
      fs::remove_all(folder, gone);
      if (!gone) ++removed;
    }
  }
  return removed;
}

namespace {

int64_t run_pass(const Database& db, const SyncAccount& account, const fs::path& attachments_root,
                 const SyncLimits& limits) {
  const auto lock_holder = account_lock(account.account_id);
  std::unique_lock<std::timed_mutex> one_pass(*lock_holder, std::defer_lock);
  // While a pass of this account runs, a second one waits a while (most
  // passes end in seconds), then gives up with a message instead of
  // queueing behind a stuck one; the stuck one ends at its own deadline.
  if (!one_pass.try_lock_for(limits.lock_wait))
    throw MailError(
        "Ошибка IMAP: этот ящик уже проверяется; дождитесь окончания проверки и повторите");
  set_progress(account.account_id, {true, 0, 0});
  struct EndProgress {
    int64_t id;
    ~EndProgress() {
      std::lock_guard<std::mutex> lock(g_state_mutex);
      g_progress[id].running = false;
    }
  } end_progress{account.account_id};

  ImapConnection imap(account.imap_server, account.imap_port, account.use_ssl);
  PassDeadline deadline(imap, limits);
  imap.login(account.login, account.password);
  imap.command("SELECT INBOX");
  std::vector<int64_t> uids = search(imap, deadline, "UNSEEN", limits);
  if (uids.empty()) {
    uids = search(imap, deadline, "ALL", limits);
    if (uids.size() > kFallbackCount) uids.erase(uids.begin(), uids.end() - kFallbackCount);
  }
  set_progress(account.account_id, {true, 0, static_cast<int64_t>(uids.size())});

  int64_t new_count = 0;
  const std::vector<int64_t> size_of =
      uids.empty() ? std::vector<int64_t>{} : sizes(imap, deadline, uids);
  size_t next = 0;
  while (next < uids.size()) {
    std::vector<int64_t> batch;
    int64_t bytes = 0;
    while (next < uids.size() && batch.size() < kBatchMessages) {
      const int64_t size = size_of[next];
      if (size > kLargestMessage) {
        ++next;
        add_done(account.account_id);
        continue;
      }
      if (!batch.empty() && bytes + size > kBatchBytes) break;
      batch.push_back(uids[next++]);
      bytes += size;
    }
    if (batch.empty()) continue;

    // Each message is stored as its answer arrives. The stored ones are
    // committed together whenever the answer makes us wait for the server,
    // or after kCommitEvery at the latest, so the write lock is never held
    // across a wait on the network and a crash loses no committed work;
    // each commit costs one sync, not one per message. A message that fails
    // to store ends the pass, but only after the rest of the answer has been
    // read, so that what was stored can still be committed and flagged seen.
    PendingBatch pending(db);
    imap.set_before_wait([&] { pending.commit(); });
    std::vector<int64_t> handled;
    std::exception_ptr failure;
    const auto on_message = [&](internal::ImapResponse& r) {
      if (failure) return;
      auto items = internal::parse_fetch(r);
      // Flag changes and messages outside the batch are not ours.
      if (!items || !items->has_body || !std::binary_search(batch.begin(), batch.end(), items->uid))
        return;
      // A message sent twice earns its time once.
      if (std::find(handled.begin(), handled.end(), items->uid) == handled.end())
        deadline.earn(items->body.size() + r.text.size());
      try {
        if (store_message(db, pending, account, items->uid, items->body, attachments_root))
          ++new_count;
        // Stored now or before: either way it may be flagged seen.
        handled.push_back(items->uid);
        add_done(account.account_id);
      } catch (...) {
        failure = std::current_exception();
      }
      if (std::chrono::steady_clock::now() - pending.since > kCommitEvery) pending.commit();
    };
    try {
      imap.command("UID FETCH " + uid_set(batch) + " (UID BODY.PEEK[])", on_message);
    } catch (const MailError&) {
      // The server failed or vanished mid-answer: the messages stored so far
      // arrived whole, so they are kept; without \Seen they are found stored
      // and skipped by the next pass. A message cut short never got here.
      imap.set_before_wait(nullptr);
      try {
        pending.commit();
      } catch (...) {
        // Then they go with their files, and the server's error is the one told.
      }
      throw;
    }
    imap.set_before_wait(nullptr);
    pending.commit();
    if (!handled.empty()) {
      std::sort(handled.begin(), handled.end());
      imap.command("UID STORE " + uid_set(handled) + " +FLAGS.SILENT (\\Seen)");
    }
    if (failure) std::rethrow_exception(failure);
    // Messages that vanished between the search and the fetch still count
    // as dealt with.
    for (size_t i = handled.size(); i < batch.size(); ++i) add_done(account.account_id);
  }

  db.mail().update_account_sync_time(account.account_id);
  // CLOSE would expunge what other programs flagged as deleted; UNSELECT
  // leaves the mailbox as it is, and LOGOUT alone never expunges.
  if (imap.offers("UNSELECT")) imap.command("UNSELECT");
  imap.logout();
  return new_count;
}

}  // namespace

}  // namespace quillory::mail
