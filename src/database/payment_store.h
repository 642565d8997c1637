#pragma once
// Payments received and what they say about invoices: paid, partly paid,
// overpaid, overdue. Money is compared in whole kopecks (to_kopecks), each
// payment rounded once, never as floating sums.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// An invoice with what has been paid on it. payment_status is "unpaid",
// "partly_paid", "paid" or "overpaid"; overdue_days counts the days past
// the due date (its own due_date, else its date plus the settings'
// invoice_due_days) while something is still owed, 0 otherwise.
struct Receivable {
  Invoice invoice;  // without lines
  int64_t paid_kopecks = 0;
  std::string payment_status;
  int64_t overdue_days = 0;
  std::string due_date;  // the effective one
  Json to_dict() const;  // the invoice's keys, then paid_amount, payment_status, overdue_days
};

// A supplier's invoice with what we have paid on it, by the same rules as
// Receivable (payments out tied to it; the same statuses and overdue days).
struct Payable {
  SupplierInvoice invoice;  // without lines
  std::string supplier_name, supplier_inn;
  int64_t paid_kopecks = 0;
  std::string payment_status;
  int64_t overdue_days = 0;
  std::string due_date;  // the effective one
  // The invoice's keys, then supplier_name, supplier_inn, paid_amount,
  // payment_status, overdue_days, effective_due_date.
  Json to_dict() const;
};

struct ReceivablesFilter {
  std::string status;  // empty: all; a payment_status or "overdue"
  std::optional<int64_t> company_id;
};

// One payment stored by an import, with the invoice it was matched to:
// one of ours for money received, a supplier's for money paid out.
struct ImportedPayment {
  Payment payment;
  std::optional<int64_t> invoice_id;
  std::string invoice_number;
};

struct ImportOutcome {
  std::vector<ImportedPayment> stored;  // in the order given
  int64_t skipped_duplicates = 0;       // import_key already stored
  int64_t skipped_incoming = 0;         // of them, money received
  // Payments out that pay none of the suppliers' invoices (taxes, wages,
  // a bill not entered yet): not stored, so that importing the statement
  // again after the invoice is entered ties them to it.
  std::vector<Payment> passed_over;
};

// Operations throw DatabaseError on failure.
class PaymentStore {
 public:
  explicit PaymentStore(const Database& db) : db_(db) {}

  int64_t add_payment(const Payment& payment) const;  // the new id
  bool delete_payment(int64_t payment_id) const;
  // Ties a payment to an invoice, or unties it (nullopt); false when either
  // row is missing.
  bool match_payment(int64_t payment_id, std::optional<int64_t> invoice_id) const;
  std::vector<Payment> invoice_payments(int64_t invoice_id) const;  // oldest first
  std::vector<Payment> supplier_invoice_payments(int64_t supplier_invoice_id) const;
  // Money received that nobody tied to an invoice, newest first (payments
  // out are not among them: they never pay one of our invoices).
  std::vector<Payment> unmatched_payments() const;
  // Payments dated `since` (YYYY-MM-DD) or later, newest first, each with
  // the number of its invoice ("" when unmatched).
  std::vector<std::pair<Payment, std::string>> payments_since(std::string_view since) const;

  // Invoices newest first with their payment state as of `today`
  // (YYYY-MM-DD).
  std::vector<Receivable> receivables(const ReceivablesFilter& filter,
                                      std::string_view today) const;

  // Supplier invoices newest first with what we paid on them; the filter
  // as for receivables (company_id is the supplier).
  std::vector<Payable> payables(const ReceivablesFilter& filter, std::string_view today) const;

  // Stores bank payments in one transaction, matching each to an invoice
  // (money received to ours by the payer's INN, money paid out to a
  // supplier's by the payee's INN):
  // first an invoice whose number stands in the purpose as a whole word
  // (case, «№» and a leading «СЧ-»/«Счет»/«сч.» aside) and whose buyer INN
  // is the payer's when both are known; else the one open invoice of the
  // payer's INN whose remainder is the amount. A payment whose import_key is
  // stored already is skipped. Nothing is stored when anything fails.
  ImportOutcome import_payments(const std::vector<Payment>& payments) const;

 private:
  const Database& db_;
};

// Whether an invoice number stands in a payment purpose as a whole word,
// the way payers write it: any case, «ё» as «е», «№ 15», «№15», «N15»,
// and a leading «СЧ-», «Счет», «сч.» on either side aside.
bool purpose_names_invoice(std::string_view purpose, std::string_view invoice_number);

// Today's local date as YYYY-MM-DD.
std::string local_today();

}  // namespace quillory
