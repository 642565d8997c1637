#pragma once
// Invoices and their lines.
#include <optional>
#include <string>
#include <string_view>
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

  // The number offered for a new invoice dated `date` (YYYY-MM-DD; today's
  // local date when it is not one): the settings' format with {YYYY} {MM}
  // {DD} from that date and {NNN} (three digits at least) or {num} one past
  // the greatest sequence among stored numbers written in that format for
  // the same period, so it is free whatever was typed by hand. Nothing is
  // reserved.
  std::string next_invoice_number(std::string_view date) const;
  // The rule behind it: `format` filled from the date parts, and the
  // sequence one past the greatest of `used` that reads as this format.
  static std::string format_invoice_number(const std::string& format,
                                           const std::vector<std::string>& used, int year,
                                           int month, int day);
  // Year, month and day of YYYY-MM-DD; today's local date for anything else.
  struct Day {
    int year, month, day;
  };
  static Day day_or_today(std::string_view date);
  // Other invoices (not `except_id`) whose date is in the same year as
  // `date` and whose number is `number`, spaces at the ends, case and «ё»
  // aside; without lines. Empty when `number` is blank.
  std::vector<Invoice> invoices_with_number(std::string_view number, std::string_view date,
                                            std::optional<int64_t> except_id) const;

 private:
  const Database& db_;
};

}  // namespace quillory
