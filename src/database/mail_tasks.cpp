// Mail tasks and message templates: two small tables without migrations.
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

// Stores follow-up tasks and letter templates, and picks the letter for a kind of document. Plain
// insertions, updates and deletions go through the shared helpers; the task list runs its own
// statement because its filter is optional and it joins in the company name. document_template
// looks at the stored templates first and falls back to the built-in letters, which
// default_document_templates builds afresh on each call.
int64_t MailTaskStore::create_email_task(const EmailTask& task) const {
  return insert_record(db_, "email_tasks", task);
}

// A missing status and an empty one mean the same here: no filter. Any other text must equal the
// stored status exactly, so an unknown one gives an empty list.
std::vector<EmailTaskRow> MailTaskStore::get_email_tasks(
    const std::optional<std::string>& status) const {
  const bool filtered = status && !status->empty();
  Connection conn = db_.get_connection();
  // Ties on the due date keep the order of creation, so the list does not
  // reshuffle between two calls.
  Statement st(conn, std::string("SELECT t.*, c.name AS company_name FROM email_tasks t "
                                 "LEFT JOIN companies c ON c.id = t.company_id ") +
                         (filtered ? "WHERE t.status = ? " : "") + "ORDER BY t.due_date, t.id");
  // The query has a placeholder only when filtered is true, so the binding must depend on the same
  // flag as the WHERE text.
  if (filtered) st.bind(1, *status);
  const RowReader<EmailTask> reader(st);
  const int name_col = st.column("company_name");
  std::vector<EmailTaskRow> out;
  while (st.step()) {
    EmailTaskRow row{reader.read(), std::nullopt};
    // The name stays nullopt when the task has no company or the linked one is gone, as the LEFT
    // JOIN then gives NULL.
    if (!st.is_null_at(name_col)) row.company_name = st.text_at(name_col);
    out.push_back(std::move(row));
  }
  return out;
}

bool MailTaskStore::update_email_task(const EmailTask& task) const {
  // A task that was never stored has no id and so no row to change; the database is not touched.
  if (!task.id) return false;
  return write(db_, "UPDATE email_tasks SET title = ?, due_date = ?, status = ? WHERE id = ?",
               task.title, task.due_date, task.status, *task.id) > 0;
}

bool MailTaskStore::delete_email_task(int64_t task_id) const {
  return write(db_, "DELETE FROM email_tasks WHERE id = ?", task_id) > 0;
}

int64_t MailTaskStore::create_email_template(const EmailTemplate& tpl) const {
  return insert_record(db_, "email_templates", tpl);
}

std::vector<EmailTemplate> MailTaskStore::get_email_templates() const {
  return query<EmailTemplate>(db_, "SELECT * FROM email_templates ORDER BY name");
}

bool MailTaskStore::update_email_template(const EmailTemplate& tpl) const {
  return update_record(db_, "email_templates", tpl);
}

bool MailTaskStore::delete_email_template(int64_t template_id) const {
  return write(db_, "DELETE FROM email_templates WHERE id = ?", template_id) > 0;
}

// With stored rows 4 and 9 both of kind "closing", row 4 is returned, so adding a second template
// of a kind does not change the letter while the first remains. Deleting both brings the built-in
// letter back.
std::optional<EmailTemplate> MailTaskStore::document_template(
    const std::string& document_kind) const {
  if (auto stored = query_one<EmailTemplate>(
          db_, "SELECT * FROM email_templates WHERE document_kind = ? ORDER BY id LIMIT 1",
          document_kind))
    return stored;
  // The list is a temporary made for this loop, so moving a template out of it spoils nothing that
  // is used later.
  for (EmailTemplate& tpl : default_document_templates())
    if (tpl.document_kind == document_kind) return std::move(tpl);
  return std::nullopt;
}

// The kind is the key document_template compares exactly, so renaming one here cuts its callers
// off from the default.
std::vector<EmailTemplate> default_document_templates() {
  // Letters as a Russian accountant writes them: short, the document and
  // its sum in the first line, the sender's organisation in the signature.
  auto make = [](const char* kind, const char* name, const char* subject, const char* body,
                 const char* variables) {
    EmailTemplate t;
    t.document_kind = kind;
    t.name = name;
    t.subject = subject;
    t.body = body;
    t.variables_json = variables;
    return t;
  };
  // Each placeholder used in a subject or body is also named in that letter's variables, and an
  // edit should keep it so. The list may name more than the text uses, as company_name does for
  // "invoice". Where the list spans two raw strings, the compiler joins them, so the pieces must
  // form one JSON array together.
  return {
      make("invoice", "Счет на оплату", "Счет № {number} от {date}",
           "Здравствуйте!\n\n"
           "Направляем счет № {number} от {date} на сумму {total} руб. Просим оплатить его до "
           "{due_date}.\n"
           "Счет во вложении.\n\n"
           "С уважением,\n{our_company_name}",
           R"(["number", "date", "total", "due_date", "company_name", "our_company_name"])"),
      make("closing", "Закрывающие документы", "{document} № {number} от {date}",
           "Здравствуйте!\n\n"
           "Направляем закрывающие документы по счету № {invoice_number}: {document} № {number} "
           "от {date} на сумму {total} руб.\n"
           "Просим подписать и вернуть нам один экземпляр.\n\n"
           "С уважением,\n{our_company_name}",
           R"(["document", "number", "date", "total", "invoice_number", "company_name", )"
           R"("our_company_name"])"),
      make("contract", "Договор", "Договор № {number} от {date}",
           "Здравствуйте!\n\n"
           "Направляем договор № {number} от {date} между {our_company_name} и {company_name}.\n"
           "Просим ознакомиться, подписать и вернуть нам подписанный экземпляр.\n\n"
           "С уважением,\n{our_company_name}",
           R"(["number", "date", "total", "company_name", "our_company_name"])"),
      make("reminder", "Напоминание об оплате", "Напоминание об оплате счета № {number} от {date}",
           "Здравствуйте!\n\n"
           "Напоминаем, что по счету № {number} от {date} на сумму {total} руб. срок оплаты — "
           "{due_date}. Остаток к оплате: {debt} руб.\n"
           "Если оплата уже отправлена, пришлите, пожалуйста, копию платежного поручения.\n"
           "Счет во вложении.\n\n"
           "С уважением,\n{our_company_name}",
           R"(["number", "date", "total", "due_date", "debt", "company_name", )"
           R"("our_company_name"])"),
  };
}

}  // namespace quillory
