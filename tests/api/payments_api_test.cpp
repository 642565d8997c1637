// Payments and what they make of invoices, through the real bridge and a
// database file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;

// Today plus `days` (negative: the past), YYYY-MM-DD in local time, as the
// program counts overdue days.
std::string day_from_today(int days) {
  const std::time_t t = std::time(nullptr) + std::time_t(days) * 86400;
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

class PaymentsApi : public ::testing::Test {
 protected:
  PaymentsApi() {
    company_id = testing::add_company(*fx.db, "ООО «Ромашка»");
    other_company_id = testing::add_company(*fx.db, "ИП Петров");
  }

  int64_t invoice(const std::string& number, double total, const std::string& date,
                  const std::string& due_date = "", int64_t company = 0) {
    const Json r =
        fx.call("create_invoice", Json::array({Json{{"company_id", company ? company : company_id},
                                                    {"number", number},
                                                    {"date", date},
                                                    {"due_date", due_date},
                                                    {"total_amount", total},
                                                    {"total_with_vat", total}}}));
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  int64_t pay(int64_t invoice_id, double amount, const std::string& date = "2026-01-10") {
    Json data{{"amount", amount}, {"date", date}, {"payer_name", "ООО «Ромашка»"}};
    if (invoice_id) data["invoice_id"] = invoice_id;
    const Json r = fx.call("add_payment", Json::array({data}));
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  Json receivable(int64_t invoice_id, const Json& filter = nullptr) {
    for (const Json& r : fx.call("get_receivables", Json::array({filter})))
      if (r["id"] == invoice_id) return r;
    return nullptr;
  }

  BridgeFixture fx;
  int64_t company_id = 0;
  int64_t other_company_id = 0;
};

// The status, paid amount and overdue days of invoices in every state; sums
// made of amounts that floating point cannot hold exactly must still come
// out "paid".
TEST_F(PaymentsApi, InvoiceStateFollowsItsPaymentsAndDueDate) {
  struct {
    const char* name;
    double total;
    std::vector<double> payments;
    int issued;  // days from today
    int due;     // days from today; 1000: no due date of its own
    const char* status;
    int64_t overdue_days;
    double paid;
  } cases[] = {
      {"не оплачен, срок не вышел", 1000, {}, -1, 3, "unpaid", 0, 0},
      {"не оплачен, просрочен", 1000, {}, -20, -10, "unpaid", 10, 0},
      {"частично, просрочен", 1000, {400, 100.5}, -10, -3, "partly_paid", 3, 500.5},
      {"частично, срок сегодня", 1000, {999.99}, -5, 0, "partly_paid", 0, 999.99},
      {"оплачен копейками", 0.3, {0.1, 0.2}, -30, -20, "paid", 0, 0.3},
      {"оплачен двумя долями", 1234.56, {1000.01, 234.55}, -30, -20, "paid", 0, 1234.56},
      {"переплата", 1000, {600, 600}, -30, -20, "overpaid", 0, 1200},
      // Without its own due date: the invoice date plus invoice_due_days (5).
      {"срок по настройкам", 700, {}, -8, 1000, "unpaid", 3, 0},
      {"срок по настройкам не вышел", 700, {}, -5, 1000, "unpaid", 0, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = invoice("СЧ-" + std::to_string(++n), c.total, day_from_today(c.issued),
                               c.due == 1000 ? "" : day_from_today(c.due));
    for (double amount : c.payments) pay(id, amount);
    const Json r = receivable(id);
    ASSERT_TRUE(r.is_object());
    EXPECT_EQ(c.status, r["payment_status"]);
    EXPECT_EQ(c.overdue_days, r["overdue_days"]);
    EXPECT_DOUBLE_EQ(c.paid, r["paid_amount"].get<double>());
    EXPECT_FALSE(r.contains("items"));
  }
  // The filter keeps exactly the invoices of one state.
  const auto numbers = [&](const Json& filter) {
    std::vector<std::string> out;
    for (const Json& r : fx.call("get_receivables", Json::array({filter})))
      out.push_back(r["number"].get<std::string>());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ((std::vector<std::string>{"СЧ-2", "СЧ-3", "СЧ-8"}),
            numbers(Json{{"status", "overdue"}}));
  EXPECT_EQ((std::vector<std::string>{"СЧ-5", "СЧ-6"}), numbers(Json{{"status", "paid"}}));
  EXPECT_EQ((std::vector<std::string>{"СЧ-7"}), numbers(Json{{"status", "overpaid"}}));
  EXPECT_EQ(9u, numbers(nullptr).size());
  EXPECT_TRUE(numbers(Json{{"company_id", other_company_id}}).empty());
  // A status the program does not know answers an empty list, not everything.
  EXPECT_TRUE(numbers(Json{{"status", "оплачен"}}).empty());
}

// An invoice is owed exactly what it prints: totals on a half kopeck that
// binary floating point keeps a hair below the half (1.005 is stored as
// 1.00499999…, and 1.005 × 100 is 100.49999…) round up on the invoice, so
// the payment of the printed sum pays it, and a kopeck less does not.
TEST_F(PaymentsApi, OwedAsPrintedWhenTheTotalEndsInAHalfKopeck) {
  struct {
    double total;
    double printed;  // what the invoice says in figures and words
  } cases[] = {{1.005, 1.01}, {0.145, 0.15}, {2.135, 2.14}, {0.575, 0.58}, {1.115, 1.12}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    const int64_t exact = invoice("П-" + std::to_string(++n), c.total, day_from_today(-1));
    pay(exact, c.printed);
    EXPECT_EQ("paid", receivable(exact)["payment_status"]);
    const int64_t short_by_one = invoice("П-" + std::to_string(++n), c.total, day_from_today(-1));
    pay(short_by_one, c.printed - 0.01);
    EXPECT_EQ("partly_paid", receivable(short_by_one)["payment_status"]);
  }
}

TEST_F(PaymentsApi, ReceivablesAreNewestFirst) {
  const int64_t older = invoice("СЧ-1", 100, "2026-01-05");
  const int64_t newer = invoice("СЧ-2", 100, "2026-02-05");
  const int64_t other = invoice("СЧ-3", 100, "2026-01-20", "", other_company_id);
  const Json all = fx.call("get_receivables", Json::array({nullptr}));
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(newer, all[0]["id"]);
  EXPECT_EQ(other, all[1]["id"]);
  EXPECT_EQ(older, all[2]["id"]);
  const Json mine = fx.call("get_receivables", Json::array({Json{{"company_id", company_id}}}));
  ASSERT_EQ(2u, mine.size());
  EXPECT_EQ(newer, mine[0]["id"]);
}

TEST_F(PaymentsApi, PaymentsAreListedMatchedAndUnmatched) {
  const int64_t first = invoice("СЧ-1", 1000, "2026-01-05");
  const int64_t second = invoice("СЧ-2", 1000, "2026-01-06");
  const int64_t late = pay(first, 300, "2026-01-20");
  const int64_t early = pay(first, 200, "2026-01-10");
  const int64_t loose = pay(0, 50, "2026-01-11");

  Json listed = fx.call("get_invoice_payments", Json::array({first}));
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ(early, listed[0]["id"]);  // oldest first
  EXPECT_EQ(late, listed[1]["id"]);
  EXPECT_EQ("manual", listed[0]["source"]);
  EXPECT_TRUE(listed[0]["import_key"].is_null());

  Json unmatched = fx.call("get_unmatched_payments");
  ASSERT_EQ(1u, unmatched.size());
  EXPECT_EQ(loose, unmatched[0]["id"]);

  // Matched to the second invoice, then untied again.
  EXPECT_EQ(true, fx.call("match_payment", Json::array({loose, second}))["success"]);
  EXPECT_TRUE(fx.call("get_unmatched_payments").empty());
  EXPECT_DOUBLE_EQ(50, receivable(second)["paid_amount"].get<double>());
  EXPECT_EQ(true, fx.call("match_payment", Json::array({late, nullptr}))["success"]);
  EXPECT_EQ(late, fx.call("get_unmatched_payments")[0]["id"]);
  EXPECT_DOUBLE_EQ(200, receivable(first)["paid_amount"].get<double>());

  // Neither a missing invoice nor a missing payment is matched.
  EXPECT_EQ(false, fx.call("match_payment", Json::array({early, 9999}))["success"]);
  EXPECT_EQ(false, fx.call("match_payment", Json::array({9999, first}))["success"]);
  EXPECT_EQ(first, fx.call("get_invoice_payments", Json::array({first}))[0]["invoice_id"]);

  EXPECT_EQ(true, fx.call("delete_payment", Json::array({early}))["success"]);
  EXPECT_EQ(false, fx.call("delete_payment", Json::array({early}))["success"]);
  EXPECT_EQ("unpaid", receivable(first)["payment_status"]);
}

// Money received does not vanish with a document: the invoice goes, its
// payments stay, unmatched.
TEST_F(PaymentsApi, DeletingAnInvoiceLeavesItsPaymentsUnmatched) {
  const int64_t id = invoice("СЧ-1", 1000, "2026-01-05");
  const int64_t p1 = pay(id, 400);
  const int64_t p2 = pay(id, 600);
  ASSERT_EQ(true, fx.call("delete_invoice", Json::array({id}))["success"]);
  const Json unmatched = fx.call("get_unmatched_payments");
  ASSERT_EQ(2u, unmatched.size());
  std::vector<int64_t> ids{unmatched[0]["id"].get<int64_t>(), unmatched[1]["id"].get<int64_t>()};
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ((std::vector<int64_t>{p1, p2}), ids);
  // The same when the counterparty goes with all its invoices.
  const int64_t other = invoice("СЧ-2", 500, "2026-01-05", "", other_company_id);
  pay(other, 500);
  ASSERT_EQ(true, fx.call("delete_company", Json::array({other_company_id}))["success"]);
  EXPECT_EQ(3u, fx.call("get_unmatched_payments").size());
}

TEST_F(PaymentsApi, RefusesPaymentsThatCannotBeStored) {
  const int64_t id = invoice("СЧ-1", 1000, "2026-01-05");
  struct {
    Json data;
    const char* error;
  } cases[] = {
      {Json{{"amount", 0}, {"invoice_id", id}}, "Сумма оплаты должна быть больше нуля"},
      {Json{{"amount", -5}}, "Сумма оплаты должна быть больше нуля"},
      {Json{{"amount", 0.004}}, "Сумма оплаты должна быть больше нуля"},
      {Json{{"amount", 10}, {"invoice_id", 9999}}, "Счёт не найден"},
  };
  for (const auto& c : cases) {
    const Json r = fx.call("add_payment", Json::array({c.data}));
    EXPECT_EQ(false, r["success"]) << c.data.dump();
    EXPECT_EQ(c.error, r.value("error", "")) << c.data.dump();
  }
  EXPECT_EQ(0, testing::count_rows(*fx.db, "payments"));
  // A payment from the page is always a manual one, whatever it says.
  const Json r = fx.call(
      "add_payment",
      Json::array(
          {Json{{"amount", 10}, {"source", "bank"}, {"import_key", "x"}, {"invoice_id", id}}}));
  ASSERT_EQ(true, r["success"]);
  const Json stored = fx.call("get_invoice_payments", Json::array({id}))[0];
  EXPECT_EQ("manual", stored["source"]);
  EXPECT_TRUE(stored["import_key"].is_null());
  EXPECT_FALSE(stored["date"].get<std::string>().empty());
}

TEST_F(PaymentsApi, RecentPaymentsCarryTheirInvoiceNumber) {
  const int64_t id = invoice("СЧ-7", 1000, day_from_today(-3));
  pay(id, 100, day_from_today(-1));
  pay(0, 50, day_from_today(0));
  pay(id, 70, day_from_today(-30));
  const Json recent = fx.call("get_recent_payments", Json::array({7}));
  ASSERT_EQ(2u, recent.size());
  EXPECT_EQ("", recent[0]["invoice_number"]);
  EXPECT_EQ("СЧ-7", recent[1]["invoice_number"]);
}

// ---- Bank statements --------------------------------------------------------

std::string fixture(const std::string& name) {
  return (std::filesystem::path(QUILLORY_TESTDATA_DIR) / name).string();
}

constexpr const char* kOwnAccount = "40702810900000000001";

struct StatementDoc {
  std::string number, payer_inn, amount, purpose;
  std::string payee = kOwnAccount;
};

// A statement in UTF-8 as some banks write it, one document per entry.
std::string statement_text(const std::vector<StatementDoc>& docs) {
  std::string text = "1CClientBankExchange\nВерсияФормата=1.03\nКодировка=Windows\n";
  for (const auto& d : docs)
    text += "СекцияДокумент=Платежное поручение\nНомер=" + d.number +
            "\nДата=12.01.2026\nСумма=" + d.amount + "\nПлательщикСчет=4070281050000000" +
            d.number + "\nПлательщик1=Плательщик " + d.number + "\nПлательщикИНН=" + d.payer_inn +
            "\nПолучательСчет=" + d.payee + "\nНазначениеПлатежа=" + d.purpose +
            "\nКонецДокумента\n";
  return text + "КонецФайла\n";
}

class StatementImport : public PaymentsApi {
 protected:
  StatementImport() {
    EXPECT_EQ(true,
              fx.call("save_settings",
                      Json::array({Json{{"bank_settlement_account", kOwnAccount}}}))["success"]);
  }

  int64_t invoice_for(const std::string& number, double total, const std::string& inn) {
    const int64_t id = invoice(number, total, "2026-01-09");
    testing::exec_sql(
        *fx.db, "UPDATE invoices SET buyer_inn = '" + inn + "' WHERE id = " + std::to_string(id));
    return id;
  }

  Json import_file(const std::string& path) {
    return fx.call("import_bank_statement", Json::array({path}));
  }

  Json import_text(const std::string& text) {
    const auto path = fx.dir / ("statement" + std::to_string(++files_) + ".txt");
    testing::write_file(path, text);
    return import_file(path.string());
  }

  int files_ = 0;
};

TEST_F(StatementImport, StoresIncomingPaymentsOnceAndMatchesThem) {
  const int64_t by_number = invoice_for("СЧ-2026-001", 1500.50, "7701234567");
  const int64_t by_amount = invoice_for("СЧ-2026-002", 4000, "500100732259");
  const Json r = import_file(fixture("bank/statement_cp1251.txt"));
  ASSERT_EQ(true, r["success"]) << r.dump();
  EXPECT_EQ(4, r["documents"]);
  EXPECT_EQ(3, r["incoming"]);  // the fourth is our own payment out
  EXPECT_EQ(0, r["skipped_duplicates"]);
  ASSERT_EQ(2u, r["matched"].size());
  EXPECT_EQ(by_number, r["matched"][0]["invoice_id"]);
  EXPECT_EQ("СЧ-2026-001", r["matched"][0]["invoice_number"]);
  EXPECT_DOUBLE_EQ(1500.5, r["matched"][0]["amount"].get<double>());
  EXPECT_EQ(by_amount, r["matched"][1]["invoice_id"]);
  ASSERT_EQ(1u, r["unmatched"].size());
  EXPECT_EQ("ООО \"Неизвестный\"", r["unmatched"][0]["payer_name"]);
  EXPECT_EQ("7702000001", r["unmatched"][0]["payer_inn"]);
  EXPECT_EQ("Возврат займа", r["unmatched"][0]["purpose"]);
  EXPECT_EQ("paid", receivable(by_number)["payment_status"]);
  EXPECT_EQ("paid", receivable(by_amount)["payment_status"]);
  const Json stored = fx.call("get_invoice_payments", Json::array({by_number}))[0];
  EXPECT_EQ("bank", stored["source"]);
  EXPECT_EQ("2026-01-11", stored["date"]);  // the day it arrived
  EXPECT_EQ("101", stored["document_number"]);
  EXPECT_EQ("40702810500000000111", stored["payer_account"]);

  // The same documents again, in any encoding: nothing new is stored.
  for (const char* again :
       {"bank/statement_cp1251.txt", "bank/statement_dos.txt", "bank/statement_utf8_bom.txt"}) {
    const Json second = import_file(fixture(again));
    ASSERT_EQ(true, second["success"]) << second.dump();
    EXPECT_EQ(3, second["skipped_duplicates"]) << again;
    EXPECT_TRUE(second["matched"].empty()) << again;
    EXPECT_TRUE(second["unmatched"].empty()) << again;
  }
  EXPECT_EQ(3, testing::count_rows(*fx.db, "payments"));
}

TEST_F(StatementImport, MatchesOnlyWhatIsClear) {
  const int64_t other_inn = invoice_for("СЧ-10", 100, "7700000010");
  const int64_t twin_a = invoice_for("СЧ-11", 500, "7700000011");
  const int64_t twin_b = invoice_for("СЧ-12", 500, "7700000011");
  const int64_t named_a = invoice_for("СЧ-13", 300, "7700000013");
  const int64_t named_b = invoice_for("СЧ-14", 300, "7700000013");
  const int64_t partly = invoice_for("СЧ-15", 1000, "7700000015");
  pay(partly, 400);
  const int64_t small = invoice_for("СЧ-16", 100, "7700000016");
  const int64_t no_inn = invoice_for("СЧ-17", 250, "");

  const Json r = import_text(statement_text({
      // The number is there but the payer is someone else.
      {"1", "7799999999", "100", "Оплата по счету СЧ-10"},
      // Two open invoices of this payer owe 500: which one is not clear.
      {"2", "7700000011", "500", "Оплата за товар"},
      // Two invoices named in one purpose.
      {"3", "7700000013", "600", "Оплата по счетам СЧ-13, СЧ-14"},
      // The remainder after a part paid by hand.
      {"4", "7700000015", "600", "Доплата"},
      // More than owed: matched, and the invoice shows the overpayment.
      {"5", "7700000016", "150", "Оплата по сч. 16"},
      // The invoice has no buyer INN: the number alone decides.
      {"6", "7700000017", "250", "Оплата по счету № СЧ-17"},
  }));
  ASSERT_EQ(true, r["success"]) << r.dump();
  std::map<std::string, int64_t> matched;
  for (const Json& m : r["matched"]) matched[m["invoice_number"]] = m["invoice_id"];
  EXPECT_EQ(
      (std::map<std::string, int64_t>{{"СЧ-15", partly}, {"СЧ-16", small}, {"СЧ-17", no_inn}}),
      matched);
  EXPECT_EQ(3u, r["unmatched"].size());
  for (int64_t id : {other_inn, twin_a, twin_b, named_a, named_b})
    EXPECT_EQ("unpaid", receivable(id)["payment_status"]) << id;
  EXPECT_EQ("paid", receivable(partly)["payment_status"]);
  EXPECT_EQ("overpaid", receivable(small)["payment_status"]);
  EXPECT_EQ("paid", receivable(no_inn)["payment_status"]);
  EXPECT_EQ(3u, fx.call("get_unmatched_payments").size());
}

// One payment matched per invoice remainder within one file: after the
// first payment closes the invoice, the second of the same amount has no
// open invoice left to take it.
TEST_F(StatementImport, AFileCountsItsOwnEarlierPayments) {
  const int64_t id = invoice_for("СЧ-20", 700, "7700000020");
  const Json r = import_text(
      statement_text({{"1", "7700000020", "700", "Оплата"}, {"2", "7700000020", "700", "Оплата"}}));
  ASSERT_EQ(true, r["success"]) << r.dump();
  ASSERT_EQ(1u, r["matched"].size());
  EXPECT_EQ(id, r["matched"][0]["invoice_id"]);
  EXPECT_EQ(1u, r["unmatched"].size());
}

TEST_F(StatementImport, RefusesAWholeFileThatFailsHalfWay) {
  invoice_for("СЧ-30", 100, "7700000030");
  std::string text = statement_text({{"1", "7700000030", "100", "Оплата по счету СЧ-30"},
                                     {"2", "7700000031", "5", "Оплата"},
                                     {"3", "7700000032", "1,2,3", "Оплата"}});
  const Json r = import_text(text);
  EXPECT_EQ(false, r["success"]);
  EXPECT_EQ(
      "Файл не похож на выписку банка в формате 1С: строка 27 «Сумма=1,2,3» — сумма не читается",
      r.value("error", ""));
  EXPECT_EQ(0, testing::count_rows(*fx.db, "payments"));

  const Json pdf = import_text("%PDF-1.4\n%âãÏÓ\n");
  EXPECT_EQ(false, pdf["success"]);
  EXPECT_NE(std::string::npos, pdf.value("error", "").find("строка 1 «%PDF-1.4»"));
  const Json missing = import_file((fx.dir / "нет такого.txt").string());
  EXPECT_EQ(false, missing["success"]);
  EXPECT_NE(std::string::npos, missing.value("error", "").find("Файл не найден"));
  EXPECT_EQ(0, testing::count_rows(*fx.db, "payments"));
}

TEST_F(StatementImport, NeedsTheOwnAccountToTellIncomingPayments) {
  ASSERT_EQ(true, fx.call("save_settings", Json::array({Json::object()}))["success"]);
  const Json r = import_file(fixture("bank/statement_cp1251.txt"));
  EXPECT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r.value("error", "").find("не указан расчётный счёт"));
  EXPECT_EQ(0, testing::count_rows(*fx.db, "payments"));
}

}  // namespace
}  // namespace quillory
