// Exposed functions of receiving mail: the inbox pass of one account and
// where a running pass stands. Bodies throw on failure; the registry logs
// "Ошибка sync_email_account: ..." and answers the text (registry.h).
#include <filesystem>

#include "api/exposed.h"
#include "mail/imap_sync.h"
#include "secrets/secrets.h"
#include "shell/paths.h"

namespace quillory {

void add_mail_sync_api(Registry& registry, Database& db) {
  registry.add({"sync_email_account", {param::account_id}, OnFailure::kResult},
               [&db](const Args& a) -> Answer {
                 const int64_t account_id = a.row_id("account_id");
                 const auto account = db.mail().get_email_account(account_id);
                 // These two answers are the user's to fix, not faults: no log line.
                 if (!account) return failure_result("Ящик не найден");
                 const std::string password = decrypt_password(account->password_enc);
                 if (password.empty()) return failure_result("Не удалось расшифровать пароль");

                 mail::SyncAccount s;
                 s.account_id = account_id;
                 s.imap_server = account->imap_server;
                 s.imap_port = account->imap_port;
                 s.use_ssl = account->use_ssl;
                 s.login = account->username.empty() ? account->email : account->username;
                 s.password = password;
                 const int64_t new_count = mail::sync_account(db, s, app_dir() / "attachments");
                 Json out = success_result();
                 out["new_count"] = new_count;
                 return out;
               });

  registry.add({"get_sync_progress", {param::account_id}, OnFailure::kEmptyObject},
               [](const Args& a) -> Answer {
                 const mail::SyncProgress p = mail::sync_progress(a.row_id("account_id"));
                 Json out = Json::object();
                 out["running"] = p.running;
                 out["done"] = p.done;
                 out["total"] = p.total;
                 return out;
               });
}

}  // namespace quillory
