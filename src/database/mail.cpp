// Mail accounts, messages and attachment rows. The lists are ordered by
// date_received along the composite indexes made in schema.cpp, so a folder
// of 100 000 messages is read by walking the index, not by sorting.
#include <stdexcept>
#include <system_error>

#include "database/internal/store_helpers.h"
#include "util/text.h"

namespace quillory {

using namespace database::internal;
namespace fs = std::filesystem;

namespace {
// Reads and writes mail rows in SQLite and removes the attachment folders that belong to them.
// Single-statement work goes through the shared helpers, which take the database itself, while
// operations made of several steps take one Connection and run every statement on it. Received
// messages pass through insert_received, which needs a transaction already open:
// store_received_email opens one per message, and ReceivedBatch keeps one open across many.
// Deletions touch the disk before the rows, because the paths come from those rows, and lies_under
// decides which of one message's paths may be removed.
constexpr const char* kAccounts = "email_accounts";
constexpr const char* kEmails = "emails";
constexpr const char* kAttachments = "email_attachments";

// The folder of one message's files; ids are integers, so the name can
// never leave the root by itself (a symlink can, see lies_under).
fs::path message_folder(const fs::path& root, int64_t account_id, int64_t email_id) {
  // Account 3 and message 17 give root/3/17. Deleting an account relies on the same layout, since
  // it removes root/3 whole.
  return root / std::to_string(account_id) / std::to_string(email_id);
}
}  // namespace

// Both paths are resolved first and then compared component by component, not as text. With the
// root /data/att, the path /data/att/3/17 passes, /data/attic fails at the third component
// although its text starts the same, and /data/att itself fails.
bool lies_under(const fs::path& path, const fs::path& root) {
  std::error_code ec;
  const fs::path real_root = fs::canonical(root, ec);
  if (ec) return false;
  // The weak form accepts a path whose last parts do not exist yet; the root above must exist, or
  // the answer is false.
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto r = real_root.begin();
  auto p = real.begin();
  for (; r != real_root.end(); ++r, ++p) {
    if (p == real.end() || *p != *r) return false;
  }
  // Here the whole root has matched. Something must be left of the path, otherwise it is the root
  // itself, which must not count as inside.
  return p != real.end();
}

// ---- accounts ----

std::vector<EmailAccount> MailStore::get_email_accounts() const {
  return query<EmailAccount>(db_, "SELECT * FROM email_accounts ORDER BY name");
}

std::optional<EmailAccount> MailStore::get_email_account(int64_t account_id) const {
  return query_one<EmailAccount>(db_, "SELECT * FROM email_accounts WHERE id = ?", account_id);
}

int64_t MailStore::create_email_account(const EmailAccount& account) const {
  return insert_record(db_, kAccounts, account);
}

bool MailStore::update_email_account(const EmailAccount& account) const {
  return update_record(db_, kAccounts, account);
}

bool MailStore::delete_email_account(int64_t account_id, const fs::path& attachments_root) const {
  const fs::path folder = attachments_root / std::to_string(account_id);
  std::error_code ec;
  // symlink_status: a link named like the account is removed as a link; what
  // it points to is never followed.
  if (fs::exists(fs::symlink_status(folder, ec))) {
    // The error_code form reports a failure through ec, so the exception below can carry the
    // folder's name and leave the account row in place.
    fs::remove_all(folder, ec);
    if (ec)
      throw std::runtime_error("Не удалось удалить папку вложений " + folder.string() + ": " +
                               ec.message());
  }
  return write(db_, "DELETE FROM email_accounts WHERE id = ?", account_id) > 0;
}

void MailStore::update_account_sync_time(int64_t account_id) const {
  // CURRENT_TIMESTAMP is SQLite's own clock, in UTC.
  write(db_, "UPDATE email_accounts SET last_sync_at = CURRENT_TIMESTAMP WHERE id = ?", account_id);
}

// ---- messages ----

int64_t MailStore::create_email(const Email& email) const {
  return insert_record(db_, kEmails, email);
}

std::optional<Email> MailStore::get_email(int64_t email_id) const {
  return query_one<Email>(db_, "SELECT * FROM emails WHERE id = ?", email_id);
}

std::vector<Email> MailStore::get_emails_by_account(int64_t account_id, const std::string& folder,
                                                    int64_t limit) const {
  // The id breaks ties between messages with equal date_sort, so the order is the same on every
  // call. A negative limit means no limit in SQLite.
  return query<Email>(db_,
                      "SELECT * FROM emails WHERE account_id = ? AND folder = ? "
                      "ORDER BY date_sort DESC, id DESC LIMIT ?",
                      account_id, folder, limit);
}

// Streams the rows to the visitor instead of building a list, so memory does not grow with the
// folder. The connection and the open statement are held until the last visit returns, so a slow
// visitor holds them longer.
void MailStore::each_email_of_folder(int64_t account_id, const std::string& folder, int64_t limit,
                                     const std::function<void(const EmailListRow&)>& visit) const {
  Connection conn = db_.get_connection();
  Statement st(conn,
               "SELECT e.*, c.name AS company_name FROM emails e "
               "LEFT JOIN companies c ON c.id = e.linked_company_id "
               "WHERE e.account_id = ? AND e.folder = ? "
               "ORDER BY e.date_sort DESC, e.id DESC LIMIT ?");
  st.bind_all(account_id, folder, limit);
  const RowReader<Email> reader(st);
  // The column's position is looked up once, before the loop, not for every row.
  const int name_col = st.column("company_name");
  // One row object is reused for all messages: a visitor that wants to keep something must copy
  // it, because the next step overwrites it.
  EmailListRow row;
  while (st.step()) {
    reader.read_into(row.email);
    // The LEFT JOIN keeps messages without a counterparty and gives NULL for the name. The reset
    // is needed because the row still holds the previous message's name.
    if (st.is_null_at(name_col))
      row.company_name.reset();
    else
      row.company_name = std::string(st.text_view_at(name_col));
    visit(static_cast<const EmailListRow&>(row));
  }
}

std::vector<Email> MailStore::get_emails_by_company(int64_t company_id, int64_t limit) const {
  return query<Email>(db_,
                      "SELECT * FROM emails WHERE linked_company_id = ? "
                      "ORDER BY date_sort DESC, id DESC LIMIT ?",
                      company_id, limit);
}

std::vector<Email> MailStore::get_emails_by_thread(const std::string& thread_id) const {
  return query<Email>(db_, "SELECT * FROM emails WHERE thread_id = ? ORDER BY date_sort, id",
                      thread_id);
}

bool MailStore::email_exists(int64_t account_id, const std::string& message_id) const {
  Connection conn = db_.get_connection();
  Statement st(conn,
               "SELECT 1 AS found FROM emails WHERE account_id = ? AND message_id = ? LIMIT 1");
  st.bind_all(account_id, message_id);
  // The query yields a row only on a match, so whether a step finds one is the answer.
  return st.step();
}

std::vector<int64_t> MailStore::get_email_ids_by_account(int64_t account_id) const {
  Connection conn = db_.get_connection();
  Statement st(conn, "SELECT id FROM emails WHERE account_id = ? ORDER BY id");
  st.bind(1, account_id);
  std::vector<int64_t> ids;
  while (st.step()) ids.push_back(st.integer("id"));
  return ids;
}

bool MailStore::update_email(const Email& email) const {
  return update_record(db_, kEmails, email);
}

void MailStore::set_draft_date(int64_t email_id, const std::string& when) const {
  Connection conn = db_.get_connection();
  // The status test sits in the UPDATE itself, so a message that has stopped being a draft keeps
  // its date without a separate read.
  Statement st(conn, "UPDATE emails SET date_sent = ? WHERE id = ? AND status = 'draft'");
  st.bind_all(when, email_id);
  st.step();
}

// Works from the files inwards to the row: stored paths, then the message's folder, then
// attachment rows and tag links, and the message last. The paths and the account id must be read
// before the rows holding them are deleted. File errors go into ec and do not stop the deletion.
bool MailStore::delete_email(int64_t email_id, const fs::path& attachments_root) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  std::error_code ec;
  {
    Statement files(conn, "SELECT file_path FROM email_attachments WHERE email_id = ? ORDER BY id");
    files.bind(1, email_id);
    while (files.step()) {
      const std::string path = files.text("file_path");
      if (path.empty() || !fs::exists(path, ec)) continue;
      // A row may name any path (the file is the database's word only):
      // nothing outside our attachments is ever deleted.
      if (lies_under(path, attachments_root)) fs::remove(path, ec);
    }
  }
  bool existed = false;
  {
    // The folder's name needs the account id, which only the message row holds, so it is read
    // while that row still exists.
    Statement owner(conn, "SELECT account_id FROM emails WHERE id = ?");
    owner.bind(1, email_id);
    if (owner.step()) {
      existed = true;
      const int64_t account_id = owner.integer("account_id");
      const fs::path folder = message_folder(attachments_root, account_id, email_id);
      // The folder is checked as well as the files, since a symlink in its place could lead out of
      // the root.
      if (account_id != 0 && fs::exists(folder, ec) && lies_under(folder, attachments_root))
        fs::remove_all(folder, ec);
    }
  }
  for (const char* sql : {"DELETE FROM email_attachments WHERE email_id = ?",
                          "DELETE FROM email_email_tags WHERE email_id = ?"}) {
    Statement st(conn, sql);
    st.bind(1, email_id);
    st.run();
  }
  {
    Statement st(conn, "DELETE FROM emails WHERE id = ?");
    st.bind(1, email_id);
    st.run();
    existed = conn.changes() > 0 || existed;
  }
  tx.commit();
  return existed;
}

