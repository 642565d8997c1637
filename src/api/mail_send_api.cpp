// Exposed functions that write mail: send_email and save_draft. Bodies throw
// on failure; the registry logs "Ошибка {name}: {e}" and answers.
#include <sys/time.h>

#include <cstdio>
#include <ctime>

#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "mail/message_build.h"
#include "mail/smtp_send.h"
#include "secrets/secrets.h"
#include "util/encoding.h"
#include "util/text.h"

namespace quillory {
namespace {

// A list of texts from the compose form; a missing key or null is empty.
std::vector<std::string> text_list(const Json& data, const char* key) {
  std::vector<std::string> out;
  const Json* v = find_key(data, key);
  if (!v || v->is_null()) return out;
  if (!v->is_array())
    throw ConversionError(std::string("Поле «") + key + "» должно быть списком адресов");
  for (const Json& item : *v) {
    if (!item.is_string())
      throw ConversionError(std::string("Адрес в поле «") + key + "» должен быть текстом");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// A message id as the page passes it, with or without angle brackets.
std::string bare_id(std::string id) {
  id = std::string(trim_ascii(id));
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') id = id.substr(1, id.size() - 2);
  return id;
}

// The moment of sending, in the two forms the stored copy keeps.
struct SendTime {
  std::string unix_text;  // "1765814400.123456", trailing zeros dropped, one digit kept
  std::string local_iso;  // "2026-12-15T19:00:00.123456" (no fraction when it is zero)
};

SendTime send_time() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  SendTime t;
  char frac[8];
  std::snprintf(frac, sizeof frac, "%06ld", static_cast<long>(tv.tv_usec));
  std::string f = frac;
  while (f.size() > 1 && f.back() == '0') f.pop_back();
  t.unix_text = std::to_string(static_cast<long long>(tv.tv_sec)) + "." + f;
  std::tm local{};
  const time_t secs = tv.tv_sec;
  localtime_r(&secs, &local);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  t.local_iso = buf;
  if (tv.tv_usec != 0) t.local_iso += std::string(".") + frac;
  return t;
}

// The fields that a sent copy and a draft share.
Email compose_record(const Json& data, int64_t account_id) {
  Email e;
  e.account_id = account_id;
  e.subject = plain_text_field(data, "subject");
  e.body_text = plain_text_field(data, "body");
  e.body_html = plain_text_field(data, "html");
  e.to_emails = ascii_json_string_list(text_list(data, "to"));
  e.cc_emails = ascii_json_string_list(text_list(data, "cc"));
  return e;
}

// Attachments decoded before anything is connected: bad data ends the
// sending with nothing sent.
std::vector<mail::OutgoingAttachment> decoded_attachments(const Json& data) {
  std::vector<mail::OutgoingAttachment> out;
  const Json* list = find_key(data, "attachments");
  if (!list || list->is_null()) return out;
  if (!list->is_array()) throw ConversionError("Поле «attachments» должно быть списком вложений");
  for (const Json& item : *list) {
    if (!item.is_object()) throw ConversionError("Вложение должно быть объектом с name и data");
    mail::OutgoingAttachment a;
    a.name = plain_text_field(item, "name");
    const Json* content = find_key(item, "data");
    if (!content || !content->is_string())
      throw ConversionError("Вложение «" + a.name + "»: нет данных base64");
    try {
      a.bytes = decode_base64_lenient(content->get_ref<const std::string&>());
    } catch (const std::exception& e) {
      throw ConversionError("Вложение «" + a.name + "»: " + e.what());
    }
    out.push_back(std::move(a));
  }
  return out;
}

// The document a letter carries, from the compose form's "document"
// ({kind, id, purpose}); nullopt for an ordinary letter. Checked before
// anything is sent, so that a letter that went out is always recorded.
std::optional<DocumentSending> document_of(const Json& data) {
  const Json* v = find_key(data, "document");
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_object()) throw ConversionError("Поле «document» должно быть объектом");
  DocumentSending s;
  s.document_kind = plain_text_field(*v, "kind");
  if (s.document_kind != "invoice" && s.document_kind != "closing" && s.document_kind != "contract")
    throw ConversionError("Неизвестный вид документа: «" + s.document_kind + "»");
  s.document_id = integer_field(*v, "id", 0);
  const Json* purpose = find_key(*v, "purpose");
  if (purpose && !purpose->is_null()) s.purpose = plain_text_field(*v, "purpose");
  if (s.purpose != "document" && (s.purpose != "reminder" || s.document_kind != "invoice"))
    throw ConversionError("Неизвестная цель письма: «" + s.purpose + "»");
  return s;
}

}  // namespace

void add_mail_send_api(Registry& registry, Database& db) {
  registry.add({"send_email", {param::data}, OnFailure::kResult}, [&db](const Args& a) -> Json {
    const Json& data = a.object("data");
    const int64_t account_id = integer_field(data, "account_id", 0);
    const auto account = db.mail().get_email_account(account_id);
    if (!account) return failure_result("Ящик не найден");
    const std::string password = decrypt_password(account->password_enc);
    if (password.empty()) return failure_result("Не удалось расшифровать пароль");

    mail::OutgoingMessage m;
    m.from_name = account->name;
    m.from_email = account->email;
    m.subject = plain_text_field(data, "subject");
    m.to = text_list(data, "to");
    m.cc = text_list(data, "cc");
    const std::vector<std::string> bcc = text_list(data, "bcc");
    std::optional<DocumentSending> sending = document_of(data);
    // A letter of a document goes to its counterparty's «Почта» tab; a
    // counterparty deleted meanwhile leaves the copy unlinked, never unsent.
    std::optional<int64_t> company_id;
    if (const Json* c = find_key(data, "company_id"); c && !c->is_null())
      if (const auto id = to_row_id(*c); id && db.companies().get(*id)) company_id = id;
    m.body = plain_text_field(data, "body");
    m.html = plain_text_field(data, "html");
    m.attachments = decoded_attachments(data);
    // A reply carries its conversation on the wire too. The thread key is
    // an earlier message of the conversation (the store names a thread by
    // one of its messages), so it goes first in References.
    m.in_reply_to = bare_id(plain_text_field(data, "in_reply_to"));
    if (find_key(data, "thread_id"))
      m.references.push_back(bare_id(plain_text_field(data, "thread_id")));
    // Blind copies appear in no header, but they go into RCPT commands: the
    // same check keeps them one plain address each.
    mail::OutgoingMessage envelope_check;
    envelope_check.from_email = account->email;
    envelope_check.to = bcc;
    mail::check_outgoing(envelope_check);

    std::vector<std::string> recipients = m.to;
    recipients.insert(recipients.end(), m.cc.begin(), m.cc.end());
    recipients.insert(recipients.end(), bcc.begin(), bcc.end());
    const mail::MessageText text = mail::build_message(std::move(m));

    mail::SmtpAccount smtp;
    smtp.server = account->smtp_server;
    smtp.port = account->smtp_port;
    smtp.use_tls = account->use_tls;
    smtp.login = account->username.empty() ? account->email : account->username;
    smtp.password = password;
    mail::send_smtp(smtp, account->email, recipients, text.view());

    const SendTime t = send_time();
    Email copy = compose_record(data, account_id);
    copy.message_id = "sent_" + t.unix_text;
    const Json* thread = find_key(data, "thread_id");
    copy.thread_id = thread ? plain_text_field(data, "thread_id") : copy.message_id;
    copy.in_reply_to = plain_text_field(data, "in_reply_to");
    copy.from_name = account->name;
    copy.from_email = account->email;
    copy.date_sent = t.local_iso;
    copy.date_received = t.local_iso;
    copy.folder = "sent";
    copy.status = "sent";
    copy.linked_company_id = company_id;
    if (sending) {
      for (const std::string& to : text_list(data, "to"))
        sending->sent_to += (sending->sent_to.empty() ? "" : ", ") + to;
      sending->sent_at = t.local_iso.substr(0, 19);
      db.document_mail().store_sent_copy(copy, std::move(*sending));
    } else {
      db.mail().create_email(copy);
    }
    return success_result();
  });

  registry.add({"save_draft", {param::data}, OnFailure::kResult}, [&db](const Args& a) -> Json {
    const Json& data = a.object("data");
    Email draft = compose_record(data, integer_field(data, "account_id", 0));
    draft.folder = "drafts";
    draft.status = "draft";
    // A draft is dated by its last saving, as «Черновики» lists it.
    const std::string saved_at = send_time().local_iso;
    const Json* id = find_key(data, "id");
    const auto row = id ? to_row_id(*id) : std::nullopt;
    if (row && *row != 0) {
      // update_email rewrites only what a user may change; identity, status
      // and sender stay as stored, the date follows the saving.
      draft.id = row;
      const bool changed = db.mail().update_email(draft);
      if (changed) db.mail().set_draft_date(*row, saved_at);
      return success_result(changed);
    }
    draft.date_sent = saved_at;
    return created_result(db.mail().create_email(draft));
  });
}

}  // namespace quillory
