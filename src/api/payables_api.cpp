// What we owe suppliers: their invoices with the source documents kept in
// the program's folder, what is paid on them, and the payment orders the
// bank client uploads to pay them.
#include <algorithm>
#include <ctime>
#include <filesystem>

#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "documents/payment_orders.h"
#include "documents/russian_format.h"
#include "requisites/requisites_check.h"
#include "shell/paths.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

const Param supplier_invoice_id{"supplier_invoice_id", ParamKind::kRowId, std::nullopt,
                                "номер входящего счёта"};

// Kept among the attachments, so that a backup carries the scans with the
// rows that name them and a restore brings both back together. The mail's
// cleanup of stray folders touches only numbered account folders.
fs::path kept_root() { return app_dir() / "attachments" / "supplier_invoices"; }

// The page names a source file only by the path the program itself gave
// it: a file handed over into temp, or a mail attachment. Any other path
// (a page that was tricked into naming /etc/passwd, or another invoice's
// kept file) reads nothing.
bool may_take(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return false;
  if (lies_under(path, kept_root())) return false;
  return lies_under(path, app_dir() / "temp") || lies_under(path, app_dir() / "attachments");
}

// Copies the source document into the program's folder under the
// invoice's id; the kept path. The page's temp file may be cleared any
// time, the kept one lives as long as the invoice.
std::string keep_file(int64_t id, const std::string& given) {
  const fs::path source(given);
  if (!may_take(source))
    throw ConversionError("Файл счёта не найден среди переданных программе: выберите его заново");
  fs::create_directories(kept_root());
  const fs::path target =
      kept_root() / (std::to_string(id) + ascii_lower(file_extension(source.filename().string())));
  write_file_atomically(target, read_file(source));
  return target.string();
}

void remove_kept(const std::string& path) {
  if (path.empty() || !lies_under(path, kept_root())) return;
  std::error_code ec;
  fs::remove(path, ec);  // a file left behind costs disk, never data
}

SupplierInvoice supplier_invoice_from_ui(const Json& data, bool with_id) {
  SupplierInvoice inv = record_from_page<SupplierInvoice>(data);
  if (with_id) inv.id = opt_integer_field(data, "id");
  if (const Json* items = find_key(data, "items")) {
    if (!items->is_array()) throw ConversionError("Строки счёта должны быть списком");
    for (const Json& line : *items)
      inv.items.push_back(record_from_page<SupplierInvoiceItem>(line));
  }
  if (trim_space(inv.number).empty()) throw ConversionError("Укажите номер счёта поставщика");
  if (to_kopecks(inv.total_amount) <= 0)
    throw ConversionError("Сумма счёта поставщика должна быть больше нуля");
  if (to_kopecks(inv.vat_amount) < 0 || to_kopecks(inv.vat_amount) > to_kopecks(inv.total_amount))
    throw ConversionError("НДС не может быть отрицательным или больше суммы счёта");
  return inv;
}

std::optional<std::string> page_file(const Json& data) {
  const Json* v = find_key(data, "file_path");
  if (!v || !v->is_string() || v->get<std::string>().empty()) return std::nullopt;
  return v->get<std::string>();
}

std::string now_text(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &local);
  return buf;
}

// A bank refuses an order whose BIK or account is wrong, and only after
// the user has signed and sent it: these checks say it here, naming whose
// requisites and which field.
std::optional<std::string> requisites_problem(const std::string& whose, const PaymentParty& p) {
  if (trim_space(p.bik).empty()) return whose + ": не указан БИК банка";
  if (const auto bik = check_bik(p.bik); !bik.ok) return whose + ": БИК банка — " + bik.message;
  if (trim_space(p.account).empty()) return whose + ": не указан расчётный счёт";
  if (const auto acc = check_settlement_account(p.account, p.bik); !acc.ok)
    return whose + ": расчётный счёт — " + acc.message;
  if (trim_space(p.name).empty()) return whose + ": не указано наименование";
  if (trim_space(p.inn).empty()) return whose + ": не указан ИНН";
  return std::nullopt;
}

