// A bank statement of 10 000 documents imported through the bridge, as the
// page asks for it, into a database of 2 000 invoices: reading the cp1251
// file, matching by number and by payer and amount, and storing in one
// transaction. Each run imports into a fresh database (a second import of
// the same file would store nothing). Goal: under 1 s. Beside it, the list
// of what we owe suppliers at 10 000 of their invoices.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "support/test_support.h"
#include "util/codepages.h"

namespace quillory {
namespace {

constexpr const char* kOwnAccount = "40702810900000000001";
constexpr int kInvoices = 2000;
constexpr int kDocuments = 10000;

std::string statement() {
  std::string text =
      "1CClientBankExchange\r\nВерсияФормата=1.03\r\nКодировка=Windows\r\nРасчСчет=" +
      std::string(kOwnAccount) + "\r\n";
  for (int i = 1; i <= kDocuments; ++i) {
    const int invoice = 1 + i % kInvoices;
    const std::string inn = std::to_string(7700000000LL + invoice);
    // A third name the invoice, a third pay a remainder, a third are strangers.
    const std::string purpose =
        i % 3 == 0 ? "Оплата по счету № СЧ-2026-" + std::to_string(invoice) + " от 09.01.2026"
        : i % 3 == 1 ? "Оплата за услуги, в т.ч. НДС 22%"
                     : "Возврат займа по договору " + std::to_string(i);
    text += "СекцияДокумент=Платежное поручение\r\nНомер=" + std::to_string(i) +
            "\r\nДата=12.01.2026\r\nСумма=" + std::to_string(100 + i % 50) +
            ".00\r\nПлательщикСчет=407028105000" + std::to_string(10000000 + i) +
            "\r\nПлательщик1=ООО Плательщик " + std::to_string(i) +
            "\r\nПлательщикИНН=" + (i % 3 == 2 ? std::string("7799999999") : inn) +
            "\r\nПолучательСчет=" + kOwnAccount +
            "\r\nДатаПоступило=12.01.2026\r\nНазначениеПлатежа=" + purpose +
            "\r\nКонецДокумента\r\n";
  }
  text += "КонецФайла\r\n";
  return encode_strict(text, CodePage::kCp1251).value();
}

void BM_ImportStatement10000(benchmark::State& state) {
  testing::TempDir dir;
  const auto path = dir / "statement.txt";
  testing::write_file(path, statement());
  int64_t matched = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto fx = std::make_unique<testing::BridgeFixture>();
    fx->call("save_settings", Json::array({Json{{"bank_settlement_account", kOwnAccount}}}));
    {
      Connection conn = fx->db->get_connection();
      Transaction tx(conn);
      conn.exec("INSERT INTO companies (name) VALUES ('ООО Покупатель')");
      for (int n = 1; n <= kInvoices; ++n) {
        Statement st(conn,
                     "INSERT INTO invoices (company_id, number, date, buyer_inn, total_amount, "
                     "total_with_vat) VALUES (1, ?, '2026-01-09', ?, ?, ?)");
        st.bind_all("СЧ-2026-" + std::to_string(n), std::to_string(7700000000LL + n), 5000.0,
                    5000.0);
        st.run();
      }
      tx.commit();
    }
    state.ResumeTiming();
    const Json r = fx->call("import_bank_statement", Json::array({path.string()}));
    state.PauseTiming();
    if (r.value("success", false) != true) state.SkipWithError(r.dump().c_str());
    matched = int64_t(r["matched"].size());
    fx.reset();
    state.ResumeTiming();
  }
  state.counters["documents"] = kDocuments;
  state.counters["matched"] = double(matched);
}
BENCHMARK(BM_ImportStatement10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// What we owe, through the bridge as «Входящие счета» and the start page
// ask for it: 10 000 supplier invoices, half of them paid by a payment out.
void BM_Payables10000(benchmark::State& state) {
  testing::BridgeFixture fx;
  {
    Connection conn = fx.db->get_connection();
    Transaction tx(conn);
    conn.exec("INSERT INTO companies (name, inn) VALUES ('ООО Поставщик', '7736207543')");
    for (int n = 1; n <= 10000; ++n) {
      Statement st(conn,
                   "INSERT INTO supplier_invoices (company_id, number, date, total_amount) "
                   "VALUES (1, ?, '2026-01-09', ?)");
      st.bind_all("П-" + std::to_string(n), 1000.0 + n % 50);
      st.run();
      if (n % 2 == 0) {
        Statement pay(conn,
                      "INSERT INTO payments (supplier_invoice_id, direction, date, amount) "
                      "VALUES (?, 'out', '2026-01-12', ?)");
        pay.bind_all(int64_t(n), 1000.0 + n % 50);
        pay.run();
      }
    }
    tx.commit();
  }
  size_t rows = 0;
  for (auto _ : state) rows = fx.call("get_payables", Json::array({nullptr})).size();
  state.counters["rows"] = double(rows);
}
BENCHMARK(BM_Payables10000)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
