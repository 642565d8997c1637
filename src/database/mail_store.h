#pragma once
// Mail accounts, stored messages and their attachment rows, and the tie of a
// sender's address to a counterparty or contact.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// A listed message with the name of its linked counterparty, when that
// counterparty exists.
struct EmailListRow {
  Email email;
  std::optional<std::string> company_name;
};

// Operations throw DatabaseError on failure (and std::runtime_error for a
// folder that cannot be removed); a lookup that finds nothing answers
// std::nullopt or an empty list. Creations return the new id; updates and
// deletes return whether a row matched.
//
// Attachment files are only ever removed under `attachments_root`: a row
// whose file_path resolves elsewhere (a symlink, "..", another disk) loses
// its row but its file is left alone.
class MailStore {
 public:
  explicit MailStore(const Database& db) : db_(db) {}

  // ---- accounts ----
  std::vector<EmailAccount> get_email_accounts() const;  // by name, byte order
  std::optional<EmailAccount> get_email_account(int64_t account_id) const;
  int64_t create_email_account(const EmailAccount& account) const;
  // Rewrites everything but last_sync_at and created_at.
  bool update_email_account(const EmailAccount& account) const;
  // Removes {attachments_root}/{id} first (a failure there throws and keeps
  // the account), then the row; messages, attachment rows and tag links go
  // with it, tasks lose their message link.
  bool delete_email_account(int64_t account_id,
                            const std::filesystem::path& attachments_root) const;
  void update_account_sync_time(int64_t account_id) const;

  // ---- messages ----
  int64_t create_email(const Email& email) const;
  std::optional<Email> get_email(int64_t email_id) const;
  // By the message's own date (date_sent, else date_received), newest
  // first, whatever the zone it was written in; undated messages last.
  std::vector<Email> get_emails_by_account(int64_t account_id, const std::string& folder = "inbox",
                                           int64_t limit = 100) const;
  // The same list with the linked counterparty's name, read in one query.
  void each_email_of_folder(int64_t account_id, const std::string& folder, int64_t limit,
                            const std::function<void(const EmailListRow&)>& visit) const;
  std::vector<Email> get_emails_by_company(int64_t company_id, int64_t limit = 50) const;
  std::vector<Email> get_emails_by_thread(const std::string& thread_id) const;  // oldest first
  bool email_exists(int64_t account_id, const std::string& message_id) const;
  // The ids of every message of the account, any folder, rising.
  std::vector<int64_t> get_email_ids_by_account(int64_t account_id) const;
  // Rewrites the fields a user may change (folder, flags, links, texts).
  bool update_email(const Email& email) const;
  // The moment a draft was last saved, kept as its date_sent; rows that are
  // not drafts are left alone.
  void set_draft_date(int64_t email_id, const std::string& when) const;
  // Removes the message's attachment files and folder (ignoring failures),
  // then its attachment rows, tag links and the row; whether it existed.
  bool delete_email(int64_t email_id, const std::filesystem::path& attachments_root) const;
  // Sets both links as given; reports nothing, not even a missing message.
  void link_email_to_company(int64_t email_id, std::optional<int64_t> company_id,
                             std::optional<int64_t> contact_id) const;
  // Contact first (its counterparty with it), then a counterparty's own
  // address; the address is lower-cased and trimmed, the stored one only
  // lower-cased (ASCII) by the database.
  std::pair<std::optional<Company>, std::optional<Contact>> find_company_by_email(
      const std::string& address) const;
  int64_t get_unread_count() const;  // every account and folder

  // A received message with everything that belongs to it, in one
  // transaction: the identity check, the row, the files `write_files` saves
  // for the new id (their rows, and the count when there are any) and the
  // sender's links. Answers std::nullopt, writing nothing, when the account
  // already holds a message with this identity; the check and the insertion
  // share the write lock, so two passes can never store one message twice.
  // Whatever throws rolls everything back; removing files already written is
  // the caller's job (it knows the folder).
  std::optional<int64_t> store_received_email(
      const Email& email,
      const std::function<std::vector<EmailAttachment>(int64_t email_id)>& write_files,
      std::optional<int64_t> company_id, std::optional<int64_t> contact_id) const;

  // Received messages stored together: see ReceivedBatch.
  class ReceivedBatch;

  // ---- attachments ----
  int64_t create_email_attachment(const EmailAttachment& attachment) const;
  std::vector<EmailAttachment> get_attachments_by_email(int64_t email_id) const;  // row order
  std::optional<EmailAttachment> get_email_attachment(int64_t attachment_id) const;

 private:
  const Database& db_;
};

// Received messages stored under one write transaction, each message
// inside it all or nothing (a savepoint): store() has the contract of
// store_received_email, except that nothing is visible to other connections,
// nor safe on disk, before commit(), which makes the whole group durable with
// one sync instead of one per message. Destroying an uncommitted batch rolls
// it back. One thread at a time; it holds the database's write lock from the
// first store() until commit(), so callers commit often.
class MailStore::ReceivedBatch {
 public:
  explicit ReceivedBatch(const Database& db);
  ~ReceivedBatch();
  ReceivedBatch(const ReceivedBatch&) = delete;
  ReceivedBatch& operator=(const ReceivedBatch&) = delete;

  std::optional<int64_t> store(
      const Email& email,
      const std::function<std::vector<EmailAttachment>(int64_t email_id)>& write_files,
      std::optional<int64_t> company_id, std::optional<int64_t> contact_id);
  // Whether a store() is waiting for commit().
  bool open() const;
  // Commits what was stored (nothing when nothing was); the batch may then
  // take more messages.
  void commit();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when `path` resolves (symlinks and ".." followed) to an entry strictly
// inside `root`; false for anything else, a missing root included.
bool lies_under(const std::filesystem::path& path, const std::filesystem::path& root);

}  // namespace quillory
