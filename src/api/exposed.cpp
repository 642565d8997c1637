#include "api/exposed.h"

namespace quillory {

void register_exposed_functions(Registry& registry, Database& db) {
  bind_files_api(registry);

  // counterparties, products and contacts
  bind_companies_api(registry, db);

  // settings
  bind_settings_api(registry, db);

  // contracts, templates and contract documents
  bind_contracts_api(registry, db);

  // invoices and the invoice document
  bind_invoices_api(registry, db);

  // AI
  bind_ai_api(registry, db);
  // AI: document text and requisites checks
  bind_ai_files_api(registry, db);

  // mail: accounts and messages, then tasks and message templates
  bind_mail_api(registry, db);
  bind_mail_sync_api(registry, db);
  bind_mail_tasks_api(registry, db);
  // mail: sending and drafts
  bind_mail_send_api(registry, db);
}

}  // namespace quillory
