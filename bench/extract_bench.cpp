// Document extraction: PDF text of the first three pages (a 3-page and a
// 100-page file: the time must not grow with the document), a scanned page
// rendered at 150 dpi, a 1 MB RTF and a 5 MB HTML page. Goals: PDF text
// under 30 ms, RTF 1 MB under 20 ms, HTML 5 MB under 100 ms, peak memory
// under 100 MB each (peak_rss_mb is the process's peak so far).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <string>
#include <vector>

#include "ai/extract/extract.h"
#include "ai/extract/pdf_fixtures.h"
#include "ai/extract/text_rules.h"

namespace {

using quillory::testing::make_pdf;
using quillory::testing::scanned_page;

double peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_maxrss) / 1024.0;
}

std::string text_pages_pdf(int pages) {
  std::vector<std::string> contents;
  for (int p = 0; p < pages; ++p) {
    std::string page = "BT /F1 10 Tf 50 780 Td 12 TL ";
    for (int line = 0; line < 60; ++line)
      page += "(Page " + std::to_string(p + 1) + " line " + std::to_string(line) +
              ": the supplier delivers the goods within ten working days) ' ";
    page += "ET";
    contents.push_back(page);
  }
  return make_pdf(contents);
}

void pdf_text(benchmark::State& state) {
  const std::string pdf = text_pages_pdf(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(quillory::extract::describe_pdf(pdf, "a.pdf"));
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(pdf_text)->Arg(3)->Arg(100)->Unit(benchmark::kMillisecond);

void pdf_scanned_page_150dpi(benchmark::State& state) {
  const std::string pdf = make_pdf({scanned_page()});
  for (auto _ : state) benchmark::DoNotOptimize(quillory::extract::describe_pdf(pdf, "s.pdf"));
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(pdf_scanned_page_150dpi)->Unit(benchmark::kMillisecond);

void rtf_1mb(benchmark::State& state) {
  std::string rtf =
      "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Times New Roman;}}"
      "{\\colortbl;\\red0\\green0\\blue0;}\\f0\\fs24 ";
  const std::string para =
      "\\pard\\qj{\\b \\'cf\\'ee\\'f1\\'f2\\'e0\\'e2\\'f9\\'e8\\'ea} \\'ee\\'e1\\'ff\\'e7\\'f3"
      "\\'e5\\'f2\\'f1\\'ff "
      "\\u1087?\\u1086?\\u1089?\\u1090?\\u1072?\\u1074?\\u1080?\\u1090?\\u1100? "
      "goods {\\i within} ten days\\tab 1 000,00\\par\n";
  while (rtf.size() < (1u << 20)) rtf += para;
  rtf += "}";
  for (auto _ : state) benchmark::DoNotOptimize(quillory::extract::rtf_to_text(rtf));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rtf.size()));
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(rtf_1mb)->Unit(benchmark::kMillisecond);

void html_5mb(benchmark::State& state) {
  std::string html =
      "<html><head><meta charset=utf-8><style>td{border:1px}</style>"
      "<script>var x = 1;</script></head><body><table>";
  const std::string row =
      "<tr><td>1</td><td>Бумага офисная А4, 500 л.</td><td>10</td><td>пач.</td>"
      "<td>350,00</td><td>3&nbsp;500,00</td></tr>\n<p>Поставщик  обязуется   поставить "
      "товар <b>в течение</b> десяти рабочих дней.</p>\n";
  while (html.size() < (5u << 20)) html += row;
  html += "</table></body></html>";
  for (auto _ : state) benchmark::DoNotOptimize(quillory::extract::html_to_text(html));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(html.size()));
  state.counters["peak_rss_mb"] = peak_rss_mb();
}
BENCHMARK(html_5mb)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