void MailStore::link_email_to_company(int64_t email_id, std::optional<int64_t> company_id,
                                      std::optional<int64_t> contact_id) const {
  write(db_, "UPDATE emails SET linked_company_id = ?, linked_contact_id = ? WHERE id = ?",
        company_id, contact_id, email_id);
}

std::pair<std::optional<Company>, std::optional<Contact>> MailStore::find_company_by_email(
    const std::string& address) const {
  // SQLite's LOWER() folds ASCII letters only; the key is folded the same way.
  const std::string key = ascii_lower(trim_space(address));
  // An address of spaces alone names nobody; it must not match the
  // contacts and counterparties whose address is empty.
  if (key.empty()) return {};
  // The lowest id wins among several contacts with the same address.
  auto contact = query_one<Contact>(db_,
                                    "SELECT ct.* FROM contacts ct "
                                    "JOIN companies c ON c.id = ct.company_id "
                                    "WHERE LOWER(ct.email) = ? ORDER BY ct.id LIMIT 1",
                                    key);
  if (contact) {
    auto company =
        query_one<Company>(db_, "SELECT * FROM companies WHERE id = ?", contact->company_id);
    return {std::move(company), std::move(contact)};
  }
  auto company = query_one<Company>(
      db_, "SELECT * FROM companies WHERE LOWER(email) = ? ORDER BY id LIMIT 1", key);
  return {std::move(company), std::nullopt};
}

