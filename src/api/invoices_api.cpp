// Invoices with their lines and the invoice PDF, for the pages. The pages
// compute all amounts; these functions convert, store and return them.
#include <stdexcept>

#include "util/encoding.h"
#include "api/exposed.h"
#include "documents/invoice_pdf.h"
#include "bridge/ui_values.h"

namespace quillory {
namespace {

// One line from the page's object. With read_vat false (the older form of
// the page) every line gets the default rate.
InvoiceItem item_from_ui(const Json& data, bool read_vat) {
  InvoiceItem item;
  item.product_id = opt_integer_field(data, "product_id");
  item.product_name = required_text_field(data, "product_name");
  item.quantity = real_field(data, "quantity", 0.0);
  item.unit = plain_text_field(data, "unit");
  item.price = real_field(data, "price", 0.0);
  item.amount = real_field(data, "amount", 0.0);
  if (read_vat) item.vat_rate = real_field(data, "vat_rate", 20.0);
  item.description = plain_text_field(data, "description");
  return item;  // the line's own id is not kept: lines are stored afresh
}

// The whole invoice from the page's object; any conversion failure throws
// before anything is written.
Invoice invoice_from_ui(const Json& data, bool with_id, bool read_vat) {
  Invoice inv;
  if (with_id) inv.id = opt_integer_field(data, "id");
  inv.company_id = integer_field(data, "company_id", 0);
  inv.number = required_text_field(data, "number");
  inv.date = plain_text_field(data, "date");
  inv.supplier_name = plain_text_field(data, "supplier_name");
  inv.supplier_inn = plain_text_field(data, "supplier_inn");
  inv.supplier_kpp = plain_text_field(data, "supplier_kpp");
  inv.supplier_address = plain_text_field(data, "supplier_address");
  inv.supplier_phone = plain_text_field(data, "supplier_phone");
  inv.buyer_name = plain_text_field(data, "buyer_name");
  inv.buyer_inn = plain_text_field(data, "buyer_inn");
  inv.buyer_kpp = plain_text_field(data, "buyer_kpp");
  inv.buyer_address = plain_text_field(data, "buyer_address");
  inv.foundation = plain_text_field(data, "foundation");
  inv.total_amount = real_field(data, "total_amount", 0.0);
  inv.vat_amount = real_field(data, "vat_amount", 0.0);
  inv.total_with_vat = real_field(data, "total_with_vat", 0.0);
  inv.bank_name = plain_text_field(data, "bank_name");
  inv.bank_bik = plain_text_field(data, "bank_bik");
  inv.bank_corr_account = plain_text_field(data, "bank_corr_account");
  inv.bank_settlement_account = plain_text_field(data, "bank_settlement_account");
  inv.status = plain_text_field(data, "status", "draft");
  if (const Json* items = find_key(data, "items")) {
    if (!items->is_array()) throw ConversionError("Строки счета должны быть списком");
    for (const Json& line : *items) inv.items.push_back(item_from_ui(line, read_vat));
  }
  return inv;
}


}  // namespace

void bind_invoices_api(Registry& registry, Database& db) {
  registry.bind("get_invoices_by_company", [&db](const Args& a) -> Json {
    return to_dict_list(db.get_invoices_by_company(a.row_id("company_id")));
  });
  registry.bind("get_recent_invoices", [&db](const Args& a) -> Json {
    return to_dict_list(db.get_invoices_recent(a.row_id("company_id"), a.integer("limit")));
  });
  registry.bind("get_invoice", [&db](const Args& a) -> Json {
    const auto inv = db.get_invoice(a.row_id("invoice_id"));
    return inv ? inv->to_dict() : Json(nullptr);
  });
  registry.bind("create_invoice", [&db](const Args& a) -> Json {
    const int64_t id = db.create_invoice(invoice_from_ui(a.object("data"), false, true));
    return created_result(id);
  });
  registry.bind("update_invoice", [&db](const Args& a) -> Json {
    return success_result(db.update_invoice(invoice_from_ui(a.object("data"), true, true)));
  });
  registry.bind("update_invoice_old", [&db](const Args& a) -> Json {
    return success_result(db.update_invoice(invoice_from_ui(a.object("data"), true, false)));
  });
  registry.bind("delete_invoice", [&db](const Args& a) -> Json {
    return success_result(db.delete_invoice(a.row_id("invoice_id")));
  });

  registry.bind("export_invoice_to_pdf", [&db](const Args& a) -> Json {
    const auto inv = db.get_invoice(a.row_id("invoice_id"));
    if (!inv) return failure_result("Счет не найден");
    const auto company = db.get_company(inv->company_id);
    const Settings settings = db.get_settings();
    const std::string pdf = render_invoice_pdf(*inv, company, settings);
    return Json{{"success", true},
                {"data", encode_base64(pdf)},
                {"filename", "Счет_" + inv->number + ".pdf"}};
  });
}

}  // namespace quillory
