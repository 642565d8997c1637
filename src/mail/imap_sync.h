#pragma once
// One pass over the inbox of one mail account: new messages are fetched
// without being marked seen, each is stored with its attachment files and
// sender links in one transaction, and only then marked \Seen on the server.
// A pass that fails part-way leaves every message either wholly stored (and
// usually seen) or not stored at all and still unseen; the next pass takes
// up the rest. Passes of one account run one after another; passes of
// different accounts may run side by side.
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillory {
class Database;
}

namespace quillory::mail {

struct SyncAccount {
  int64_t account_id = 0;
  std::string imap_server;
  int64_t imap_port = 993;
  bool use_ssl = true;
  std::string login;
  std::string password;
};

struct SyncProgress {
  bool running = false;
  int64_t done = 0;   // messages of the running (or last) pass dealt with
  int64_t total = 0;  // messages it chose
};

// Runs the pass and answers how many messages it stored. A second call for
// the same account waits for the running one. Throws MailError (server),
// DatabaseError (store) or std::runtime_error (files); `last_sync_at` is
// set only when the pass completes.
int64_t sync_account(const Database& db, const SyncAccount& account,
                     const std::filesystem::path& attachments_root);

// Where the account's pass stands; safe from any thread at any time.
SyncProgress sync_progress(int64_t account_id);

}  // namespace quillory::mail
