// What we owe suppliers, through the real bridge and a database file: the
// register of their invoices with the kept source document, what is paid
// on them, the payment orders file read back by our own statement reader,
// and payments out in an imported statement.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "documents/bank_exchange.h"
#include "shell/paths.h"
#include "support/test_support.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::BridgeFixture;

// Shifts the current moment by whole days and formats it in the local time zone; negative values
// lie in the past. If today is 2026-01-15, -3 gives "2026-01-12". Deriving dates from today keeps
// the expected overdue days the same whenever the tests run.
std::string day_from_today(int days) {
  const std::time_t t = std::time(nullptr) + std::time_t(days) * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// Turns "2026-01-12" into "12.01.2026" by cutting out day, month and year by position. It expects
// the full ISO form: substr throws for a string shorter than 8 characters.
std::string dotted(const std::string& iso) {
  return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
}

// Requisites whose check digits hold: our account at one bank, the
// supplier's at another.
constexpr const char* kOwnAccount = "40702810800000001234";
// The last three digits of a BIK take part in the key of the account. They are put before its 20
// digits, the 23 digits are multiplied by 7, 1, 3 in turn, and the sum must end in 0. With 974 our
// account gives 220; with the supplier's 225 it would give 169. Changing an account or a BIK here
// therefore means recomputing the other.
constexpr const char* kOwnBik = "044525974";
constexpr const char* kSupplierAccount = "40702810938000012345";
constexpr const char* kSupplierBik = "044525225";

// Starts each test with valid requisites of our own and one valid supplier, so a refusal can be
// traced to what the test itself changed. The helpers go through the bridge and report failures
// with EXPECT, because ASSERT returns early and can't be used in a constructor or in a function
// that returns a value.
class PayablesApi : public ::testing::Test {
 protected:
  PayablesApi() {
    own_account(kOwnAccount);
    supplier_id = supplier("ООО «Поставщик»", "7736207543", kSupplierAccount, kSupplierBik);
  }

  // Saves the full set of our requisites with the given settlement account. Saving does not judge
  // the account's key: a test stores a wrong one through here and expects success, so that the
  // export is the one to refuse it.
  void own_account(const std::string& account) {
    EXPECT_EQ(true, fx.call("save_settings",
                            Json::array({Json{{"company_name", "ООО «Наша фирма»"},
                                              {"company_inn", "7707083893"},
                                              {"company_kpp", "770701001"},
                                              {"bank_name", "АО «ТБанк»"},
                                              {"bank_bik", kOwnBik},
                                              {"bank_corr_account", "30101810145250000974"},
                                              {"bank_settlement_account", account}}}))["success"]);
  }

  // Creates a company card and returns its id. An empty or wrong BIK or account is accepted at
  // this point too. The bank name, KPP and correspondent account are the same for every supplier,
  // so tests tell suppliers apart by INN.
  int64_t supplier(const std::string& name, const std::string& inn, const std::string& account,
                   const std::string& bik) {
    const Json r =
        fx.call("create_company", Json::array({Json{{"name", name},
                                                    {"inn", inn},
                                                    {"kpp", "773601001"},
                                                    {"bank_name", "ПАО Сбербанк"},
                                                    {"bik", bik},
                                                    {"corr_account", "30101810400000000225"},
                                                    {"settlement_account", account}}}));
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  // Fills in the fixture's supplier only when the data names none, which lets a test pass an id
  // that does not exist. The answer is returned unjudged, as some callers expect a refusal.
  Json create(Json data) {
    if (!data.contains("company_id")) data["company_id"] = supplier_id;
    return fx.call("create_supplier_invoice", Json::array({data}));
  }

  // Shorthand for an invoice that must be accepted. A company of 0 means the fixture's supplier,
  // and an empty due date leaves the invoice without one of its own. On failure the test is marked
  // failed and the id returned is 0.
  int64_t bill(const std::string& number, double total, const std::string& date,
               const std::string& due_date = "", double vat = 0, int64_t company = 0) {
    const Json r = create(Json{{"company_id", company ? company : supplier_id},
                               {"number", number},
                               {"date", date},
                               {"due_date", due_date},
                               {"total_amount", total},
                               {"vat_amount", vat}});
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  // Naming supplier_invoice_id ties the amount to a supplier's invoice. The total is not limited:
  // a test pays 1200 on an invoice for 1000 this way.
  void pay(int64_t supplier_invoice_id, double amount) {
    const Json r =
        fx.call("add_payment", Json::array({Json{{"amount", amount},
                                                 {"date", "2026-01-10"},
                                                 {"supplier_invoice_id", supplier_invoice_id}}}));
    EXPECT_EQ(true, r["success"]) << r.dump();
  }

  // Looks the invoice up in the register with no filter, because the payment status and overdue
  // days under test belong to the register's rows. Returns null when the id is not listed, so
  // callers that read several fields assert is_object first.
  Json payable(int64_t id) {
    for (const Json& r : fx.call("get_payables", Json::array({nullptr})))
      if (r["id"] == id) return r;
    return nullptr;
  }

  // Declared before supplier_id and built before the constructor's body runs, which already calls
  // the bridge.
  BridgeFixture fx;
  int64_t supplier_id = 0;
};

// The same states as our own invoices, by the same rules: kopecks, not
// floating sums; the due date of its own or the date plus the settings'
// days.
TEST_F(PayablesApi, SupplierInvoiceStateFollowsPaymentsOut) {
  // Dates are offsets from today. Payments are added one at a time, so the paid sum is built up by
  // the program: 0.1 and 0.2 make 0.30000000000000004 as doubles, more than the 0.3 owed, but 10
  // and 20 kopecks make exactly 30, hence paid and not overpaid.
  struct {
    const char* name;
    double total;
    std::vector<double> payments;
    int issued;
    int due;  // 1000: none of its own
    const char* status;
    int64_t overdue_days;
    double paid;
  } cases[] = {
      {"не оплачен, срок не вышел", 1000, {}, -1, 3, "unpaid", 0, 0},
      {"не оплачен, просрочен", 1000, {}, -20, -10, "unpaid", 10, 0},
      {"частично, просрочен", 1000, {400, 100.5}, -10, -3, "partly_paid", 3, 500.5},
      {"оплачен копейками", 0.3, {0.1, 0.2}, -30, -20, "paid", 0, 0.3},
      {"переплата", 1000, {600, 600}, -30, -20, "overpaid", 0, 1200},
      {"срок по настройкам", 700, {}, -8, 1000, "unpaid", 3, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbers run from П-1 in the order of the cases, and the filter checks below name them, so
    // inserting a case shifts those. The last case sends no due date: issued 8 days ago and 3 days
    // overdue means the settings in force here allow 5 days.
    const int64_t id = bill("П-" + std::to_string(++n), c.total, day_from_today(c.issued),
                            c.due == 1000 ? "" : day_from_today(c.due));
    for (double amount : c.payments) pay(id, amount);
    const Json r = payable(id);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(c.status, r["payment_status"]);
    EXPECT_EQ(c.overdue_days, r["overdue_days"]);
    EXPECT_DOUBLE_EQ(c.paid, r["paid_amount"].get<double>());
    EXPECT_EQ("ООО «Поставщик»", r["supplier_name"]);
    // Register rows leave out the invoice lines; those come with get_supplier_invoice.
    EXPECT_FALSE(r.contains("items"));
  }
  // Collects the invoice numbers a filter lets through, sorted, so the checks don't depend on the
  // order of the register.
  const auto numbers = [&](const Json& filter) {
    std::vector<std::string> out;
    for (const Json& r : fx.call("get_payables", Json::array({filter})))
      out.push_back(r["number"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  };
  // Overdue is not a payment status of its own: it gathers the unpaid and partly paid invoices
  // past their date. П-4 and П-5 are past theirs as well, but nothing is owed on them.
  EXPECT_EQ((std::vector<std::string>{"П-2", "П-3", "П-6"}), numbers(Json{{"status", "overdue"}}));
  // The overpaid П-5 does not count as paid for the filter.
  EXPECT_EQ((std::vector<std::string>{"П-4"}), numbers(Json{{"status", "paid"}}));
  // An unknown status matches nothing; it does not fall back to the whole register.
  EXPECT_TRUE(numbers(Json{{"status", "оплачен"}}).empty());
  // Payments out neither show among our receivables nor among the money
  // received that waits for an invoice.
  EXPECT_TRUE(fx.call("get_unmatched_payments").empty());
  EXPECT_TRUE(fx.call("get_receivables", Json::array({nullptr})).empty());
}

// A backup carries the supplier's scan with the invoice that names it: after
// the invoice and its file are gone, a restore brings back both.
TEST_F(PayablesApi, ARestoredBackupBringsBackTheKeptSourceDocument) {
  // The scan is put into the program's temp folder because a new invoice takes its source document
  // from there; a path elsewhere is refused.
  const fs::path handed = app_dir() / "temp" / "scan.pdf";
  fs::create_directories(handed.parent_path());
  testing::write_file(handed, "%PDF-1.4 скан счёта");
  const Json r = create(Json{{"number", "91"},
                             {"date", "2026-01-15"},
                             {"total_amount", 500},
                             {"file_path", handed.string()}});
  ASSERT_EQ(true, r["success"]) << r.dump();
  const int64_t id = r["id"];
  // Read now, since the path is stored in the invoice and can't be asked for after the delete.
  const std::string kept = fx.call("get_supplier_invoice", Json::array({id}))["file_path"];
  const Json backup = fx.call("create_backup");
  ASSERT_EQ(true, backup["success"]) << backup.dump();

  ASSERT_EQ(true, fx.call("delete_supplier_invoice", Json::array({id}))["success"]);
  // Makes sure the file has really gone, or finding it after the restore would prove nothing.
  ASSERT_FALSE(fs::exists(kept));
  ASSERT_EQ(true, fx.call("restore_backup", Json::array({backup["name"]}))["success"]);

  // The invoice returns under its old id and with the same path, so the link between the row and
  // the file holds again without any rewriting.
  const Json got = fx.call("get_supplier_invoice", Json::array({id}));
  ASSERT_TRUE(got.is_object());
  EXPECT_EQ(kept, got["file_path"]);
  EXPECT_EQ("%PDF-1.4 скан счёта", read_file(kept));
}

TEST_F(PayablesApi, KeepsTheSourceDocumentInTheProgramFolder) {
  const fs::path handed = app_dir() / "temp" / "abc.pdf";
  fs::create_directories(handed.parent_path());
  testing::write_file(handed, "%PDF-1.4 счёт поставщика");
  const Json r = create(Json{{"number", "77"},
                             {"date", "2026-01-15"},
                             {"total_amount", 1200},
                             {"vat_amount", 200},
                             {"purpose", "Бумага"},
                             {"file_path", handed.string()},
                             {"items", Json::array({Json{{"product_name", "Бумага А4"},
                                                         {"quantity", 2},
                                                         {"unit", "пач"},
                                                         {"price", 600},
                                                         {"amount", 1200},
                                                         {"vat_rate", 20}}})}});
  ASSERT_EQ(true, r["success"]) << r.dump();
  const int64_t id = r["id"];
  // If the invoice merely pointed at the handed file, the read below would fail. remove does not
  // complain when the file is already gone.
  fs::remove(handed);  // temp is cleared; the kept copy stays
  Json got = fx.call("get_supplier_invoice", Json::array({id}));
  ASSERT_TRUE(got.is_object());
  const std::string kept = got["file_path"];
  // rfind with position 0 can match only at the very start, so this is a test for the folder as a
  // prefix.
  EXPECT_TRUE(kept.rfind((app_dir() / "attachments" / "supplier_invoices").string(), 0) == 0)
      << kept;
  EXPECT_EQ("%PDF-1.4 счёт поставщика", read_file(kept));
  ASSERT_EQ(1u, got["items"].size());
  EXPECT_EQ("Бумага А4", got["items"][0]["product_name"]);

  // Saving the form again keeps the file and replaces the lines.
  got["number"] = "77-А";
  // The object read back is sent whole, file_path included. The kept path is accepted here because
  // it already belongs to this invoice, while the same path is refused for a new one below. The
  // empty array removes the stored line.
  got["items"] = Json::array();
  ASSERT_EQ(true, fx.call("update_supplier_invoice", Json::array({got}))["success"]);
  got = fx.call("get_supplier_invoice", Json::array({id}));
  EXPECT_EQ("77-А", got["number"]);
  EXPECT_EQ(kept, got["file_path"]);
  EXPECT_TRUE(got["items"].empty());

  // A path the program did not hand out reads nothing.
  const fs::path outside = fx.dir / "secret.txt";
  // The file has to exist, or it would be refused simply for not being found.
  testing::write_file(outside, "не для страницы");
  // The second path begins with the temp folder and then climbs out of it through "..", so
  // comparing the start of the text would let it through; it has to be resolved first. The fourth
  // lies in the right folder but does not exist.
  struct {
    std::string path;
  } refused[] = {{outside.string()},
                 {(app_dir() / "temp" / ".." / ".." / "secret.txt").string()},
                 {"/etc/passwd"},
                 {(app_dir() / "temp" / "нет.pdf").string()},
                 // Another invoice's kept file: deleting either would take it
                 // from both.
                 {kept}};
  for (const auto& c : refused) {
    const Json bad = create(Json{
        {"number", "78"}, {"date", "2026-01-15"}, {"total_amount", 10}, {"file_path", c.path}});
    EXPECT_EQ(false, bad["success"]) << c.path;
    // The reason is not told apart: a path in the wrong place and a missing file get the same
    // words.
    EXPECT_NE(std::string::npos, bad.value("error", "").find("Файл счёта не найден")) << c.path;
  }
  // The one row is the invoice saved first, so no refused attempt left a record behind.
  EXPECT_EQ(1, testing::count_rows(*fx.db, "supplier_invoices"));

  // Deleting the invoice removes its kept file and leaves its payments,
  // unmatched.
  pay(id, 100);
  ASSERT_EQ(true, fx.call("delete_supplier_invoice", Json::array({id}))["success"]);
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_EQ(1, testing::count_rows(*fx.db, "payments"));
  // The second delete finds nothing and answers false; reading the deleted invoice gives null.
  EXPECT_EQ(false, fx.call("delete_supplier_invoice", Json::array({id}))["success"]);
  EXPECT_TRUE(fx.call("get_supplier_invoice", Json::array({id})).is_null());
}

TEST_F(PayablesApi, RefusesInvoicesThatCannotBeStored) {
  // Each row breaks one rule and pins the exact text shown to the user. VAT of 11 on a total of 10
  // is the nearest whole amount over the limit. Rows without a company get the fixture's supplier
  // from create, so the last one alone fails on the supplier.
  struct {
    Json data;
    const char* error;
  } cases[] = {
      {Json{{"number", ""}, {"total_amount", 10}}, "Укажите номер счёта поставщика"},
      {Json{{"number", "1"}, {"total_amount", 0}},
       "Сумма счёта поставщика должна быть больше нуля"},
      {Json{{"number", "1"}, {"total_amount", 10}, {"vat_amount", 11}},
       "НДС не может быть отрицательным или больше суммы счёта"},
      {Json{{"number", "1"}, {"total_amount", 10}, {"company_id", 9999}},
       "Выберите поставщика из справочника"},
  };
  for (const auto& c : cases) {
    const Json r = create(c.data);
    EXPECT_EQ(false, r["success"]) << c.data.dump();
    EXPECT_EQ(c.error, r.value("error", "")) << c.data.dump();
  }
  EXPECT_EQ(0, testing::count_rows(*fx.db, "supplier_invoices"));
}

// ---- Payment orders ---------------------------------------------------------

std::map<std::string, std::string> fields_of(
    const std::vector<std::pair<std::string, std::string>>& kv) {
  std::map<std::string, std::string> out;
  // A repeated key keeps its last value, and the order of the fields is lost, so comparing such
  // maps does not pin the order of lines in the file.
  for (const auto& [k, v] : kv) out[k] = v;
  return out;
}

// The file goes to the bank client; our own statement reader must read it
// back field by field, and importing it as a statement pays the invoices.
TEST_F(PayablesApi, PaymentOrdersReadBackAndPayTheInvoices) {
  const int64_t with_vat = bill("А-15", 12000, "2026-01-12", "", 2000);
  const int64_t without_vat = bill("Б/7", 500.5, "2026-01-13");
  // Partly paid on purpose: 400 of 1000 leaves 600 to order.
  const int64_t part = bill("В-1", 1000, "2026-01-14", "", 200);
  pay(part, 400);
  // The outer array is the argument list and the inner one the single argument, the ids. The
  // documents are expected in the same order as these ids.
  const Json r =
      fx.call("export_payment_orders", Json::array({Json::array({with_vat, without_vat, part})}));
  ASSERT_EQ(true, r["success"]) << r.dump();
  EXPECT_EQ("1c_to_kl.txt", r["filename"]);
  // The file travels as base64 because its bytes are cp1251, and JSON strings must be valid UTF-8.
  const std::string bytes = decode_base64_lenient(r["data"].get<std::string>());
  EXPECT_FALSE(is_valid_utf8(bytes)) << "a cp1251 file";
  EXPECT_NE(std::string::npos, bytes.find("\xCF\xEB\xE0\xF2\xE5\xE6\xED\xEE\xE5"));  // «Платежное»
  const BankStatement st = read_bank_statement(bytes);
  EXPECT_EQ("Windows", st.encoding);
  const auto header = fields_of(st.header);
  EXPECT_EQ("1.03", header.at("ВерсияФормата"));
  EXPECT_EQ("Windows", header.at("Кодировка"));
  EXPECT_EQ(kOwnAccount, header.at("РасчСчет"));
  EXPECT_EQ("Платежное поручение", header.at("Документ"));
  ASSERT_EQ(3u, st.documents.size());
  // An order carries the day of the export, not the date of its invoice, which appears in the
  // purpose text.
  const std::string today = dotted(day_from_today(0));
  // The VAT of the third order is scaled to the remainder: 200 * 600 / 1000 = 120.00. An invoice
  // with VAT of 0 gets the words «без НДС» instead of a zero amount.
  struct {
    int64_t id;
    const char* amount;
    const char* purpose;
  } expected[] = {
      {with_vat, "12000.00", "Оплата по счету № А-15 от 12.01.2026, в т.ч. НДС 2000.00 руб."},
      {without_vat, "500.50", "Оплата по счету № Б/7 от 13.01.2026, без НДС"},
      // The remainder after a part paid, with its share of the VAT.
      {part, "600.00", "Оплата по счету № В-1 от 14.01.2026, в т.ч. НДС 120.00 руб."},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].purpose);
    const BankDocument& d = st.documents[i];
    EXPECT_EQ("Платежное поручение", d.kind);
    const auto f = fields_of(d.fields);
    // The full set of fields is compared, so an extra one fails as surely as a missing one, and
    // the empty ones must still be written. The order's number is the id of the invoice, not the
    // supplier's number. The name appears twice, once with the INN in front and once bare.
    const std::map<std::string, std::string> want = {
        {"Номер", std::to_string(expected[i].id)},
        {"Дата", today},
        {"Сумма", expected[i].amount},
        {"ПлательщикСчет", kOwnAccount},
        {"Плательщик", "ИНН 7707083893 ООО «Наша фирма»"},
        {"ПлательщикИНН", "7707083893"},
        {"Плательщик1", "ООО «Наша фирма»"},
        {"ПлательщикРасчСчет", kOwnAccount},
        {"ПлательщикБанк1", "АО «ТБанк»"},
        {"ПлательщикБанк2", ""},
        {"ПлательщикБИК", kOwnBik},
        {"ПлательщикКорсчет", "30101810145250000974"},
        {"ПлательщикКПП", "770701001"},
        {"ПолучательСчет", kSupplierAccount},
        {"Получатель", "ИНН 7736207543 ООО «Поставщик»"},
        {"ПолучательИНН", "7736207543"},
        {"Получатель1", "ООО «Поставщик»"},
        {"ПолучательРасчСчет", kSupplierAccount},
        {"ПолучательБанк1", "ПАО Сбербанк"},
        {"ПолучательБанк2", ""},
        {"ПолучательБИК", kSupplierBik},
        {"ПолучательКорсчет", "30101810400000000225"},
        {"ПолучательКПП", "773601001"},
        {"ВидПлатежа", ""},
        {"ВидОплаты", "01"},
        {"Код", "0"},
        {"Очередность", "5"},
        {"НазначениеПлатежа", expected[i].purpose},
    };
    EXPECT_EQ(want, f);
    // The same values again, now through the members the reader fills from the raw fields.
    EXPECT_EQ(expected[i].purpose, d.purpose);
    EXPECT_EQ("ООО «Поставщик»", d.payee_name);
    EXPECT_EQ(kOwnAccount, d.payer_account);
  }

  // The bank's statement lists the same documents as paid out: importing
  // it ties each to its invoice, which turns paid.
  const fs::path path = fx.dir / "statement.txt";
  // The exported bytes are reused unchanged as a bank statement, which works because both
  // directions share one format.
  testing::write_file(path, bytes);
  const Json imported = fx.call("import_bank_statement", Json::array({path.string()}));
  ASSERT_EQ(true, imported["success"]) << imported.dump();
  // Our account is the payer in these documents, so they count as money out and none as money in.
  EXPECT_EQ(0, imported["incoming"]);
  EXPECT_EQ(3, imported["outgoing"]);
  ASSERT_EQ(3u, imported["outgoing_matched"].size());
  // The third invoice reaches its total from two sources, 400 entered by hand and 600 from the
  // statement.
  for (int64_t id : {with_vat, without_vat, part}) EXPECT_EQ("paid", payable(id)["payment_status"]);
  // An invoice paid in full has nothing left to order.
  const Json again = fx.call("export_payment_orders", Json::array({Json::array({with_vat})}));
  EXPECT_EQ(false, again["success"]);
  EXPECT_EQ("Счёт № А-15 поставщика «ООО «Поставщик»» уже оплачен", again.value("error", ""));
}

// A bank refuses a wrong account or BIK only after the order is signed and
// sent: the export says it first, naming the field and whose it is.
TEST_F(PayablesApi, RefusesOrdersWithMissingOrWrongRequisites) {
  // The number in each expected text comes from the counter below, so the order of the rows
  // matters. In the fourth row the last digit is raised by one, which turns the key sum from 220
  // into 221. The account in the last row is valid at our own bank and fails only because it is
  // paired with the supplier's BIK.
  struct {
    const char* name;
    std::string account, bik;
    const char* error;
  } cases[] = {
      {"ООО «Без БИК»", kSupplierAccount, "",
       "Поставщик «ООО «Без БИК»» (счёт № 1): не указан БИК банка"},
      {"ООО «Короткий БИК»", kSupplierAccount, "04452522",
       "Поставщик «ООО «Короткий БИК»» (счёт № 2): БИК банка — БИК должен состоять из 9 цифр"},
      {"ООО «Без счёта»", "", kSupplierBik,
       "Поставщик «ООО «Без счёта»» (счёт № 3): не указан расчётный счёт"},
      {"ООО «Чужой ключ»", "40702810938000012346", kSupplierBik,
       "Поставщик «ООО «Чужой ключ»» (счёт № 4): расчётный счёт — Расчётный счёт не "
       "соответствует БИК: неверный контрольный ключ"},
      {"ООО «Счёт другого банка»", kOwnAccount, kSupplierBik,
       "Поставщик «ООО «Счёт другого банка»» (счёт № 5): расчётный счёт — Расчётный счёт не "
       "соответствует БИК: неверный контрольный ключ"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const int64_t company = supplier(c.name, "7736207543", c.account, c.bik);
    const int64_t id = bill(std::to_string(++n), 100, "2026-01-12", "", 0, company);
    // A faultless invoice goes first in the list, to show that one bad supplier refuses the whole
    // export: the answer has no data, not even for the good one.
    const int64_t good = bill("хороший", 100, "2026-01-12");
    const Json r = fx.call("export_payment_orders", Json::array({Json::array({good, id})}));
    EXPECT_EQ(false, r["success"]) << c.name;
    EXPECT_EQ(c.error, r.value("error", "")) << c.name;
    EXPECT_FALSE(r.contains("data"));
  }
  // Our own requisites, from the settings, the same way.
  own_account("40702810800000001235");
  const Json own =
      fx.call("export_payment_orders", Json::array({Json::array({bill("9", 100, "2026-01-12")})}));
  EXPECT_EQ(
      "В настройках вашей организации: расчётный счёт — Расчётный счёт не соответствует "
      "БИК: неверный контрольный ключ",
      own.value("error", ""));
  // An empty list and null are treated alike, as nothing chosen, while an id with no invoice gets
  // its own text.
  struct {
    Json ids;
    const char* error;
  } lists[] = {{Json::array(), "Выберите счета поставщиков для платёжных поручений"},
               {nullptr, "Выберите счета поставщиков для платёжных поручений"},
               {Json::array({9999}), "Входящий счёт не найден: возможно, его удалили"}};
  // Puts the valid account back, so that the wrong one stored above can't be the reason for a
  // refusal here.
  own_account(kOwnAccount);
  for (const auto& c : lists) {
    const Json r = fx.call("export_payment_orders", Json::array({c.ids}));
    EXPECT_EQ(c.error, r.value("error", "")) << c.ids.dump();
  }
}

// ---- Payments out in a statement --------------------------------------------

TEST_F(PayablesApi, MatchesPaymentsOutToSupplierInvoices) {
  // Shares account and BIK with the fixture's supplier, so the INN is what tells the two payees
  // apart.
  const int64_t other = supplier("ИП Сидоров", "500100732259", kSupplierAccount, kSupplierBik);
  const int64_t a15 = bill("А-15", 1000, "2026-01-05");
  const int64_t sch = bill("СЧ-2026-0042", 2500, "2026-01-06");
  const int64_t lone = bill("310", 777.77, "2026-01-07", "", 0, other);
  // Two open invoices of one payee for the same amount: a payment of 300 that names no number fits
  // both, so it must be tied to neither.
  const int64_t twin_a = bill("401", 300, "2026-01-08", "", 0, other);
  const int64_t twin_b = bill("402", 300, "2026-01-08", "", 0, other);
  // Its number also occurs inside «А-15» and «2015», and its 50 differs from the 49.00 of the
  // fifth document, so neither number nor amount may match it.
  const int64_t ours_too = bill("15", 50, "2026-01-09");
  // The payer defaults to our own account, which makes a row a payment out; a row that names
  // another payer is money in.
  struct Doc {
    std::string number, payee_inn, amount, purpose, payer = kOwnAccount;
  };
  const std::vector<Doc> docs = {
      // The number as payers write it, case and «№» aside.
      {"1", "7736207543", "1000.00",
       "Оплата по счёту №А-15 от 05.01.2026 за бумагу, в т.ч. НДС 166.67"},
      {"2", "7736207543", "2500.00",
       "ОПЛАТА ПО СЧ. № сч-2026-0042 ОТ 06.01.2026 Сумма 2500-00 Без налога (НДС)"},
      // No number: the one open invoice of the payee with this remainder.
      {"3", "500100732259", "777.77", "Оплата за услуги по договору 12/2025, без НДС"},
      // Two open invoices of the payee owe 300: not clear.
      {"4", "500100732259", "300.00", "Оплата за товар"},
      // «15» is not a whole token of «А-15» nor of «2015».
      {"5", "7736207543", "49.00", "Оплата по договору от 2015 года"},
      // Money received into our account is not a payment out.
      {"6", "7707083893", "10.00", "Оплата по счету А-15", "40702810938000012345"},
  };
  std::string text = "1CClientBankExchange\nВерсияФормата=1.03\nКодировка=Windows\n";
  for (const Doc& d : docs) {
    // Decides which side our account is on: for money in, ours becomes the payee's account instead
    // of the payer's. The payee's name carries the row's number, so an unmatched entry in the
    // answer can be traced to its row.
    const bool in = d.payer != kOwnAccount;
    text += "СекцияДокумент=Платежное поручение\nНомер=" + d.number +
            "\nДата=15.01.2026\nСумма=" + d.amount + "\nПлательщикСчет=" + d.payer +
            "\nПлательщикИНН=" + (in ? d.payee_inn : "7707083893") +
            "\nПолучательСчет=" + (in ? kOwnAccount : kSupplierAccount) +
            "\nПолучательИНН=" + (in ? "7707083893" : d.payee_inn) + "\nПолучатель1=Получатель " +
            d.number + "\nНазначениеПлатежа=" + d.purpose + "\nКонецДокумента\n";
  }
  text += "КонецФайла\n";
  const fs::path path = fx.dir / "out.txt";
  testing::write_file(path, text);
  const Json r = fx.call("import_bank_statement", Json::array({path.string()}));
  ASSERT_EQ(true, r["success"]) << r.dump();
  // Five rows have our account as payer and the sixth has it as payee.
  EXPECT_EQ(1, r["incoming"]);
  EXPECT_EQ(5, r["outgoing"]);
  std::map<std::string, int64_t> matched;
  // Keyed by invoice number, so the comparison does not depend on the order of the answer.
  for (const Json& m : r["outgoing_matched"])
    matched[m["invoice_number"]] = m["supplier_invoice_id"];
  EXPECT_EQ((std::map<std::string, int64_t>{{"А-15", a15}, {"СЧ-2026-0042", sch}, {"310", lone}}),
            matched);
  // Left over are the fourth row, which fits two invoices, and the fifth, which fits none, listed
  // in the order of the file.
  ASSERT_EQ(2u, r["outgoing_unmatched"].size());
  EXPECT_EQ("Получатель 4", r["outgoing_unmatched"][0]["payee_name"]);
  EXPECT_EQ("Оплата по договору от 2015 года", r["outgoing_unmatched"][1]["purpose"]);
  for (int64_t id : {a15, sch, lone}) EXPECT_EQ("paid", payable(id)["payment_status"]) << id;
  // Neither twin was picked at random, and the invoice numbered 15 was not taken for the one in
  // «А-15».
  for (int64_t id : {twin_a, twin_b, ours_too})
    EXPECT_EQ("unpaid", payable(id)["payment_status"]) << id;
  // Money received goes its old way: among our unmatched payments.
  EXPECT_EQ(1u, r["unmatched"].size());
  EXPECT_EQ(1u, fx.call("get_unmatched_payments").size());

  // Three matched payments out and the one received; the two unmatched payments out are reported
  // but not stored.
  EXPECT_EQ(4, testing::count_rows(*fx.db, "payments"));

  // Importing again stores nothing twice; a payment out that paid nothing
  // was not stored, so once its invoice is entered it finds it.
  const int64_t entered = bill("Д-9", 49, "2026-01-09");
  const Json second = fx.call("import_bank_statement", Json::array({path.string()}));
  ASSERT_EQ(true, second["success"]);
  // The six documents split into 1 stored receipt and 3 stored payments out that are skipped, 1
  // new match, and the fourth row, which is still unclear.
  EXPECT_EQ(1, second["skipped_duplicates"]);
  EXPECT_EQ(3, second["outgoing_skipped_duplicates"]);
  ASSERT_EQ(1u, second["outgoing_matched"].size());
  EXPECT_EQ(entered, second["outgoing_matched"][0]["supplier_invoice_id"]);
  EXPECT_EQ(1u, second["outgoing_unmatched"].size());
  // The 4 payments from the first import plus the one that has now found its invoice.
  EXPECT_EQ(5, testing::count_rows(*fx.db, "payments"));
}

}  // namespace
}  // namespace quillory