int64_t MailStore::get_unread_count() const {
  Connection conn = db_.get_connection();
  Statement st(conn, "SELECT COUNT(*) AS n FROM emails WHERE is_read = 0");
  return st.step() ? st.integer("n") : 0;
}

// ---- attachments ----

namespace {

// The body of store_received_email, inside a transaction the caller holds.
std::optional<int64_t> insert_received(
    Connection& conn, const Email& email,
    const std::function<std::vector<EmailAttachment>(int64_t email_id)>& write_files,
    std::optional<int64_t> company_id, std::optional<int64_t> contact_id) {
  {
    // This check must stay in the same transaction as the insertion below; apart from it, another
    // writer could add the same message in between.
    Statement st(conn, "SELECT 1 FROM emails WHERE account_id = ? AND message_id = ? LIMIT 1");
    st.bind_all(email.account_id, email.message_id);
    if (st.step()) return std::nullopt;
  }
  // The row goes in first because write_files and the attachment rows need its id.
  const int64_t id = insert_record(conn, kEmails, email);
  std::vector<EmailAttachment> files = write_files(id);
  for (EmailAttachment& file : files) {
    file.email_id = id;
    insert_record(conn, kAttachments, file);
  }
  if (!files.empty()) {
    Statement st(conn, "UPDATE emails SET attachments_count = ? WHERE id = ?");
    st.bind_all(static_cast<int64_t>(files.size()), id);
    st.run();
  }
  // The links are written only when a company is given; a contact_id without one is ignored.
  if (company_id) {
    Statement st(conn,
                 "UPDATE emails SET linked_company_id = ?, linked_contact_id = ? WHERE id = ?");
    st.bind_all(company_id, contact_id, id);
    st.run();
  }
  return id;
}

}  // namespace

