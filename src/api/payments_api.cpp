// Payments received, what is owed on invoices, and the bank statement
// import. Amounts travel in roubles as the pages show them; the store
// compares and sums them in kopecks.
#include <algorithm>
#include <ctime>

#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "documents/bank_exchange.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory {
namespace {

const Param payment_id{"payment_id", ParamKind::kRowId, std::nullopt, "номер оплаты"};

// Source, import key and direction are set after the field reader has run, so whatever the page
// sent for them is overwritten. Each broken rule throws ConversionError, and the caller stores
// nothing until this has returned.
Payment payment_from_ui(const Json& data) {
  Payment p = record_from_page<Payment>(data);
  p.source = "manual";
  // Only payments built from a bank document carry a key; one typed in by hand must not pass for
  // an imported one.
  p.import_key.reset();
  // A payment to a supplier's invoice is money paid out; it cannot pay one
  // of ours as well.
  if (p.supplier_invoice_id && p.invoice_id)
    throw ConversionError("Оплата относится либо к вашему счёту, либо к счёту поставщика");
  // A payment linked to no invoice at all counts as money received.
  p.direction = p.supplier_invoice_id ? "out" : "in";
  // Only a blank date is replaced by today's; other text passes through without a check here.
  if (trim_space(p.date).empty()) p.date = local_today();
  // The comparison is in kopecks, so an amount that comes to zero kopecks is refused along with
  // zero and negative ones.
  if (to_kopecks(p.amount) <= 0) throw ConversionError("Сумма оплаты должна быть больше нуля");
  return p;
}

// The key that makes a bank document the same on every import of it.
std::string import_key(const BankDocument& doc, const std::string& date) {
  // Document 17 of 2024-03-05 for 1250.00 roubles gives "2024-03-05|17|125000|" followed by the
  // payer's account, trimmed so that padding does not alter the key. A change to the parts or
  // their order would make documents already imported look new.
  return date + "|" + doc.number + "|" + std::to_string(doc.amount_kopecks) + "|" +
         std::string(trim_space(doc.payer_account));
}

// Splits the statement's documents by which side names our account, stores both groups with one
// call, then sorts the outcome into the lists the page shows.
Json import_statement(const Database& db, const std::string& path) {
  // The file is read and parsed before anything is stored, so a failure here leaves the payments
  // as they were.
  const BankStatement statement = read_bank_statement(read_file(path));
  // Accounts are compared as exact text, so both sides are trimmed first.
  const std::string own_account(trim_space(db.settings().get_settings().bank_settlement_account));
  // Without this stop an empty account would equal every blank account field in the statement, and
  // documents with both accounts filled in would all be passed by.
  if (own_account.empty())
    return failure_result(
        "В настройках не указан расчётный счёт организации: по нему выписка отличает "
        "поступления от списаний");
  // Money received is a document paid to our account; money paid out one
  // paid from it. A transfer between two accounts of ours names ours on
  // both sides and is neither.
  std::vector<Payment> incoming, outgoing;
  for (const BankDocument& doc : statement.documents) {
    const bool to_us = trim_space(doc.payee_account) == own_account;
    const bool from_us = trim_space(doc.payer_account) == own_account;
    // Equal flags mean either both sides are ours or neither is. In both cases there is no
    // direction to give, and the document appears in no count but "documents".
    if (to_us == from_us) continue;
    Payment p;
    p.direction = to_us ? "in" : "out";
    // The payment is dated by the day the money arrived when the statement tells it, otherwise by
    // the document's own date.
    p.date = !doc.received_date.empty() ? doc.received_date : doc.date;
    // Kopecks become roubles for the record: 125050 is stored as 1250.5.
    p.amount = double(doc.amount_kopecks) / 100.0;
    p.payer_name = doc.payer_name;
    p.payer_inn = doc.payer_inn;
    p.payer_account = doc.payer_account;
    p.payee_name = doc.payee_name;
    p.payee_inn = doc.payee_inn;
    p.payee_account = doc.payee_account;
    p.purpose = doc.purpose;
    p.document_number = doc.number;
    p.source = "bank";
    // The preference is the reverse of the one for p.date: the document's own date comes first. A
    // document exported once without a received date and later with one therefore keeps the same
    // key.
    p.import_key = import_key(doc, !doc.date.empty() ? doc.date : doc.received_date);
    (to_us ? incoming : outgoing).push_back(std::move(p));
  }
  // Copied rather than moved, because the sizes of both vectors are still needed for the answer.
  std::vector<Payment> all = incoming;
  all.insert(all.end(), outgoing.begin(), outgoing.end());
  // skipped_duplicates covers both directions, and the answer subtracts the incoming share: 5
  // skipped in all with 3 incoming leaves 2 outgoing.
  const ImportOutcome outcome = db.payments().import_payments(all);
  Json matched = Json::array(), unmatched = Json::array();
  Json out_matched = Json::array(), out_unmatched = Json::array();
  for (const ImportedPayment& stored : outcome.stored) {
    const Payment& p = stored.payment;
    // A stored payment out goes straight to the matched list; a missing invoice id is answered as
    // 0, not null.
    if (p.direction == "out") {
      out_matched.push_back(Json{{"payment_id", *p.id},
                                 {"supplier_invoice_id", stored.invoice_id.value_or(0)},
                                 {"invoice_number", stored.invoice_number},
                                 {"amount", p.amount}});
      continue;
    }
    // Money received is stored even when no invoice was found. Its payment_id goes to the page,
    // which can tie it to an invoice later through match_payment.
    if (stored.invoice_id)
      matched.push_back(Json{{"payment_id", *p.id},
                             {"invoice_id", *stored.invoice_id},
                             {"invoice_number", stored.invoice_number},
                             {"amount", p.amount}});
    else
      unmatched.push_back(Json{{"payment_id", *p.id},
                               {"payer_name", p.payer_name},
                               {"payer_inn", p.payer_inn},
                               {"amount", p.amount},
                               {"purpose", p.purpose}});
  }
  // These entries carry no payment_id, unlike the unmatched incoming ones; the payee, date and
  // purpose are what the user can recognise them by.
  for (const Payment& p : outcome.passed_over)
    out_unmatched.push_back(Json{{"payee_name", p.payee_name},
                                 {"payee_inn", p.payee_inn},
                                 {"date", p.date},
                                 {"amount", p.amount},
                                 {"purpose", p.purpose}});
  // The keys of money received stay as they were before payments out were
  // read; payments out have keys of their own.
  return Json{
      {"success", true},
      {"documents", statement.documents.size()},
      {"incoming", incoming.size()},
      {"matched", std::move(matched)},
      {"unmatched", std::move(unmatched)},
      {"skipped_duplicates", outcome.skipped_incoming},
      {"outgoing", outgoing.size()},
      {"outgoing_matched", std::move(out_matched)},
      {"outgoing_unmatched", std::move(out_unmatched)},
      {"outgoing_skipped_duplicates", outcome.skipped_duplicates - outcome.skipped_incoming}};
}

}  // namespace

