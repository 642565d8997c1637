// Search at the sizes of a busy office: 100 000 messages, 10 000
// counterparties (with as many products) and 10 000 invoices, queried
// through the real program over loopback, as the search box calls it.
// Prints the time per query and the size of the index beside the size of
// the text it covers.
//
// The message text is drawn from a small vocabulary of common office words
// (each is in nearly every message: the worst case for ranking, every
// query word matches most rows) plus one rarer word per sentence from a
// vocabulary of 5 000, closer to real mail.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "database/database.h"
#include "database/sqlite_handle.h"
#include "shell/log.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeClient;
using testing::RunningProgram;
using testing::TempDir;

constexpr int kMessages = 100000;
constexpr int kCompanies = 10000;
constexpr int kInvoices = 10000;

const char* const kWords[] = {"счет",    "оплата",    "договор",   "поставка",  "акт",
                              "сверка",  "бухгалтер", "картридж",  "доставка",  "аренда",
                              "услуги",  "март",      "претензия", "отгрузка",  "склад",
                              "ромашка", "пятница",   "директор",  "накладная", "возврат",
                              "скидка",  "маршрут",   "ремонт",    "монтаж"};
constexpr int kWordCount = sizeof kWords / sizeof kWords[0];

void fill(const Database& db) {
  testing::fill_reference_lists(db, kCompanies);
  std::mt19937 random(24);
  auto text = [&](int words) {
    std::string t;
    for (int i = 0; i < words; ++i) {
      // One word in twelve from the larger vocabulary: «изделие4711».
      if (i % 12 == 5)
        t += "изделие" + std::to_string(random() % 5000) + " ";
      else
        t += std::string(kWords[random() % kWordCount]) + (i % 12 == 11 ? ".\n" : " ");
    }
    return t;
  };
  Connection conn = db.get_connection();
  Transaction tx(conn);
  conn.exec("INSERT INTO email_accounts (id, name, email) VALUES (1, 'Бухгалтерия', 'b@x.ru')");
  for (int i = 0; i < kInvoices; ++i) {
    Statement st(conn,
                 "INSERT INTO invoices (company_id, number, date, buyer_name, buyer_inn) "
                 "VALUES (?, ?, '2026-03-01', ?, ?)");
    st.bind_all(int64_t(1 + i % kCompanies), "СЧ-2026-" + std::to_string(10000 + i),
                "Покупатель " + std::to_string(i), std::to_string(7700000000LL + i))
        .run();
  }
  for (int i = 0; i < kMessages; ++i) {
    Statement st(conn,
                 "INSERT INTO emails (account_id, subject, body_text, from_email, date_received) "
                 "VALUES (1, ?, ?, ?, '2026-03-01 10:00:00')");
    st.bind_all(text(6), text(120), "client" + std::to_string(i % 5000) + "@mail.ru").run();
  }
  tx.commit();
}

struct Program {
  TempDir dir;
  std::unique_ptr<Database> db;  // for the size figures, beside the program
  std::unique_ptr<RunningProgram> program;
  std::unique_ptr<BridgeClient> client;
  Program() {
    log_init("/dev/null");
    const std::string path = (dir / "quillory.db").string();
    fill(Database(path));
    program = std::make_unique<RunningProgram>(
        dir.path(), std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", ""}});
    client = std::make_unique<BridgeClient>(program->port(), program->token());
    db = std::make_unique<Database>(path);
  }
};

Program& program() {
  // Destroyed at exit, which stops the program it started.
  static Program p;
  return p;
}

void BM_Search(benchmark::State& state, const char* query) {
  Program& p = program();
  size_t found = 0;
  for (auto _ : state) {
    const Json hits = p.client->call("search", Json::array({query, 50}));
    found = hits.size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["results"] = double(found);
}
BENCHMARK_CAPTURE(BM_Search, word_forms, "счетом")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, prefix, "ромаш")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, two_words, "оплата претензия")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, rare_word, "изделие4711")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, counterparty, "Позиция 4242")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, invoice_number, "СЧ-2026-1234")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, part_of_inn, "7700001")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Search, address, "client42@")->Unit(benchmark::kMillisecond);

// The word index alone, read in this process: the match in index order,
// and ranked by bm25 as the search ranks it. What the search costs beyond
// the ranked query is reading the 50 rows and marking their snippets.
void BM_RawWords(benchmark::State& state, const char* match, bool ranked) {
  Program& p = program();
  Connection conn = p.db->get_connection();
  const std::string sql =
      std::string("SELECT rowid FROM search_words WHERE search_words MATCH ? ") +
      (ranked ? "ORDER BY bm25(search_words, 5.0, 1.0) " : "") + "LIMIT 50";
  int rows = 0;
  for (auto _ : state) {
    Statement st(conn, sql);
    st.bind(1, std::string(match));
    rows = 0;
    while (st.step()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["results"] = rows;
}
BENCHMARK_CAPTURE(BM_RawWords, common_word_unranked, "\"счет\"*", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawWords, common_word_ranked, "\"счет\"*", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawWords, rare_word_ranked, "\"изделие4711\"*", true)
    ->Unit(benchmark::kMillisecond);

// The index beside the text it covers: pages of the index tables (dbstat)
// against the bytes of the columns the index reads (search.cpp's sources).
void BM_IndexSize(benchmark::State& state) {
  Program& p = program();
  double index_mb = 0, text_mb = 0, file_mb = 0;
  for (auto _ : state) {
    Connection conn = p.db->get_connection();
    Statement idx(conn,
                  "SELECT sum(pgsize) AS n FROM dbstat WHERE name LIKE 'search_words%' OR "
                  "name LIKE 'search_codes%' OR name = 'search_rows'");
    if (idx.step()) index_mb = double(idx.integer("n")) / (1 << 20);
    Statement all(conn, "SELECT sum(pgsize) AS n FROM dbstat");
    if (all.step()) file_mb = double(all.integer("n")) / (1 << 20);
    auto bytes = [](const char* columns) {
      return std::string("sum(length(CAST(") + columns + " AS BLOB)))";
    };
    Statement text(
        conn,
        "SELECT (SELECT " +
            bytes("coalesce(subject,'') || coalesce(from_name,'') || coalesce(body_text,'') || "
                  "coalesce(from_email,'') || coalesce(to_emails,'')") +
            " FROM emails) + (SELECT " +
            bytes("name || coalesce(legal_address,'') || coalesce(director,'') || "
                  "coalesce(contact_person,'') || coalesce(bank_name,'') || coalesce(inn,'') || "
                  "coalesce(kpp,'') || coalesce(ogrn,'') || coalesce(settlement_account,'') || "
                  "coalesce(bik,'') || coalesce(email,'') || coalesce(phone,'')") +
            " FROM companies) + (SELECT " + bytes("name || coalesce(description,'')") +
            " FROM products) + (SELECT " +
            bytes("number || coalesce(buyer_name,'') || coalesce(foundation,'') || "
                  "coalesce(buyer_inn,'')") +
            " FROM invoices) AS n");
    if (text.step()) text_mb = double(text.integer("n")) / (1 << 20);
  }
  state.counters["index_MB"] = index_mb;
  state.counters["covered_text_MB"] = text_mb;
  state.counters["index_share"] = text_mb > 0 ? index_mb / text_mb : 0;
  state.counters["file_MB"] = file_mb;
}
BENCHMARK(BM_IndexSize)->Iterations(1);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
