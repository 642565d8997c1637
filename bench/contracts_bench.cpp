// Contract generation from a 60-clause template and the DOCX export of a
// contract of about 100 000 characters. Peak memory is reported as the
// process's maximum resident set size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "api/contract_generation.h"
#include "documents/contract_docx.h"
#include "documents/contract_rows.h"
#include "documents/contract_text.h"
#include "support/test_support.h"

namespace quillory {
namespace {

// Each clause carries seven placeholders, so the 60 clauses alone ask for 420 substitutions, and
// the name, title, intro and appendix tables add more. The database run and the text-only run both
// take this template, so a change here moves both figures.
ContractTemplate sixty_clauses() {
  ContractTemplate t;
  t.name = "Договор оказания услуг № {number} от {date}";
  // The counterparty's name stands in double braces here and in single braces elsewhere, so the
  // template holds both spellings.
  t.title = "{{company_name}} и {our_company_name}";
  t.intro =
      "{our_company_name}, именуемое «Исполнитель», и {company_name} (ИНН {company_inn}, "
      "КПП {company_kpp}), именуемое «Заказчик», заключили настоящий договор:";
  for (int i = 1; i <= 60; ++i) {
    ContractTemplateClause c;
    c.number = i;
    c.title = "Раздел " + std::to_string(i);
    // Clause 7, for example, becomes two paragraphs, "7.1." and "7.2.", parted by the line break
    // inside the text.
    c.text = std::to_string(i) +
             ".1. Исполнитель {our_company_name} обязуется оказать услуги "
             "на сумму {amount} руб., а Заказчик {company_name} обязуется их принять и оплатить "
             "в срок до {date} на счёт {our_bank_settlement_account} в {our_bank_name}.\n" +
             std::to_string(i) +
             ".2. Все споры разрешаются путём переговоров; при "
             "недостижении согласия — в суде по месту нахождения {company_address}.";
    t.clauses.push_back(c);
  }
  for (int i = 1; i <= 3; ++i) {
    ContractTemplateAppendix a;
    a.name = "Приложение " + std::to_string(i);
    a.content = "| Услуга | Цена |\n|---|---|\n| Консультация | {amount} |";
    a.sort_order = i;
    t.appendixes.push_back(a);
  }
  return t;
}

// ru_maxrss is in kilobytes on Linux, hence the division by 1024. It is a high-water mark that
// does not fall between benchmarks, so a later one reports at least the peak of those before it.
// Run a benchmark alone, with a filter, to get its own figure.
void report_peak_memory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

// Members are initialised in the order they are declared: the directory, the database file in it,
// then the two rows whose ids are kept. Another order would use a member before it exists.
// Destruction runs backwards, so the database goes before its directory.
struct Store {
  testing::TempDir dir;
  Database db{(dir / "bench.db").string()};
  int64_t template_id = db.templates().create_contract_template(sixty_clauses());
  int64_t company_id = testing::insert_company(db, {.name = "ООО «Ромашка»",
                                                    .inn = "7701234567",
                                                    .kpp = "770101001",
                                                    .legal_address = "г. Москва, ул. Ленина, 1",
                                                    .bank_name = "ПАО Сбербанк",
                                                    .bik = "044525225",
                                                    .corr_account = "30101810400000000225",
                                                    .settlement_account = "40702810900000000001",
                                                    .director = "Иванов И. И."});
};

// The whole exposed operation: reads template, counterparty and settings,
// writes the text and stores the contract (one SQLite commit).
void BM_GenerateContractFromTemplate(benchmark::State& state) {
  // Built before the timed loop, so creating the file and its rows is not measured. All iterations
  // share this one database: what one of them stores is still there for the next.
  Store store;
  const Json data{{"number", "Д-2025-003"}, {"date", "2025-01-28"}, {"amount", 150000}};
  for (auto _ : state)
    benchmark::DoNotOptimize(
        generate_contract_from_template(store.db, store.template_id, store.company_id, data));
  report_peak_memory(state);
}
BENCHMARK(BM_GenerateContractFromTemplate)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The text alone, without the database.
void BM_AssembleContractText(benchmark::State& state) {
  const ContractTemplate tpl = sixty_clauses();
  // Only the two company names are filled in. The other fields keep their defaults, so the
  // placeholders for bank details, INN and address have no sample data behind them.
  Company company;
  company.name = "ООО «Ромашка»";
  Settings settings;
  settings.company_name = "ООО «Квиллори»";
  size_t size = 0;
  for (auto _ : state) {
    const std::string text = assemble_contract_text(
        tpl, company, settings,
        ContractValues{"Д-2025-003", "2025-01-28", "150000", 150000.0, 20.0});
    size = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["text_bytes"] = double(size);
  report_peak_memory(state);
}
BENCHMARK(BM_AssembleContractText)->Unit(benchmark::kMillisecond);

// A contract of about 100 000 characters in the generated markup.
Contract long_contract() {
  Contract c;
  c.number = "Д-2025-003";
  c.date = "2025-01-28";
  std::string& d = *c.description;
  d = "### Договор № Д-2025-003\n\n г. Москва" + std::string(88, ' ') + "28 января 2025 г. \n\n";
  int clause = 1;
  // The size is tested before a clause is added, so the text ends at 180000 bytes or a little
  // above, by less than one round of the loop.
  while (d.size() < 180000) {  // Cyrillic text: about two bytes per character
    d += "**" + std::to_string(clause) + ". Раздел договора**\n\n";
    d += std::to_string(clause) +
         ".1. Исполнитель обязуется оказать услуги надлежащего "
         "качества, а Заказчик обязуется **принять** и оплатить их в срок.\n";
    d += "- первая обязанность стороны;\n- вторая обязанность стороны.\n\n";
    // Clauses 10, 20, 30 and so on are followed by a table, so the export meets headings, bold
    // text, lists and tables in one document.
    if (clause % 10 == 0)
      d += "| Услуга | Цена |\n|---|---|\n| Консультация | 1000 |\n| Аудит | 2000 |\n\n";
    ++clause;
  }
  return c;
}

void BM_ExportContractToDocx(benchmark::State& state) {
  const Contract contract = long_contract();
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string docx = generate_contract_docx(contract);
    bytes = docx.size();
    benchmark::DoNotOptimize(docx.data());
  }
  state.counters["text_chars"] = double(contract.description.value_or("").size());
  state.counters["docx_bytes"] = double(bytes);
  report_peak_memory(state);
}
BENCHMARK(BM_ExportContractToDocx)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
