// The invoice PDF through the bridge, as the page asks for it: one small
// invoice and one of 300 lines. Peak memory of the process is reported as
// the counter peak_rss_mb (getrusage), after the runs.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>

#include "documents/closing_pdf.h"
#include "documents/invoice_pdf.h"
#include "support/test_support.h"

namespace quillory {
namespace {

// Owns the bridge and the two invoices that the benchmarks below share. The fixture is declared
// first because the constructor body already reads its database and calls through it. The ids stay
// 0 until create() has returned.
struct Setup {
  testing::BridgeFixture fx;
  int64_t invoice_10 = 0;
  int64_t invoice_300 = 0;

  Setup() {
    Connection conn = fx.db->get_connection();
    // These inserts run outside an explicit transaction, so each is committed at once and the
    // bridge's own connections can see the rows when create() calls it.
    conn.exec(
        "INSERT INTO companies (name, inn, legal_address) VALUES "
        "('ООО «Ромашка»', '6901000001', 'г. Тверь, ул. Лесная, д. 1')");
    conn.exec(
        "INSERT INTO settings (company_name, company_inn, company_kpp, company_director, "
        "bank_name, bank_bik, bank_corr_account, bank_settlement_account) VALUES "
        "('ООО Вектор', '7701234567', '770101001', 'Иванов И. И.', 'Точка', '044525974', "
        "'30101810145250000974', '40702810510000012345')");
    const int64_t company_id = conn.last_insert_rowid();
    invoice_10 = create(company_id, 10);
    invoice_300 = create(company_id, 300);
  }

  // Stores one invoice through the bridge and returns its id. The totals have to agree with the
  // lines: each line is 2 × 500 = 1000 plus 20% VAT, so 300 lines give 300000, 60000 of VAT and
  // 360000 together.
  int64_t create(int64_t company_id, int lines) {
    Json data{{"company_id", 1},
              {"number", "СЧ-2025-" + std::to_string(lines)},
              {"date", "2025-03-05"},
              {"foundation", "Договор № 5"},
              {"total_amount", lines * 1000.0},
              {"vat_amount", lines * 200.0},
              {"total_with_vat", lines * 1200.0}};
    (void)company_id;
    data["items"] = Json::array();
    for (int i = 1; i <= lines; ++i)
      data["items"].push_back(
          Json{{"product_name", "Услуги по сопровождению сайта, этап " + std::to_string(i)},
               {"quantity", 2},
               {"unit", "час"},
               {"price", 500},
               {"amount", 1000},
               {"vat_rate", 20}});
    // A reply without a numeric id makes get throw, so a failed creation stops the setup and does
    // not leave a zero id to be measured.
    return fx.call("create_invoice", Json::array({data}))["id"].get<int64_t>();
  }
};

// Built on the first call and kept until the program ends. The benchmarks call it before their
// timed loops, so filling the database stays out of the figures.
Setup& setup() {
  static Setup s;
  return s;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void export_pdf(benchmark::State& state, int64_t id) {
  Setup& s = setup();
  size_t bytes = 0;
  for (auto _ : state) {
    const Json r = s.fx.call("export_invoice_to_pdf", {id});
    // get_ref borrows the string inside the reply, so measuring its length adds no copy of a large
    // document to the timed loop.
    bytes = r["data"].get_ref<const std::string&>().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["base64_kb"] = double(bytes) / 1024.0;
  // The peak covers the whole process so far. The act and УПД benchmarks are registered earlier
  // and run first, so in a full run their memory counts here too.
  state.counters["peak_rss_mb"] = peak_rss_mb();
}

void BM_ExportInvoicePdf_10_lines(benchmark::State& state) {
  export_pdf(state, setup().invoice_10);
}
void BM_ExportInvoicePdf_300_lines(benchmark::State& state) {
  export_pdf(state, setup().invoice_300);
}
// The layout alone, without database reads and HTTP, to see where time goes.
void BM_RenderOnly(benchmark::State& state) {
  Setup& s = setup();
  // Only the argument 10 picks the small invoice; any other value picks the one of 300 lines. A
  // new size needs its own invoice in Setup, not just another Arg.
  const auto inv =
      s.fx.db->invoices().get_invoice(state.range(0) == 10 ? s.invoice_10 : s.invoice_300);
  const auto company = s.fx.db->companies().get(inv->company_id);
  const Settings settings = s.fx.db->settings().get_settings();
  for (auto _ : state) benchmark::DoNotOptimize(render_invoice_pdf(*inv, company, settings));
}

// The closing documents of the same invoices, layout and PDF only: the act
// (portrait) and the УПД (landscape, one sheet for ten lines).
void render_closing(benchmark::State& state, const char* kind) {
  Setup& s = setup();
  const auto inv =
      s.fx.db->invoices().get_invoice(state.range(0) == 10 ? s.invoice_10 : s.invoice_300);
  const auto company = s.fx.db->companies().get(inv->company_id);
  const Settings settings = s.fx.db->settings().get_settings();
  // The document exists only in memory and is not stored, so the loop below measures rendering
  // without writes.
  ClosingDocument doc;
  doc.kind = kind;
  doc.number = "15";
  doc.date = "2026-03-05";
  doc.upd_status = 1;
  size_t bytes = 0;
  for (auto _ : state) {
    // Any kind other than "upd" is drawn as an act, so a misspelt kind would time the wrong
    // layout.
    const std::string pdf = doc.kind == "upd" ? render_upd_pdf(doc, *inv, company, settings)
                                              : render_act_pdf(doc, *inv, company, settings);
    bytes = pdf.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["pdf_kb"] = double(bytes) / 1024.0;
}
void BM_RenderAct(benchmark::State& state) { render_closing(state, "act"); }
void BM_RenderUpd(benchmark::State& state) { render_closing(state, "upd"); }
BENCHMARK(BM_RenderAct)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderUpd)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

// The caller mostly waits for the bridge to answer, so wall time is used, not the CPU time of the
// calling thread. Five repetitions are reported as aggregates such as mean and deviation, without
// the single runs.
BENCHMARK(BM_ExportInvoicePdf_10_lines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ExportInvoicePdf_300_lines)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_RenderOnly)->Arg(10)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quillory

// The benchmarks below this line still run: they register themselves during static initialisation,
// before main starts.
BENCHMARK_MAIN();

namespace quillory {
namespace {
// The bridge's own cost for comparison: a small read through the same path.
void BM_GetInvoice_10_lines(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) benchmark::DoNotOptimize(s.fx.call("get_invoice", {s.invoice_10}));
}
BENCHMARK(BM_GetInvoice_10_lines)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
}  // namespace quillory

namespace quillory {
namespace {
// The same exposed function called in-process, without HTTP.
void BM_RegistryExport_10_lines(benchmark::State& state) {
  // Same invoice and function as the 10-line export, so the gap between the two results is roughly
  // the share of HTTP.
  Setup& s = setup();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        s.fx.registry->call("export_invoice_to_pdf", Json::array({s.invoice_10})));
}
BENCHMARK(BM_RegistryExport_10_lines)->Unit(benchmark::kMillisecond)->UseRealTime();
}  // namespace
}  // namespace quillory
