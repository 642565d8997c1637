// Invoices with their lines and the invoice PDF, for the pages. The pages
// compute all amounts; these functions convert, store and return them.
#include <stdexcept>

#include "api/document_files.h"
#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "util/encoding.h"

namespace quillory {
namespace {

// One line from the page's object. With read_vat false (the older form of
// the page) every line gets the default rate. The line's own id is not
// kept: lines are stored afresh.
InvoiceItem item_from_ui(const Json& data, bool read_vat) {
  if (read_vat || !data.is_object()) return record_from_page<InvoiceItem>(data);
  Json without_rate = data;  // whatever the page sent as rate is not read
  without_rate.erase("vat_rate");
  return record_from_page<InvoiceItem>(without_rate);
}

// The whole invoice from the page's object; any conversion failure throws
// before anything is written.
Invoice invoice_from_ui(const Json& data, bool with_id, bool read_vat) {
  Invoice inv = record_from_page<Invoice>(data);
  if (with_id) inv.id = opt_integer_field(data, "id");
  if (const Json* items = find_key(data, "items")) {
    if (!items->is_array()) throw ConversionError("Строки счёта должны быть списком");
    for (const Json& line : *items) inv.items.push_back(item_from_ui(line, read_vat));
  }
  return inv;
}

}  // namespace

void add_invoices_api(Registry& registry, Database& db) {
  registry.add({"get_invoices_by_company", {param::company_id}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Json {
                 return to_dict_list(db.invoices().get_invoices_by_company(a.row_id("company_id")));
               });
  registry.add(
      {"get_recent_invoices", {param::company_id, param::limit(10)}, OnFailure::kEmptyList},
      [&db](const Args& a) -> Json {
        return to_dict_list(
            db.invoices().get_invoices_recent(a.row_id("company_id"), a.integer("limit")));
      });
  registry.add({"get_invoice", {param::invoice_id}, OnFailure::kNull},
               [&db](const Args& a) -> Json {
                 const auto inv = db.invoices().get_invoice(a.row_id("invoice_id"));
                 return inv ? inv->to_dict() : Json(nullptr);
               });
  registry.add({"create_invoice", {param::data}, OnFailure::kResult}, [&db](const Args& a) -> Json {
    const int64_t id = db.invoices().create_invoice(invoice_from_ui(a.object("data"), false, true));
    return created_result(id);
  });
  registry.add({"update_invoice", {param::data}, OnFailure::kResult}, [&db](const Args& a) -> Json {
    return success_result(
        db.invoices().update_invoice(invoice_from_ui(a.object("data"), true, true)));
  });
  registry.add({"update_invoice_old", {param::data}, OnFailure::kResult, "update_invoice"},
               [&db](const Args& a) -> Json {
                 return success_result(
                     db.invoices().update_invoice(invoice_from_ui(a.object("data"), true, false)));
               });
  registry.add({"delete_invoice", {param::invoice_id}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 return success_result(db.invoices().delete_invoice(a.row_id("invoice_id")));
               });

  // Numbering is offered and checked here, over every stored invoice: the
  // page sees invoices only per counterparty.
  registry.add(
      {"get_next_invoice_number",
       {Param{"date", ParamKind::kText, Json("")}},
       OnFailure::kFallback},
      [&db](const Args& a) {
        return Json(db.invoices().next_invoice_number(a.text("date").value_or("")));
      },
      [] { return Json(""); });
  registry.add({"get_invoices_with_number",
                {Param{"number", ParamKind::kText}, Param{"date", ParamKind::kText, Json("")},
                 Param{"except_id", ParamKind::kRowIdOrNone}},
                OnFailure::kEmptyList},
               [&db](const Args& a) -> Json {
                 return to_dict_list(db.invoices().invoices_with_number(
                     a.text("number").value_or(""), a.text("date").value_or(""),
                     a.row_id_or_none("except_id")));
               });

  registry.add({"export_invoice_to_pdf", {param::invoice_id}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const auto file = invoice_pdf_file(db, a.row_id("invoice_id"));
                 if (!file) return failure_result("Счёт не найден");
                 return Json{{"success", true},
                             {"data", encode_base64(file->bytes)},
                             {"filename", file->name}};
               });
}

}  // namespace quillory
