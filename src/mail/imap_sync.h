#pragma once
// One pass over the inbox of one mail account: new messages are fetched
// without being marked seen, each is stored with its attachment files and
// sender links in one transaction, and only then marked \Seen on the server.
// A pass that fails part-way leaves every message either wholly stored (and
// usually seen) or not stored at all and still unseen; the next pass takes
// up the rest. Passes of one account run one after another; passes of
// different accounts may run side by side.
#include <chrono>
#include <cstddef>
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

// What a pass may take, whatever the server does.
struct SyncLimits {
  // The pass ends with a MailError once it has run longer than `allowance`
  // plus the time what it fetched would take at `min_bytes_per_second`:
  // a server that trickles, or floods answers that fetch nothing, cannot
  // keep it (and the account's lock) for long. The allowance covers
  // connecting, logging in and selecting (each wait alone may take a
  // minute); 10 KB/s is far below any link a mailbox is read over.
  std::chrono::milliseconds allowance{60'000};
  int64_t min_bytes_per_second = 10 * 1024;
  // How long a second pass of the same account waits for the running one
  // before it gives up with a MailError saying so.
  std::chrono::milliseconds lock_wait{30'000};
  // Message numbers one search answer may hold. The largest real mailbox
  // holds about a million messages, so a real answer never names more; the
  // list then takes 8 MB. Twice that is allowed before the server is taken
  // for a flood and the pass fails (16 MB at most).
  size_t max_search_numbers = 2'000'000;
};

// Runs the pass and answers how many messages it stored. A second call for
// the same account waits for the running one (see SyncLimits::lock_wait).
// Throws MailError (server, limits), DatabaseError (store) or
// std::runtime_error (files); no error text holds the password, whatever
// the server repeats. `last_sync_at` is set only when the pass completes.
int64_t sync_account(const Database& db, const SyncAccount& account,
                     const std::filesystem::path& attachments_root, const SyncLimits& limits = {});

// Removes the attachment folders ({root}/{account id}/{email id}) that no
// stored message owns: a program killed in the middle of a pass leaves the
// folders of messages it had not committed. Meant for the start of the
// program, before any pass runs; each account's folders are swept under
// that account's pass lock all the same. Answers how many folders went;
// throws DatabaseError when the messages cannot be read (nothing removed).
int64_t remove_stray_attachment_folders(const Database& db,
                                        const std::filesystem::path& attachments_root);

// Where the account's pass stands; safe from any thread at any time.
SyncProgress sync_progress(int64_t account_id);

}  // namespace quillory::mail