// Shared with get_payables, hence outside the unnamed namespace. A value that is not an object,
// null included, gives the default filter.
ReceivablesFilter payment_filter_from_ui(const Json& value) {
  ReceivablesFilter filter;
  if (!value.is_object()) return filter;
  // A status that is not text is ignored, while text outside the list below is an error.
  if (const Json* status = find_key(value, "status"); status && status->is_string())
    filter.status = status->get<std::string>();
  static const char* const kStatuses[] = {"",     "unpaid",   "partly_paid",
                                          "paid", "overpaid", "overdue"};
  if (std::find(std::begin(kStatuses), std::end(kStatuses), filter.status) == std::end(kStatuses))
    throw ConversionError("Неизвестное состояние оплаты: «" + filter.status + "»");
  // Read after the status check, so an unknown status is reported first.
  filter.company_id = opt_integer_field(value, "company_id");
  return filter;
}

// The registered functions hold the database by reference, so it must outlive the registry.
void add_payments_api(Registry& registry, Database& db) {
  registry.add({"add_payment", {param::data}, OnFailure::kResult}, [&db](const Args& a) -> Json {
    const Payment p = payment_from_ui(a.object("data"));
    // The linked invoice is looked up before storing, so a stale page gets a clear message instead
    // of a payment tied to a missing row.
    if (p.invoice_id && !db.invoices().get_invoice(*p.invoice_id))
      return failure_result("Счёт не найден");
    if (p.supplier_invoice_id && !db.supplier_invoices().get(*p.supplier_invoice_id))
      return failure_result("Входящий счёт не найден");
    return created_result(db.payments().add_payment(p));
  });
  registry.add({"delete_payment", {payment_id}, OnFailure::kResult}, [&db](const Args& a) -> Json {
    return success_result(db.payments().delete_payment(a.row_id("payment_id")));
  });
  // A null invoice unties the payment: it goes back among the unmatched.
  registry.add({"match_payment",
                {payment_id, Param{"invoice_id", ParamKind::kRowIdOrNone}},
                OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 return success_result(db.payments().match_payment(a.row_id("payment_id"),
                                                                   a.row_id_or_none("invoice_id")));
               });
  registry.add({"get_invoice_payments", {param::invoice_id}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Json {
                 return to_dict_list(db.payments().invoice_payments(a.row_id("invoice_id")));
               });
  registry.add({"get_unmatched_payments", {}, OnFailure::kEmptyList}, [&db](const Args&) -> Json {
    return to_dict_list(db.payments().unmatched_payments());
  });
  registry.add(
      {"get_recent_payments", {Param{"days", ParamKind::kInteger, Json(7)}}, OnFailure::kEmptyList},
      [&db](const Args& a) -> Json {
        // Zero and negative values become 1, which means today alone; the upper bound is about ten
        // years.
        const int64_t days = std::clamp<int64_t>(a.integer("days"), 1, 3660);
        // Today counts as one of the days: the default 7 goes back six days, giving seven dates in
        // all.
        const std::time_t since = std::time(nullptr) - (days - 1) * 86400;
        std::tm local{};
        localtime_r(&since, &local);
        char buf[16];
        std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
        Json out = Json::array();
        // Each item pairs a payment with an invoice number, which is no part of the payment's own
        // fields and is added to its dictionary here.
        for (auto& [payment, number] : db.payments().payments_since(buf)) {
          Json j = payment.to_dict();
          j["invoice_number"] = number;
          out.push_back(std::move(j));
        }
        return out;
      });
  registry.add({"get_receivables", {Param{"filter", ParamKind::kJson}}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Json {
                 Json out = Json::array();
                 for (const Receivable& r : db.payments().receivables(
                          payment_filter_from_ui(a.json("filter")), local_today()))
                   out.push_back(r.to_dict());
                 return out;
               });
  registry.add({"import_bank_statement", {param::file_path}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 // A missing path and an empty one get the same answer, before any file is opened.
                 const auto path = a.text("file_path");
                 if (!path || path->empty()) return failure_result("Не выбран файл выписки");
                 return import_statement(db, *path);
               });
}

}  // namespace quillory
