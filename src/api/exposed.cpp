// The one list of groups of exposed functions. Each group adds its own
// functions, with their parameters and failure answers, in its own file: a
// new function of a group touches that file alone; a new group adds a file
// and a line here.
#include "api/exposed.h"

namespace quillory {

void add_files_api(Registry& registry, Database& db);          // files_api.cpp
void add_companies_api(Registry& registry, Database& db);      // companies_api.cpp
void add_settings_api(Registry& registry, Database& db);       // settings_api.cpp
void add_contracts_api(Registry& registry, Database& db);      // contracts_api.cpp
void add_invoices_api(Registry& registry, Database& db);       // invoices_api.cpp
void add_closing_api(Registry& registry, Database& db);        // closing_api.cpp
void add_payments_api(Registry& registry, Database& db);       // payments_api.cpp
void add_payables_api(Registry& registry, Database& db);       // payables_api.cpp
void add_ai_api(Registry& registry, Database& db);             // ai_api.cpp
void add_ai_files_api(Registry& registry, Database& db);       // ai_files_api.cpp
void add_mail_api(Registry& registry, Database& db);           // mail_api.cpp
void add_mail_sync_api(Registry& registry, Database& db);      // mail_sync_api.cpp
void add_mail_tasks_api(Registry& registry, Database& db);     // mail_tasks_api.cpp
void add_mail_send_api(Registry& registry, Database& db);      // mail_send_api.cpp
void add_document_mail_api(Registry& registry, Database& db);  // document_mail_api.cpp
void add_backups_api(Registry& registry, Database& db);        // backups_api.cpp
void add_search_api(Registry& registry, Database& db);         // search_api.cpp

void register_exposed_functions(Registry& registry, Database& db) {
  using AddGroup = void (*)(Registry&, Database&);
  static constexpr AddGroup kGroups[] = {
      add_files_api,          // files between the pages and the disk
      add_companies_api,      // counterparties, products and contacts
      add_settings_api,       // settings
      add_contracts_api,      // contracts, templates and contract documents
      add_invoices_api,       // invoices and the invoice document
      add_closing_api,        // acts and УПД made from invoices
      add_payments_api,       // payments, what is owed, bank statements
      add_payables_api,       // supplier invoices, what we owe, payment orders
      add_ai_api,             // AI
      add_ai_files_api,       // AI: document text and requisites checks
      add_mail_api,           // mail: accounts and messages
      add_mail_sync_api,      // mail: receiving
      add_mail_tasks_api,     // mail: tasks and message templates
      add_mail_send_api,      // mail: sending and drafts
      add_document_mail_api,  // documents by e-mail
      add_backups_api,        // backups
      add_search_api,         // one search across everything
  };
  for (AddGroup add : kGroups) add(registry, db);
}

}  // namespace quillory
