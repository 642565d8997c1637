// Exposed functions of mail accounts and stored messages. Bodies throw on
// failure; the registry logs and answers (registry.h).
#include <filesystem>

#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "mail/account_check.h"
#include "secrets/secrets.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "util/encoding.h"
#include "util/file_io.h"

namespace quillory {
namespace {

std::filesystem::path attachments_root() { return app_dir() / "attachments"; }

// The id of a save: a row id that is not 0; anything else makes a new row.
std::optional<int64_t> saved_id(const Json& data) {
  const Json* v = find_key(data, "id");
  const auto id = v ? to_row_id(*v) : std::nullopt;
  return id && *id != 0 ? id : std::nullopt;
}

// The typed password; a value of another type fails without being repeated
// (the generic conversion message quotes the value).
std::string password_from(const Json& data) {
  const Json* v = find_key(data, "password");
  if (!v || v->is_null()) return "";
  if (!v->is_string()) throw ConversionError("Пароль должен быть текстом");
  return v->get<std::string>();
}

// The account as the pages see it: never the password, in any form.
Json account_json(const EmailAccount& account) {
  Json out = account.to_dict();
  out.erase("password_enc");
  return out;
}

// A message's JSON form with the keys some functions add after its fields.
void write_email(JsonWriter& w, const Email& e, const std::optional<std::string>& company_name) {
  w.begin_object();
  for_each_field<Email>([&](const auto& f) {
    w.key(f.name);
    w.value(e.*(f.member));
  });
  if (company_name) {
    w.key("company_name");
    w.value(*company_name);
  }
  w.end_object();
}

// Flags of update_email_status: the truth of whatever the page sent.
void apply_updates(Email& e, const Json& updates) {
  if (const Json* v = find_key(updates, "is_read")) e.is_read = to_flag(*v);
  if (const Json* v = find_key(updates, "is_starred")) e.is_starred = to_flag(*v);
  if (const Json* v = find_key(updates, "is_important")) e.is_important = to_flag(*v);
  if (const Json* v = find_key(updates, "folder")) {
    // The folder is taken unchanged; a null folder would make the message
    // vanish from every list, so it is refused.
    auto folder = to_text(*v);
    if (!folder) throw ConversionError("Не указана папка");
    e.folder = std::move(*folder);
  }
}

}  // namespace

void add_mail_api(Registry& registry, Database& db) {
  // ---- accounts ----
  registry.add({"get_email_accounts", {}, OnFailure::kEmptyList}, [&db](const Args&) {
    Json out = Json::array();
    for (const auto& account : db.mail().get_email_accounts()) out.push_back(account_json(account));
    return out;
  });
  registry.add({"get_email_account", {param::account_id}, OnFailure::kNull},
               [&db](const Args& a) -> Json {
                 const auto account = db.mail().get_email_account(a.row_id("account_id"));
                 return account ? account_json(*account) : Json(nullptr);
               });
  registry.add({"save_email_account", {param::data}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const Json& data = a.object("data");
                 EmailAccount account = record_from_page<EmailAccount>(data);
                 account.id = saved_id(data);
                 const std::string password = password_from(data);
                 // An empty password field keeps the saved one: the page never receives
                 // it, so it cannot send it back.
                 if (!password.empty()) {
                   account.password_enc = encrypt_password(password);
                 } else if (account.id) {
                   if (auto stored = db.mail().get_email_account(*account.id))
                     account.password_enc = stored->password_enc;
                 }
                 if (account.id) return success_result(db.mail().update_email_account(account));
                 return created_result(db.mail().create_email_account(account));
               });
  registry.add({"delete_email_account", {param::account_id}, OnFailure::kResult},
               [&db](const Args& a) {
                 return success_result(
                     db.mail().delete_email_account(a.row_id("account_id"), attachments_root()));
               });
  registry.add({"test_email_account", {param::data}, OnFailure::kResult, kNoLogLine},
               [](const Args& a) {
                 // Only what the connection needs is read: a form with a blank name can
                 // still be tested.
                 const Json& data = a.object("data");
                 const EmailAccount defaults;
                 mail::AccountConnection c;
                 c.imap_server = plain_text_field(data, "imap_server");
                 c.imap_port = integer_field(data, "imap_port", defaults.imap_port);
                 c.use_ssl = flag_field(data, "use_ssl", defaults.use_ssl);
                 c.smtp_server = plain_text_field(data, "smtp_server");
                 c.smtp_port = integer_field(data, "smtp_port", defaults.smtp_port);
                 c.use_tls = flag_field(data, "use_tls", defaults.use_tls);
                 // The same login as synchronisation and sending: the address stands in
                 // for an empty user name.
                 c.login = plain_text_field(data, "username");
                 if (c.login.empty()) c.login = plain_text_field(data, "email");
                 c.password = password_from(data);
                 mail::check_account_connection(c);
                 return success_result();
               });

  // ---- messages ----
  registry.add({"get_emails",
                {param::account_id, {"folder", ParamKind::kText, Json("inbox")}, param::limit(100)},
                OnFailure::kEmptyList},
               [&db](const Args& a) -> Answer {
                 const int64_t account_id = a.row_id("account_id");
                 const auto folder = a.text("folder");
                 const int64_t limit = a.integer("limit");
                 if (!folder) return Json::array();
                 JsonWriter w(4096);
                 w.begin_array();
                 db.mail().each_email_of_folder(account_id, *folder, limit,
                                                [&w](const EmailListRow& row) {
                                                  write_email(w, row.email, row.company_name);
                                                });
                 w.end_array();
                 return RawJson{w.take()};
               });
  registry.add({"get_email", {param::email_id}, OnFailure::kNull}, [&db](const Args& a) -> Json {
    const auto email = db.mail().get_email(a.row_id("email_id"));
    if (!email) return nullptr;
    Json out = email->to_dict();
    out["attachments"] = to_dict_list(db.mail().get_attachments_by_email(*email->id));
    if (email->linked_company_id)
      if (auto company = db.companies().get(*email->linked_company_id))
        out["company_name"] = company->name;
    if (email->linked_contact_id)
      if (auto contact = db.contacts().get(*email->linked_contact_id))
        out["contact_name"] = contact->name;
    return out;
  });
  // The bytes of a received attachment, for «Сохранить как…»: the page
  // saves them where the user chooses. Only files inside the attachments
  // folder are read, whatever path a row holds.
  registry.add(
      {"get_email_attachment",
       {{"attachment_id", ParamKind::kRowId, std::nullopt, "номер вложения"}},
       OnFailure::kResult},
      [&db](const Args& a) -> Json {
        const auto att = db.mail().get_email_attachment(a.row_id("attachment_id"));
        if (!att) return failure_result("Вложение не найдено: возможно, письмо удалили");
        std::error_code ec;
        if (att->file_path.empty() || !std::filesystem::is_regular_file(att->file_path, ec) ||
            !lies_under(att->file_path, attachments_root()))
          return failure_result("Файл вложения «" + att->filename + "» не найден на диске");
        return Json{{"success", true},
                    {"data", encode_base64(read_file(att->file_path))},
                    {"filename", att->filename},
                    {"content_type", att->content_type}};
      });
  registry.add(
      {"get_emails_by_company", {param::company_id, param::limit(50)}, OnFailure::kEmptyList},
      [&db](const Args& a) {
        return list_text(
            db.mail().get_emails_by_company(a.row_id("company_id"), a.integer("limit")));
      });
  registry.add({"get_email_thread", {{"thread_id", ParamKind::kText}}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Answer {
                 const auto thread_id = a.text("thread_id");
                 if (!thread_id) return Json::array();
                 return list_text(db.mail().get_emails_by_thread(*thread_id));
               });
  registry.add({"update_email_status",
                {param::email_id, {"updates", ParamKind::kObject}},
                OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 auto email = db.mail().get_email(a.row_id("email_id"));
                 if (!email) return failure_result("Письмо не найдено");
                 apply_updates(*email, a.object("updates"));
                 return success_result(db.mail().update_email(*email));
               });
  registry.add(
      {"link_email_to_company",
       {param::email_id, param::company_id, {"contact_id", ParamKind::kJson, Json(nullptr)}},
       OnFailure::kResult},
      [&db](const Args& a) {
        const Json& contact = a.json("contact_id");
        const std::optional<int64_t> contact_id =
            contact.is_null() ? std::nullopt : std::optional<int64_t>(to_integer(contact));
        db.mail().link_email_to_company(a.row_id("email_id"), a.row_id("company_id"), contact_id);
        return success_result();
      });
  registry.add({"delete_email", {param::email_id}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 // Checked here rather than by the argument's kind: a missing id is a
                 // refusal of this function, answered in its own words without a log line.
                 const Json& v = a.json("email_id");
                 if (v.is_null() || v == Json(0) || v == Json(""))
                   return failure_result("Не указан ID письма");
                 const int64_t email_id = to_integer(v);
                 if (!db.mail().delete_email(email_id, attachments_root()))
                   return failure_result("Письмо не найдено в базе");
                 log_info("Письмо " + std::to_string(email_id) + " удалено");
                 return success_result();
               });
  registry.add({"get_unread_email_count", {}, OnFailure::kZero},
               [&db](const Args&) { return Json(db.mail().get_unread_count()); });
}

}  // namespace quillory
