#pragma once
// Acts and УПД made from invoices. A closing document keeps only its kind,
// number, date and УПД status; what it prints comes from its invoice.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/invoice_store.h"
#include "models/records.h"

namespace quillory {

class Database;

// A closing document with what a list shows of its invoice.
struct ListedClosingDocument {
  ClosingDocument document;
  std::string invoice_number, invoice_date;
  double invoice_total = 0.0;  // the invoice's total_with_vat
};

// A closing document with everything its form prints.
struct ClosingDocumentPrintData {
  ClosingDocument document;
  InvoicePrintData invoice;
};

// Operations throw DatabaseError on failure (a kind other than "act" or
// "upd", a status other than 1 or 2, or an invoice id that names no
// invoice are refused by the table); a lookup that finds nothing answers
// std::nullopt or an empty list.
class ClosingDocumentStore {
 public:
  explicit ClosingDocumentStore(const Database& db) : db_(db) {}

  // An invoice's documents by date then id, oldest first.
  std::vector<ClosingDocument> by_invoice(int64_t invoice_id) const;
  // A counterparty's documents through its invoices, newest first.
  std::vector<ListedClosingDocument> by_company(int64_t company_id) const;
  std::optional<ClosingDocument> get(int64_t id) const;
  std::optional<ClosingDocumentPrintData> get_for_print(int64_t id) const;
  // Stores the document and gives back its id and number: an empty number
  // is the one next_number() offers, taken in the same transaction so that
  // two documents made at once do not share it.
  std::pair<int64_t, std::string> create(ClosingDocument document) const;
  bool remove(int64_t id) const;  // false when there was none

  // The number offered for a document of `kind` dated `date` (YYYY-MM-DD;
  // today's local date when it is not one): the settings' act_format or
  // upd_format filled as the invoice number is, the sequence one past the
  // greatest among the same kind's numbers of that year.
  std::string next_number(std::string_view kind, std::string_view date) const;

 private:
  const Database& db_;
};

}  // namespace quillory
