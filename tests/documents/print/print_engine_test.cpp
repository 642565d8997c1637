// The print engine on its own: documents described through its face,
// rendered, and read back with pdftotext and pdfinfo.
#include <gtest/gtest.h>

#include <regex>

#include "documents/print/document.h"
#include "support/test_support.h"

namespace quillory::print {
namespace {

using quillory::testing::read_file;

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class PrintEngine : public ::testing::Test {
 protected:
  // Writes the PDF and returns its text, page by page.
  std::vector<std::string> pages_of(const Document& doc) {
    const auto pdf = dir / ("doc_" + std::to_string(++files) + ".pdf");
    quillory::testing::write_file(pdf, render_pdf(doc));
    info_text = quillory::testing::output_of({"pdfinfo", pdf.string()});
    std::smatch m;
    const bool found = std::regex_search(info_text, m, std::regex("Pages:\\s+(\\d+)"));
    EXPECT_TRUE(found) << info_text;
    const int count = found ? std::stoi(m[1]) : 0;
    std::vector<std::string> pages;
    for (int p = 1; p <= count; ++p) {
      const std::string page = std::to_string(p);
      pages.push_back(quillory::testing::output_of(
          {"pdftotext", "-layout", "-f", page, "-l", page, pdf.string(), "-"}));
    }
    return pages;
  }

  quillory::testing::TempDir dir;
  std::string info_text;
  int files = 0;
};

// A table longer than a page continues on the next pages, each starting
// with the header rows; every body row is printed once.
TEST_F(PrintEngine, ATableLongerThanAPageRepeatsItsHeader) {
  Table t;
  t.columns = {{20, Align::kCenter}, {100}, {40, Align::kRight}};
  t.header_rows = 2;
  t.rows.push_back({Cell(Text().bold("Перечень работ"), 3)});  // a span over all columns
  t.rows.push_back({"№", "Наименование", "Сумма"});
  const int kRows = 150;
  for (int i = 1; i <= kRows; ++i)
    t.rows.push_back({std::to_string(i), "Строка номер " + std::to_string(i) + " таблицы", "1,00"});
  Document doc;
  doc.paragraph("Перед таблицей");
  doc.table(t);
  doc.paragraph("После таблицы");

  const std::vector<std::string> pages = pages_of(doc);
  ASSERT_GE(pages.size(), 3u);
  std::string all;
  for (size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(1u, count(pages[p], "Перечень работ")) << "page " << p + 1 << "\n" << pages[p];
    EXPECT_EQ(1u, count(pages[p], "Наименование")) << "page " << p + 1;
    // The header stands above every row of its page.
    EXPECT_LT(pages[p].find("Наименование"), pages[p].find("Строка номер")) << "page " << p + 1;
    all += pages[p];
  }
  for (int i = 1; i <= kRows; ++i)
    EXPECT_EQ(1u, count(all, "Строка номер " + std::to_string(i) + " таблицы")) << i;
  EXPECT_EQ(std::string::npos, pages.front().find("После таблицы"));
  EXPECT_NE(std::string::npos, pages.back().find("После таблицы"));
}

// A block kept together that does not fit below what is already on the
// page starts the next page whole; the same blocks without the group are
// split there.
TEST_F(PrintEngine, AKeptTogetherBlockMovesWholeToTheNextPage) {
  struct {
    bool together;
    size_t first_page_lines;  // lines of the block on page 1
  } cases[] = {{true, 0}, {false, 1}};
  for (const auto& c : cases) {
    Flow block;
    block.paragraph(Text().bold("Подписи сторон"));
    Table t;
    t.columns = {{80}, {80}};
    for (int i = 1; i <= 8; ++i)
      t.rows.push_back({"Исполнитель " + std::to_string(i), "Заказчик " + std::to_string(i)});
    block.table(t);

    Document doc;
    doc.paragraph("Начало документа");
    doc.space(225);  // of the 267 mm between the margins
    if (c.together) {
      doc.keep_together(block);
    } else {
      doc.paragraph(Text().bold("Подписи сторон"));
      doc.table(t);
    }
    const std::vector<std::string> pages = pages_of(doc);
    ASSERT_EQ(2u, pages.size()) << "together " << c.together;
    EXPECT_NE(std::string::npos, pages[0].find("Начало документа"));
    EXPECT_EQ(c.first_page_lines, count(pages[0], "Подписи сторон")) << "together " << c.together;
    std::string all = pages[0] + pages[1];
    for (int i = 1; i <= 8; ++i) {
      const std::string row = "Исполнитель " + std::to_string(i);
      EXPECT_EQ(1u, count(all, row)) << row;
      if (c.together) {
        EXPECT_EQ(1u, count(pages[1], row)) << row;
      }
    }
  }
}

// The footer hook learns the number of pages before any page is drawn.
TEST_F(PrintEngine, PageFooterKnowsThePageCount) {
  Document doc(PageSetup{Orientation::kLandscape});
  for (int i = 0; i < 60; ++i) doc.paragraph("Абзац " + std::to_string(i));
  doc.page_footer(
      [](int page, int pages) {
        return Text("Страница " + std::to_string(page) + " из " + std::to_string(pages));
      },
      Style{8, 10, Align::kRight});
  const std::vector<std::string> pages = pages_of(doc);
  ASSERT_GE(pages.size(), 2u);
  EXPECT_TRUE(std::regex_search(info_text, std::regex("Page size:\\s+841\\.\\d+ x 595\\.\\d+")))
      << info_text;
  for (size_t p = 0; p < pages.size(); ++p) {
    const std::string footer =
        "Страница " + std::to_string(p + 1) + " из " + std::to_string(pages.size());
    EXPECT_NE(std::string::npos, pages[p].find(footer)) << footer << "\n" << pages[p];
  }
}

// What a piece of text becomes before it is shaped.
TEST(PrintText, PiecesAreMadePrintable) {
  const std::string word301 = std::string(301, 'Z');
  std::string zhe300;  // two bytes a character: the cut counts characters
  for (int i = 0; i < 300; ++i) zhe300 += "Ж";
  struct {
    Text text;
    std::string expected;
  } cases[] = {
      {Text("ООО «Рога & Копыта» <тест>"), "ООО «Рога & Копыта» <тест>"},  // no markup
      {Text("строка\r\nвторая\tтретья\x01"), "строка \nвторая третья "},
      // Broken UTF-8 and NUL bytes become U+FFFD.
      {Text("a\xff|b"), "a\xef\xbf\xbd|b"},
      {Text(std::string("до\0после", sizeof "до\0после" - 1)), "до\xef\xbf\xbdпосле"},
      {Text(std::string(300, 'Q')), std::string(300, 'Q')},
      {Text(word301 + " хвост"), std::string(300, 'Z') + "… хвост"},
      {Text(zhe300 + "Ж"), zhe300 + "…"},
      // Each piece counts its own words; a whole piece is never cut.
      {Text(std::string(200, 'A')).add(std::string(200, 'A')), std::string(400, 'A')},
      {Text().whole(word301), word301},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, c.text.text()) << c.expected;
}

TEST(PrintText, BoldPiecesBecomeRuns) {
  const Text t = Text().bold("Счет ").bold("№ 5").add(" от ").bold("сегодня");
  EXPECT_EQ("Счет № 5 от сегодня", t.text());
  ASSERT_EQ(2u, t.bold_runs().size());
  EXPECT_EQ(0u, t.bold_runs()[0].begin);
  EXPECT_EQ(std::string("Счет № 5").size(), t.bold_runs()[0].end);
  EXPECT_EQ(std::string("Счет № 5 от ").size(), t.bold_runs()[1].begin);
  EXPECT_EQ(t.text().size(), t.bold_runs()[1].end);
}

}  // namespace
}  // namespace quillory::print
