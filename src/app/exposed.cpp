#include "app/exposed.h"

namespace quillory {

void register_exposed_functions(Registry& registry, Database& db) {
  bind_files_api(registry, db);

  // counterparties, products and contacts

  // settings

  // contracts, templates and contract documents

  // invoices and the invoice document
  bind_invoices_api(registry, db);

  // AI

  // mail
}

}  // namespace quillory
