#pragma once
// Follow-up tasks of the mail client and its message templates.
#include <optional>
#include <string>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// The shipped letters of documents, one per kind, with their placeholders
// ({number}, {date}, {total}, …); a new file gets them once.
std::vector<EmailTemplate> default_document_templates();

// A listed task with the name of its counterparty, when that counterparty exists.
struct EmailTaskRow {
  EmailTask task;
  std::optional<std::string> company_name;
};

// Operations throw DatabaseError on failure (a null title or name, a link to
// a row that does not exist). Creations return the new id; updates and
// deletes return whether a row matched.
class MailTaskStore {
 public:
  explicit MailTaskStore(const Database& db) : db_(db) {}

  // Inserts links, title, due date and status.
  int64_t create_email_task(const EmailTask& task) const;
  // All tasks, or those with exactly `status` when it is given and not
  // empty; by due_date ascending (null first, then "", then text order).
  std::vector<EmailTaskRow> get_email_tasks(const std::optional<std::string>& status = {}) const;
  // Rewrites title, due_date and status; the links never change.
  bool update_email_task(const EmailTask& task) const;
  bool delete_email_task(int64_t task_id) const;

  int64_t create_email_template(const EmailTemplate& tpl) const;
  std::vector<EmailTemplate> get_email_templates() const;  // by name, byte order
  bool update_email_template(const EmailTemplate& tpl) const;
  bool delete_email_template(int64_t template_id) const;
  // The template of a document's letter: the oldest stored one of that
  // kind ("invoice", "closing", "contract", "reminder"), else the shipped
  // default of the kind (never stored by this call); nullopt for a kind
  // that has no default.
  std::optional<EmailTemplate> document_template(const std::string& document_kind) const;

 private:
  const Database& db_;
};

}  // namespace quillory
