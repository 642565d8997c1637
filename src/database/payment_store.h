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

struct ReceivablesFilter {
  std::string status;  // empty: all; a payment_status or "overdue"
  std::optional<int64_t> company_id;
};

// One payment stored by an import, with the invoice it was matched to.
struct ImportedPayment {
  Payment payment;
  std::optional<int64_t> invoice_id;
  std::string invoice_number;
};

struct ImportOutcome {
  std::vector<ImportedPayment> stored;  // in the order given
  int64_t skipped_duplicates = 0;       // import_key already stored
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
  std::vector<Payment> unmatched_payments() const;                  // newest first
  // Payments dated `since` (YYYY-MM-DD) or later, newest first, each with
  // the number of its invoice ("" when unmatched).
  std::vector<std::pair<Payment, std::string>> payments_since(std::string_view since) const;

  // Invoices newest first with their payment state as of `today`
  // (YYYY-MM-DD).
  std::vector<Receivable> receivables(const ReceivablesFilter& filter,
                                      std::string_view today) const;

  // Stores bank payments in one transaction, matching each to an invoice:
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
