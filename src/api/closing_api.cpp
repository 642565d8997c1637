// Acts and УПД made from invoices, and their PDF, for the pages.
#include <stdexcept>

#include "api/document_files.h"
#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "documents/closing_pdf.h"
#include "documents/contract_text.h"  // today_iso
#include "documents/russian_format.h"
#include "util/encoding.h"
#include "util/text.h"

namespace quillory {
namespace {

const Param kClosingId{"id", ParamKind::kRowId, std::nullopt, "номер документа"};

// The length and dash checks demand two-digit months and days, since sscanf alone would accept
// "2024-1-5". The extra %c catches a leftover character: "2024-01-1x" is ten long but yields four
// fields, not three, and is refused. A well-formed day such as 2024-02-30 is left to date_exists.
bool iso_day(const std::string& date) {
  int y = 0, m = 0, d = 0;
  char tail = 0;
  return date.size() == 10 && date[4] == '-' && date[7] == '-' &&
         std::sscanf(date.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && date_exists(y, m, d);
}

// Only these two kinds pass, and document_from relies on that when it treats "upd" separately. The
// same test stands in get_next_closing_document_number, which gets the kind as an argument and not
// inside an object; a new kind has to be added in both.
std::string kind_from(const Json& data) {
  const std::string kind = plain_text_field(data, "kind");
  if (kind != "act" && kind != "upd")
    throw ConversionError("Вид закрывающего документа: «act» (акт) или «upd» (УПД)");
  return kind;
}

// The document from the page's object, with the defaults of a new one: a
// date of today, the status a VAT payer's УПД has (1, a счёт-фактура too)
// or, for a company exempt from VAT, 2. The number is left empty when the
// page gives none: the store takes the next one in its transaction.
ClosingDocument document_from(const Json& data, const Settings& settings) {
  require_object(data);
  ClosingDocument doc;
  const Json* invoice = find_key(data, "invoice_id");
  // A missing id and one that cannot be read as a row number both end in the same error. Whether
  // the invoice exists is checked later, by create_closing_document.
  const auto invoice_id = invoice ? to_row_id(*invoice) : std::nullopt;
  if (!invoice_id) throw ConversionError("Не передан номер счёта");
  doc.invoice_id = *invoice_id;
  doc.kind = kind_from(data);
  // Trimming comes before the default, so a date of spaces counts as not given and becomes today;
  // anything else must pass iso_day.
  doc.date = std::string(trim_space(plain_text_field(data, "date")));
  if (doc.date.empty()) doc.date = today_iso();
  if (!iso_day(doc.date))
    throw ConversionError("Дата документа должна быть днём календаря в виде ГГГГ-ММ-ДД");
  doc.number = std::string(trim_space(plain_text_field(data, "number")));
  if (doc.kind == "upd") {
    const Json* status = find_key(data, "upd_status");
    // A status sent by the page wins over the settings, so a VAT payer may still choose 2. Null
    // counts as not sent. An act skips this block and keeps the field's initial value.
    const int64_t value =
        status && !status->is_null() ? to_integer(*status) : (settings.vat_payer ? 1 : 2);
    if (value != 1 && value != 2) throw ConversionError("Статус УПД может быть только 1 или 2");
    doc.upd_status = value;
  }
  return doc;
}

}  // namespace

void add_closing_api(Registry& registry, Database& db) {
  registry.add(
      {"create_closing_document", {param::data}, OnFailure::kResult}, [&db](const Args& a) -> Json {
        const ClosingDocument doc = document_from(a.object("data"), db.settings().get_settings());
        // Checked before anything is stored, so an unknown invoice gets a plain answer and no
        // document is created for it.
        if (!db.invoices().get_invoice(doc.invoice_id)) return failure_result("Счёт не найден");
        // The number is taken from the store's answer and not from doc, where it is still empty if
        // the page left the choice to the store.
        const auto [id, number] = db.closing_documents().create(doc);
        return Json{{"success", true}, {"id", id}, {"number", number}};
      });
  registry.add({"get_closing_documents_by_invoice", {param::invoice_id}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Json {
                 return to_dict_list(db.closing_documents().by_invoice(a.row_id("invoice_id")));
               });
  registry.add({"get_closing_documents_by_company", {param::company_id}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Json {
                 Json out = Json::array();
                 for (const auto& row : db.closing_documents().by_company(a.row_id("company_id"))) {
                   // Each item is the document's own fields with three of its invoice added beside
                   // them, so the page can show the list without asking for every invoice.
                   Json item = row.document.to_dict();
                   item["invoice_number"] = row.invoice_number;
                   item["invoice_date"] = row.invoice_date;
                   item["invoice_total"] = row.invoice_total;
                   out.push_back(std::move(item));
                 }
                 return out;
               });
  // A hint for the form; creation does not depend on it, since a document sent without a number
  // gets one from the store. An unknown kind throws, and the page then receives an empty string.
  registry.add(
      {"get_next_closing_document_number",
       {Param{"kind", ParamKind::kText}, Param{"date", ParamKind::kText, Json("")}},
       OnFailure::kFallback},
      [&db](const Args& a) {
        const std::string kind = a.text("kind").value_or("");
        if (kind != "act" && kind != "upd")
          throw ConversionError("Вид закрывающего документа: «act» (акт) или «upd» (УПД)");
        return Json(db.closing_documents().next_number(kind, a.text("date").value_or("")));
      },
      [] { return Json(""); });
  registry.add(
      {"delete_closing_document", {kClosingId}, OnFailure::kFallback},
      [&db](const Args& a) { return Json(db.closing_documents().remove(a.row_id("id"))); },
      [] { return Json(false); });
  registry.add({"export_closing_document_to_pdf", {kClosingId}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const auto file = closing_pdf_file(db, a.row_id("id"));
                 if (!file) return failure_result("Документ не найден");
                 // JSON strings cannot carry raw PDF bytes, hence the base64.
                 return Json{{"success", true},
                             {"data", encode_base64(file->bytes)},
                             {"filename", file->name}};
               });
}

}  // namespace quillory
