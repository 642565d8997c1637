// Mail tasks and message templates: two small tables without migrations.
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

int64_t MailTaskStore::create_email_task(const EmailTask& task) const {
  return insert_record(db_, "email_tasks", task);
}

std::vector<EmailTaskRow> MailTaskStore::get_email_tasks(
    const std::optional<std::string>& status) const {
  const bool filtered = status && !status->empty();
  Connection conn = db_.get_connection();
  // Ties on the due date keep the order of creation, so the list does not
  // reshuffle between two calls.
  Statement st(conn, std::string("SELECT t.*, c.name AS company_name FROM email_tasks t "
                                 "LEFT JOIN companies c ON c.id = t.company_id ") +
                         (filtered ? "WHERE t.status = ? " : "") + "ORDER BY t.due_date, t.id");
  if (filtered) st.bind(1, *status);
  const RowReader<EmailTask> reader(st);
  const int name_col = st.column("company_name");
  std::vector<EmailTaskRow> out;
  while (st.step()) {
    EmailTaskRow row{reader.read(), std::nullopt};
    if (!st.is_null_at(name_col)) row.company_name = st.text_at(name_col);
    out.push_back(std::move(row));
  }
  return out;
}

bool MailTaskStore::update_email_task(const EmailTask& task) const {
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

}  // namespace quillory