std::optional<int64_t> MailStore::store_received_email(
    const Email& email,
    const std::function<std::vector<EmailAttachment>(int64_t email_id)>& write_files,
    std::optional<int64_t> company_id, std::optional<int64_t> contact_id) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  const auto id = insert_received(conn, email, write_files, company_id, contact_id);
  // For a duplicate there is nothing to keep, so the transaction ends without a commit.
  if (id) tx.commit();
  return id;
}

// What a batch keeps between calls. The connection outlives each commit, while the transaction
// exists only from a store() to the next commit() or a failed undo. tx works on conn, so it must
// always end first.
struct MailStore::ReceivedBatch::State {
  explicit State(const Database& d) : db(d) {}
  const Database& db;
  std::optional<Connection> conn;
  std::optional<Transaction> tx;
  // A savepoint that could not be undone took the whole transaction with
  // it: the messages stored before it are gone too, and commit() must say so.
  bool lost = false;
};

MailStore::ReceivedBatch::ReceivedBatch(const Database& db) : state_(std::make_unique<State>(db)) {}

MailStore::ReceivedBatch::~ReceivedBatch() {
  state_->tx.reset();  // rolls back what was not committed
  state_->conn.reset();
}

// Also true after a store() that found a duplicate, since the transaction starts before the check.
bool MailStore::ReceivedBatch::open() const { return state_->tx.has_value(); }

// Opens the connection and transaction on first use, then wraps each message in its own savepoint.
// If the third message throws, the first two stay pending, and the caller gets the exception and
// may go on with a fourth.
std::optional<int64_t> MailStore::ReceivedBatch::store(
    const Email& email,
    const std::function<std::vector<EmailAttachment>(int64_t email_id)>& write_files,
    std::optional<int64_t> company_id, std::optional<int64_t> contact_id) {
  if (!state_->conn) state_->conn.emplace(state_->db.get_connection());
  if (!state_->tx) state_->tx.emplace(*state_->conn);
  Connection& conn = *state_->conn;
  // The savepoint undoes this message alone; the ones stored before it in
  // the batch stay.
  conn.exec("SAVEPOINT received");
  try {
    const auto id = insert_received(conn, email, write_files, company_id, contact_id);
    conn.exec("RELEASE received");
    return id;
  } catch (...) {
    try {
      conn.exec("ROLLBACK TO received");
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so it still has to be
      // released.
      conn.exec("RELEASE received");
    } catch (...) {
      state_->tx.reset();
      state_->lost = true;
    }
    // Rethrows the error that stopped the message, not one raised while undoing it.
    throw;
  }
}

// Once lost is set nothing clears it, so every later commit() on this batch throws as well. After
// a normal commit only the transaction is dropped, and the next store() starts another on the same
// connection.
void MailStore::ReceivedBatch::commit() {
  if (state_->lost) throw DatabaseError("Ошибка базы данных: группа писем не сохранена");
  if (!state_->tx) return;
  state_->tx->commit();
  state_->tx.reset();
}

int64_t MailStore::create_email_attachment(const EmailAttachment& attachment) const {
  return insert_record(db_, kAttachments, attachment);
}

std::optional<EmailAttachment> MailStore::get_email_attachment(int64_t attachment_id) const {
  return query_one<EmailAttachment>(db_, "SELECT * FROM email_attachments WHERE id = ?",
                                    attachment_id);
}

std::vector<EmailAttachment> MailStore::get_attachments_by_email(int64_t email_id) const {
  return query<EmailAttachment>(
      db_, "SELECT * FROM email_attachments WHERE email_id = ? ORDER BY id", email_id);
}

}  // namespace quillory
