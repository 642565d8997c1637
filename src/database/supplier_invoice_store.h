#pragma once
// Invoices suppliers issued to us, and their lines.
#include <optional>
#include <string>

#include "models/records.h"

namespace quillory {

class Database;

// Operations throw DatabaseError on failure (a missing supplier card
// included: the row refers to it); a lookup that finds nothing answers
// std::nullopt.
class SupplierInvoiceStore {
 public:
  explicit SupplierInvoiceStore(const Database& db) : db_(db) {}

  // Header and lines in one transaction; the new id.
  int64_t create(const SupplierInvoice& invoice) const;
  // Rewrites the header and replaces the lines wholesale; false, with
  // nothing touched, when no invoice has that id. file_path is rewritten
  // as given: callers pass the stored one when the file stays.
  bool update(const SupplierInvoice& invoice) const;
  // The deleted invoice (its lines go with it, its payments stay,
  // unmatched), so that the caller can remove its kept file; nullopt when
  // there was none.
  std::optional<SupplierInvoice> remove(int64_t id) const;
  std::optional<SupplierInvoice> get(int64_t id) const;  // with its lines
  bool set_file_path(int64_t id, const std::string& file_path) const;

 private:
  const Database& db_;
};

}  // namespace quillory