Json export_orders(const Database& db, const Json& ids_value) {
  if (!ids_value.is_array() || ids_value.empty())
    return failure_result("Выберите счета поставщиков для платёжных поручений");
  std::vector<int64_t> ids;
  for (const Json& v : ids_value) {
    if (!v.is_number_integer()) throw ConversionError("Номер входящего счёта должен быть числом");
    const int64_t id = v.get<int64_t>();
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  const Settings s = db.settings().get_settings();
  PaymentParty payer{s.company_name,
                     s.company_inn,
                     s.company_kpp,
                     std::string(trim_space(s.bank_settlement_account)),
                     s.bank_name,
                     std::string(trim_space(s.bank_bik)),
                     std::string(trim_space(s.bank_corr_account))};
  if (auto problem = requisites_problem("В настройках вашей организации", payer))
    return failure_result(*problem);

  const std::string today = local_today();
  std::vector<Payable> owed = db.payments().payables({}, today);
  std::vector<PaymentOrder> orders;
  for (int64_t id : ids) {
    const auto it = std::find_if(owed.begin(), owed.end(),
                                 [id](const Payable& p) { return p.invoice.id == id; });
    if (it == owed.end()) return failure_result("Входящий счёт не найден: возможно, его удалили");
    const SupplierInvoice& inv = it->invoice;
    const auto supplier = db.companies().get(inv.company_id);
    if (!supplier)
      return failure_result("У счёта № " + inv.number + " нет поставщика в справочнике");
    const std::string whose = "Поставщик «" + supplier->name + "» (счёт № " + inv.number + ")";
    PaymentParty payee{supplier->name,
                       std::string(trim_space(supplier->inn)),
                       std::string(trim_space(supplier->kpp)),
                       std::string(trim_space(supplier->settlement_account)),
                       supplier->bank_name,
                       std::string(trim_space(supplier->bik)),
                       std::string(trim_space(supplier->corr_account))};
    if (auto problem = requisites_problem(whose, payee)) return failure_result(*problem);
    const int64_t total = to_kopecks(inv.total_amount);
    const int64_t remaining = total - it->paid_kopecks;
    if (remaining <= 0)
      return failure_result("Счёт № " + inv.number + " поставщика «" + supplier->name +
                            "» уже оплачен");
    // A remainder carries its share of the VAT, as a payer writes it.
    const double vat = remaining == total
                           ? inv.vat_amount
                           : double(std::llround(double(to_kopecks(inv.vat_amount)) *
                                                 double(remaining) / double(total))) /
                                 100.0;
    PaymentOrder order;
    // The invoice's own id: unique, and the same when the invoice is
    // exported again, so the bank client sees a repeat rather than a new
    // order.
    order.number = std::to_string(id);
    order.date = today;
    order.amount_kopecks = remaining;
    order.payer = payer;
    order.payee = payee;
    order.purpose = invoice_payment_purpose(inv.number, inv.date, vat);
    orders.push_back(std::move(order));
  }
  const std::string bytes = write_payment_orders(orders, today, now_text("%H:%M:%S"));
  return Json{{"success", true}, {"data", encode_base64(bytes)}, {"filename", "1c_to_kl.txt"}};
}

}  // namespace

void add_payables_api(Registry& registry, Database& db) {
  registry.add({"create_supplier_invoice", {param::data}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const Json& data = a.object("data");
                 SupplierInvoice inv = supplier_invoice_from_ui(data, false);
                 if (!db.companies().get(inv.company_id))
                   return failure_result("Выберите поставщика из справочника");
                 const auto file = page_file(data);
                 if (file && !may_take(*file))
                   return failure_result(
                       "Файл счёта не найден среди переданных программе: выберите его заново");
                 const int64_t id = db.supplier_invoices().create(inv);
                 if (file) db.supplier_invoices().set_file_path(id, keep_file(id, *file));
                 return created_result(id);
               });
  // The kept file stays unless the page names another one; a new one
  // replaces it.
  registry.add({"update_supplier_invoice", {param::data}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const Json& data = a.object("data");
                 SupplierInvoice inv = supplier_invoice_from_ui(data, true);
                 if (!inv.id) return success_result(false);
                 const auto stored = db.supplier_invoices().get(*inv.id);
                 if (!stored) return success_result(false);
                 if (!db.companies().get(inv.company_id))
                   return failure_result("Выберите поставщика из справочника");
                 inv.file_path = stored->file_path;
                 const auto file = page_file(data);
                 if (file && *file != stored->file_path) {
                   inv.file_path = keep_file(*inv.id, *file);
                   if (inv.file_path != stored->file_path && !stored->file_path.empty() &&
                       fs::path(stored->file_path) != fs::path(inv.file_path))
                     remove_kept(stored->file_path);
                 }
                 return success_result(db.supplier_invoices().update(inv));
               });
  registry.add({"delete_supplier_invoice", {supplier_invoice_id}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const auto removed =
                     db.supplier_invoices().remove(a.row_id("supplier_invoice_id"));
                 if (removed) remove_kept(removed->file_path);
                 return success_result(removed.has_value());
               });
  registry.add({"get_supplier_invoice", {supplier_invoice_id}, OnFailure::kNull},
               [&db](const Args& a) -> Json {
                 const auto inv = db.supplier_invoices().get(a.row_id("supplier_invoice_id"));
                 return inv ? inv->to_dict() : Json(nullptr);
               });
  registry.add({"get_payables", {Param{"filter", ParamKind::kJson}}, OnFailure::kEmptyList},
               [&db](const Args& a) -> Json {
                 Json out = Json::array();
                 for (const Payable& p : db.payments().payables(
                          payment_filter_from_ui(a.json("filter")), local_today()))
                   out.push_back(p.to_dict());
                 return out;
               });
  registry.add(
      {"export_payment_orders",
       {Param{"supplier_invoice_ids", ParamKind::kJson}},
       OnFailure::kResult},
      [&db](const Args& a) -> Json { return export_orders(db, a.json("supplier_invoice_ids")); });
}

}  // namespace quillory
