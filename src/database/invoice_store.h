#pragma once
// Invoices and their lines.
#include <optional>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// What the printed invoice needs: the invoice with its lines, its
// counterparty (nothing when it is gone) and the settings record.
struct InvoicePrintData {
  Invoice invoice;
  std::optional<Company> company;
  Settings settings;
};

// Operations throw DatabaseError on failure; a lookup that finds nothing
// answers std::nullopt or an empty list.
class InvoiceStore {
 public:
  explicit InvoiceStore(const Database& db) : db_(db) {}

  // A counterparty's invoices by date then id, newest first (an empty date
  // last), each with its lines in stored order.
  std::vector<Invoice> get_invoices_by_company(int64_t company_id) const;
  // The same order, at most `limit` invoices, lines not read (empty items).
  std::vector<Invoice> get_invoices_recent(int64_t company_id, int64_t limit = 10) const;
  std::optional<Invoice> get_invoice(int64_t invoice_id) const;  // with its lines
  // The invoice, its counterparty and the settings from one connection in
  // one read transaction, so they agree with each other; std::nullopt when
  // there is no such invoice. The settings as SettingsStore reads them.
  std::optional<InvoicePrintData> get_invoice_for_print(int64_t invoice_id) const;
  // Header and lines in one transaction; the new id. Nothing is stored on failure.
  int64_t create_invoice(const Invoice& invoice) const;
  // Rewrites the header (never company_id) and replaces the lines wholesale;
  // false, with nothing touched, when no invoice has that id.
  bool update_invoice(const Invoice& invoice) const;
  bool delete_invoice(int64_t invoice_id) const;  // its lines go with it

 private:
  const Database& db_;
};

}  // namespace quillory
