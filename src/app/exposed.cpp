#include "app/exposed.h"

namespace quillory {

void register_exposed_functions(Registry& registry, Database& db) {
  bind_files_api(registry, db);

  // counterparties, products and contacts

  // settings

  // contracts, templates and contract documents
  bind_contracts_api(registry, db);

  // invoices and the invoice document

  // AI

  // mail
}

}  // namespace quillory
