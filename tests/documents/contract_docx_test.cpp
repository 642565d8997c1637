// The contract document, read back by python-docx and converted by
// LibreOffice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "api/exposed.h"
#include "documents/contract_rows.h"
#include "shell/process.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

// A twip is 1/1440 inch and an EMU 1/914400 inch, so 914400 / 1440 = 635. The document stores
// lengths in twips while python-docx reports EMU; for example, 709 twips read back as 450215.
constexpr int64_t kEmuPerTwip = 635;

// googletest builds a new fixture object for each test, so company is set anew by SetUp. The
// helpers meet in one file, contract.docx under fx.dir: read_back writes it and
// print_with_libreoffice prints whatever was written there last.
class ContractDocx : public ::testing::Test {
 protected:
  // The arguments are copied into an array one by one because a braced Json list of pairs that
  // start with a string turns into an object, which would no longer be a list of positional
  // arguments.
  Json call(const std::string& name, std::initializer_list<Json> args = {}) {
    Json list = Json::array();
    for (const Json& a : args) list.push_back(a);
    return fx.call(name, list);
  }
  void SetUp() override { company = testing::insert_company(*fx.db, {.name = "ООО «Ромашка»"}); }

  // The number is fixed because read_back checks the file name made from it. An empty date gives
  // an undated contract, whose document opens with one paragraph fewer.
  int64_t contract(const std::string& description, const std::string& date = "2025-01-28") {
    const Json r = call("create_contract", {{{"company_id", company},
                                             {"number", "Д-2025-003"},
                                             {"date", date},
                                             {"description", description}}});
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r["id"];
  }

  // contract.docx in the test folder printed by LibreOffice and read back
  // with pdftotext: its text, pages parted by form feeds.
  void print_with_libreoffice(const std::string& soffice, std::string* text) {
    // The text goes out through a pointer because ASSERT macros leave with a plain return and so
    // need a void function. Callers wrap the call in ASSERT_NO_FATAL_FAILURE, otherwise they would
    // go on with an empty text.
    const auto docx = fx.dir / "contract.docx";
    const auto profile = fx.dir / "lo-profile";
    const testing::RunResult converted = testing::run_program(
        {soffice, "--headless", "--norestore", "-env:UserInstallation=file://" + profile.string(),
         "--convert-to", "pdf", "--outdir", fx.dir.path().string(), docx.string()});
    ASSERT_EQ(0, converted.exit_status) << converted.err;
    // LibreOffice keeps the stem of the input and changes the extension, so contract.docx becomes
    // contract.pdf. The file is checked as well as the exit status, since soffice can end with 0
    // without having written anything.
    const auto pdf = fx.dir / "contract.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    const auto txt = fx.dir / "contract.txt";
    testing::output_of({"pdftotext", pdf.string(), txt.string()});
    *text = read_file(txt);
  }

  // Exports through the bridge, stores the file and reads it with python-docx.
  Json read_back(int64_t id, const std::string& function = "export_contract_to_docx") {
    // The function name is a parameter so that any export with the same reply (success, filename,
    // data) can be read back. The file is left in the folder, and a test may print it afterwards.
    const Json r = call(function, {id});
    EXPECT_EQ(true, r["success"]) << r.dump();
    // The name is built from the contract number, so contracts read back here must carry
    // Д-2025-003, the generated ones included.
    EXPECT_EQ("Договор_Д-2025-003.docx", r["filename"]);
    const auto path = fx.dir / "contract.docx";
    testing::write_file(path, decode_base64_lenient(r["data"]));
    const auto out = fx.dir / "contract.json";
    const testing::RunResult read = testing::run_program(
        {"/usr/bin/python3", QUILLORY_SOURCE_DIR "/tests/documents/read_docx.py", path.string(),
         out.string()});
    // This function returns a value, so it cannot use ASSERT. A failed reader is reported with
    // EXPECT and gives an empty object, which avoids parsing a JSON file that may not have been
    // written.
    const int status = read.exit_status;
    EXPECT_EQ(0, status) << "python-docx could not read the document\n" << read.err;
    return status == 0 ? Json::parse(read_file(out)) : Json::object();
  }

  BridgeFixture fx;
  int64_t company = 0;
};

// The paragraphs of the body after the opening ones.
Json body_after_opening(const Json& doc, size_t opening) {
  // Index 0 of the result is the first item made from the contract's own text. With 18 items and
  // an opening of 3, the result holds items 3 to 17; an opening beyond the end gives an empty
  // array.
  Json out = Json::array();
  for (size_t i = opening; i < doc["body"].size(); ++i) out.push_back(doc["body"][i]);
  return out;
}

TEST_F(ContractDocx, LaysOutEveryKindOfLine) {
  // Each line aims at one rule of the converter: outer blanks and a CRLF ending, bold inside a
  // line, dash items with and without bold, a bullet, too many hashes, a row with too many cells,
  // a row with dashes inside a cell, an unclosed bold mark. The last row has no newline after it,
  // so the text ends while a table is still being collected.
  const std::string text =
      "### Договор № Д-2025-003\n"
      "\n"
      "  Обычный  абзац \r\n"
      "Оплата **в течение** пяти дней\n"
      "- пункт **важно** списка\n"
      "- простой пункт\n"
      "• второй пункт\n"
      "#### четыре решётки\n"
      "## Подзаголовок **как есть**\n"
      "| А | Б |\n"
      "|---|---|\n"
      "| 1 | 2 | 3 |\n"
      "| x --- y | z |\n"
      "| **жирно** | <br> |\n"
      "Сразу после таблицы\n"
      "---\n"
      "**незакрытый жирный\n"
      "| один |";
  const Json doc = read_back(contract(text));

  // Opening: a centred empty bold 14 pt run, then two empty paragraphs for a dated contract.
  const Json& b = doc["body"];
  // A fatal check, because the lines below index the first three items.
  ASSERT_GE(b.size(), 3u);
  EXPECT_EQ("CENTER", b[0]["alignment"]);
  ASSERT_EQ(1u, b[0]["runs"].size());
  EXPECT_EQ(true, b[0]["runs"][0]["bold"]);
  EXPECT_EQ(14.0, b[0]["runs"][0]["size"]);
  EXPECT_EQ("", b[1]["text"]);
  EXPECT_EQ("", b[2]["text"]);

  const Json body = body_after_opening(doc, 3);
  // These nine entries match body items 0 to 8, up to the table. A dash item that contains bold
  // stays an ordinary justified paragraph and keeps its dash, while a plain item loses its marker
  // and gets no alignment. Four hashes are not a heading, and a real heading keeps its asterisks
  // as text.
  struct {
    const char* text;
    const char* alignment;  // "" for none (the style's left alignment)
  } paragraphs[] = {
      {"Договор № Д-2025-003", "CENTER"},
      {"", ""},
      {"Обычный  абзац", "JUSTIFY"},
      {"Оплата в течение пяти дней", "JUSTIFY"},
      {"- пункт важно списка", "JUSTIFY"},
      {"простой пункт", ""},
      {"второй пункт", ""},
      {"#### четыре решётки", "JUSTIFY"},
      {"Подзаголовок **как есть**", "CENTER"},
  };
  // Six more items follow the nine paragraphs: the table, an empty paragraph, two lines of text,
  // the last table and its empty paragraph. That makes 15, so the indexes used below, up to 14,
  // exist.
  ASSERT_GE(body.size(), std::size(paragraphs) + 6);
  for (size_t i = 0; i < std::size(paragraphs); ++i) {
    EXPECT_EQ(paragraphs[i].text, body[i]["text"]) << i;
    // A paragraph without an alignment of its own reads back as null, so the empty string in the
    // list is turned into null before comparing.
    EXPECT_EQ(*paragraphs[i].alignment ? Json(paragraphs[i].alignment) : Json(nullptr),
              body[i]["alignment"])
        << i;
  }
  // Heading: one bold 13 pt run in the run font, East Asian slot too.
  const Json& heading = body[0]["runs"][0];
  EXPECT_EQ(true, heading["bold"]);
  EXPECT_EQ(13.0, heading["size"]);
  EXPECT_EQ("Times New Roman", heading["font"]);
  // Word chooses a font by script from separate slots, and python-docx's font name covers only the
  // Latin one. The East Asian slot is therefore read and checked separately.
  EXPECT_EQ("Times New Roman", heading["east_asia"]);
  // Bold runs: three pieces, the middle one bold, no asterisks.
  const Json& runs = body[3]["runs"];
  // The line splits at the asterisks into "Оплата ", "в течение" and " пяти дней"; the blanks next
  // to the marks stay in the outer runs.
  ASSERT_EQ(3u, runs.size());
  EXPECT_EQ(false, runs[0]["bold"]);
  EXPECT_EQ("в течение", runs[1]["text"]);
  EXPECT_EQ(true, runs[1]["bold"]);
  EXPECT_EQ(false, runs[2]["bold"]);
  EXPECT_EQ(12.0, runs[2]["size"]);
  // Run 1 is "важно": the dash and the word before it form run 0, which shows that the dash item
  // went through the same splitting at the asterisks.
  EXPECT_EQ(true, body[4]["runs"][1]["bold"]);
  // List lines: 1.25 cm left, a first line 0.75 cm further left, regular 12 pt.
  for (size_t i : {5u, 6u}) {
    // 709 twips are 1.25 cm and 425 twips 0.75 cm. The negative first line indent pulls the first
    // line back to the left, giving a hanging indent.
    EXPECT_EQ(709 * kEmuPerTwip, body[i]["left_indent"]) << i;
    EXPECT_EQ(-425 * kEmuPerTwip, body[i]["first_line_indent"]) << i;
    EXPECT_EQ(false, body[i]["runs"][0]["bold"]);
    EXPECT_EQ(12.0, body[i]["runs"][0]["size"]);
  }
  // Null means that an ordinary paragraph sets no indent of its own, which differs from an indent
  // of zero.
  EXPECT_EQ(nullptr, body[3]["left_indent"]);

  // The table: rows with "---" dropped, two columns from the first row.
  const Json& table = body[9];
  ASSERT_EQ("table", table["kind"]);
  EXPECT_EQ("Table Grid", table["style"]);
  EXPECT_EQ("CENTER", table["alignment"]);
  // Five table lines go in. The separator and the row "x --- y" are dropped, the latter because
  // the dashes count even inside a cell, and three rows remain.
  EXPECT_EQ(3, table["rows"]);
  // The first row has two cells and fixes the width, so the third cell of "| 1 | 2 | 3 |" is lost.
  EXPECT_EQ(2, table["columns"]);
  EXPECT_EQ("А", table["cells"][0][0]["text"]);
  EXPECT_EQ("2", table["cells"][1][1]["text"]);
  EXPECT_EQ("**жирно**", table["cells"][2][0]["text"]);  // markup stays in cells
  EXPECT_EQ("<br>", table["cells"][2][1]["text"]);
  for (const auto& row : table["cells"])
    for (const auto& cell : row) {
      // Cells carry an explicit left alignment, unlike the list lines above, where it reads back
      // as null.
      EXPECT_EQ("LEFT", cell["alignment"]);
      for (const auto& run : cell["runs"]) {
        EXPECT_EQ(11.0, run["size"]);
        EXPECT_EQ(false, run["bold"]);
      }
    }
  // The empty paragraph after the table, then the line that ended it.
  EXPECT_EQ("p", body[10]["kind"]);
  EXPECT_EQ("", body[10]["text"]);
  EXPECT_EQ("Сразу после таблицы", body[11]["text"]);
  // "---" is not printed: the line after it starts a new page.
  EXPECT_EQ(false, body[11]["page_break_before"]);
  // A bold mark that is never closed runs to the end of the line: one bold run, with the asterisks
  // removed. No item stands for the dashes, so this line directly follows the one before them.
  ASSERT_EQ(1u, body[12]["runs"].size());
  EXPECT_EQ("незакрытый жирный", body[12]["runs"][0]["text"]);
  EXPECT_EQ(true, body[12]["runs"][0]["bold"]);
  EXPECT_EQ(true, body[12]["page_break_before"]);
  // A table pending at the end is emitted too.
  ASSERT_EQ("table", body[13]["kind"]);
  // The width comes from each table's own first row, here a single cell. The empty paragraph
  // follows a table even at the very end of the document.
  EXPECT_EQ(1, body[13]["columns"]);
  EXPECT_EQ("", body[14]["text"]);
  // The exact size rules out stray items after the last one checked.
  EXPECT_EQ(15u, body.size());

  // Page and base style.
  EXPECT_EQ(1134 * kEmuPerTwip, doc["margins"]["top"]);
  // 1134 twips are 2 cm, 1701 are 3 cm and 850 are 1.5 cm. The comparison goes through twips
  // because whole twips do not hit the centimetre exactly: 1134 * 635 is 720090 EMU, while 2 cm
  // are 720000.
  EXPECT_EQ(1134 * kEmuPerTwip, doc["margins"]["bottom"]);
  EXPECT_EQ(1701 * kEmuPerTwip, doc["margins"]["left"]);
  EXPECT_EQ(850 * kEmuPerTwip, doc["margins"]["right"]);
  EXPECT_EQ("Times New Roman", doc["normal"]["font"]);
  EXPECT_EQ("Times New Roman", doc["normal"]["east_asia"]);
  EXPECT_EQ(12.0, doc["normal"]["size"]);
  EXPECT_EQ(1.5, doc["normal"]["line_spacing"]);
  // Zero has to be written out in the style; a spacing left unset would read back as null and fail
  // here.
  EXPECT_EQ(0, doc["normal"]["space_before"]);
  EXPECT_EQ(0, doc["normal"]["space_after"]);
}

TEST_F(ContractDocx, GeneratedContractGivesTheRequisitesTable) {
  const Json tpl = call("create_contract_template",
                        {{{"name", "Договор № {number}"},
                          {"clauses", {{{"number", 1}, {"title", "Предмет"}, {"text", "Услуги."}}}},
                          {"appendixes", {{{"name", "Приложение 1"}, {"content", "Смета"}}}}}});
  const Json r = call("generate_contract_from_template",
                      {tpl["id"], company, {{"number", "Д-2025-003"}, {"date", "2025-01-28"}}});
  ASSERT_EQ(true, r["success"]) << r.dump();
  const Json doc = read_back(r["id"]);
  Json table;
  std::vector<std::string> texts;
  // The items are sorted into one table and the texts of the paragraphs. A later table would
  // replace an earlier one, which is enough here because the appendix holds only a word.
  for (const auto& item : doc["body"]) {
    if (item["kind"] == "table")
      table = item;
    else
      texts.push_back(item["text"]);
  }
  ASSERT_TRUE(table.is_object());
  // The header and 13 rows of requisites, from the names in row 1 to the seals in row 13. The
  // separator line of the contract text is not a row.
  EXPECT_EQ(14, table["rows"]);
  EXPECT_EQ(2, table["columns"]);
  EXPECT_EQ("Исполнитель:", table["cells"][0][0]["text"]);
  EXPECT_EQ("Заказчик:", table["cells"][0][1]["text"]);
  EXPECT_EQ("ООО «Ромашка»", table["cells"][1][1]["text"]);
  EXPECT_EQ("м.п.", table["cells"][13][0]["text"]);
  // Compares whole paragraphs, so a match also proves that no asterisks, hashes or outer blanks
  // are left around the text.
  auto has = [&](const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  };
  EXPECT_TRUE(has("Договор № Д-2025-003"));
  EXPECT_TRUE(
      has("г. Москва" + std::string(88, ' ') + "28 января 2025 г."));  // justified, spaces kept
  EXPECT_TRUE(has("1. Предмет"));
  // The template has one clause, so the section added after it gets number 2.
  EXPECT_TRUE(has("2. АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН"));
  EXPECT_TRUE(has("Приложение 1"));
  // The appendix begins a page of its own; no dashes are printed.
  EXPECT_FALSE(has("---"));
  for (const auto& item : doc["body"]) {
    if (item["kind"] == "p" && item["text"] != "") {
      // Both directions are checked: the appendix must start a page and no other paragraph with
      // text may. Empty paragraphs are skipped.
      EXPECT_EQ(item["text"] == "Приложение 1", item["page_break_before"]) << item["text"];
    }
  }
}

// A bar or a line break inside a party's value neither splits the row of
// the requisites table nor cuts the value short.
TEST_F(ContractDocx, RequisitesWithBarsAndLineBreaksStayWhole) {
  // The values hold a bar in the middle, a line break, a bar already preceded by a backslash, two
  // bars in a row and a bar at the very end, where splitting a row goes wrong most easily.
  testing::insert_settings(*fx.db, {.company_name = "ООО «Свои | Наши»",
                                    .company_address = "г. Тверь,\nул. Лесная, 1",
                                    .company_director = "Петров \\| П. П.",
                                    .bank_name = "АО «Банк | Филиал»"});
  const int64_t other = testing::insert_company(*fx.db, {.name = "ООО «A | B»",
                                                         .legal_address = "г. Москва | офис 5",
                                                         .bank_name = "ПАО «Банк || Два»",
                                                         .director = "Иванов И. И. |"});
  const Json tpl =
      call("create_contract_template",
           {{{"name", "Договор № {number}"},
             {"clauses", {{{"number", 1}, {"title", "Предмет"}, {"text", "Услуги."}}}}}});
  const Json r = call("generate_contract_from_template",
                      {tpl["id"], other, {{"number", "Д-2025-003"}, {"date", "2025-01-28"}}});
  ASSERT_EQ(true, r["success"]) << r.dump();
  const Json doc = read_back(r["id"]);
  Json table;
  for (const auto& item : doc["body"])
    if (item["kind"] == "table") table = item;
  ASSERT_TRUE(table.is_object());
  EXPECT_EQ(14, table["rows"]);
  // The header fixes two columns, so an unprotected bar would not widen the table. It would push
  // "Наши»" into the other party's column and drop what no longer fits.
  EXPECT_EQ(2, table["columns"]);
  // A line break after a comma comes back as one space. The backslash the user typed before a bar
  // survives: the bar gets a second backslash in the contract text, and reading the table takes
  // only that one away. The last entry shows that no row has moved.
  struct {
    int row, column;
    const char* text;
  } cells[] = {
      {1, 0, "ООО «Свои | Наши»"},
      {1, 1, "ООО «A | B»"},
      {3, 0, "Место нахождения: г. Тверь, ул. Лесная, 1"},
      {3, 1, "Место нахождения: г. Москва | офис 5"},
      {5, 0, "в АО «Банк | Филиал»"},
      {5, 1, "в ПАО «Банк || Два»"},
      {10, 0, "Петров \\| П. П."},
      {10, 1, "Иванов И. И. |"},
      {13, 1, "м.п."},
  };
  for (const auto& c : cells)
    EXPECT_EQ(c.text, table["cells"][c.row][c.column]["text"]) << c.row << "/" << c.column;
}

TEST_F(ContractDocx, TwinsGiveTheSameDocumentAndEdgeContractsStillOpen) {
  const int64_t id = contract("Текст");
  const Json first = call("export_contract_to_docx", {id});
  // Whole replies are compared, file name and base64 data included, so the three functions must
  // produce the same bytes for one contract.
  EXPECT_EQ(first, call("export_contract_preview_to_docx", {id}));
  EXPECT_EQ(first, call("export_contract_to_docx_OLD", {id}));

  // No date: two opening paragraphs; no text: nothing else.
  const Json undated = read_back(contract("", ""));
  EXPECT_EQ(2u, undated["body"].size());
  EXPECT_EQ(3u, read_back(contract(""))["body"].size());

  // Characters XML cannot carry are left out; the file still opens.
  // Broken UTF-8 cannot travel in JSON; it is written into the file directly.
  const int64_t odd_id = contract("");
  {
    // The inner block destroys this connection before the export reads the row.
    Connection conn = fx.db->get_connection();
    Statement(conn, "UPDATE contracts SET description = ? WHERE id = ?")
        .bind_all(std::string("до\x01\x0b\x1fпосле\tтаб ") + "\xff\xfe\xed\xa0\x80" + "&<>\"'",
                  odd_id)
        .run();
  }
  // The contract is dated, so its text comes after three opening paragraphs, at index 3. Control
  // characters, stray bytes and the encoded surrogate vanish, while the tab, the blank and the
  // characters XML has to escape come back unchanged.
  const Json odd = read_back(odd_id);
  EXPECT_EQ("допосле\tтаб &<>\"'", odd["body"][3]["text"]);

  // An unknown contract is an ordinary answer to the caller and leaves no trace in the log.
  const std::string log_before = read_file(fx.log_path);
  for (const char* fn : {"export_contract_to_docx", "export_contract_preview_to_docx",
                         "export_contract_to_docx_OLD"})
    EXPECT_EQ(Json({{"success", false}, {"error", "Договор не найден"}}), call(fn, {9999})) << fn;
  EXPECT_EQ(log_before, read_file(fx.log_path));
}

// A word processor opens the file: LibreOffice converts it to PDF and the
// text is there.
TEST_F(ContractDocx, LibreOfficeConvertsItToPdf) {
  const std::string soffice = find_program("soffice");
  ASSERT_FALSE(soffice.empty()) << "LibreOffice (libreoffice-writer-nogui) is a test dependency";
  const Json tpl =
      call("create_contract_template",
           {{{"name", "Договор № {number}"},
             {"clauses", {{{"number", 1}, {"title", "Предмет"}, {"text", "- услуги"}}}}}});
  const Json r = call("generate_contract_from_template",
                      {tpl["id"], company, {{"number", "Д-2025-003"}, {"date", "2025-01-28"}}});
  const Json file = call("export_contract_to_docx", {r["id"]});
  // print_with_libreoffice expects exactly this name. The file is stored here directly, so this
  // test does not depend on python-docx.
  const auto docx = fx.dir / "contract.docx";
  testing::write_file(docx, decode_base64_lenient(file["data"]));
  std::string text;
  ASSERT_NO_FATAL_FAILURE(print_with_libreoffice(soffice, &text));
  EXPECT_NE(std::string::npos, text.find("Договор № Д-2025-003")) << text;
  EXPECT_NE(std::string::npos, text.find("АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН")) << text;
  EXPECT_NE(std::string::npos, text.find("Заказчик:")) << text;
}

// A contract from a ready template, as a word processor prints it: the
// number in the title, the parties «в лице» in the genitive, the amount in
// figures and words, one requisites table under the template's role names,
// and the appendix on a page of its own without stray dashes.
TEST_F(ContractDocx, ReadyTemplateContractPrintsWhole) {
  const std::string soffice = find_program("soffice");
  ASSERT_FALSE(soffice.empty()) << "LibreOffice (libreoffice-writer-nogui) is a test dependency";
  // No position is given for our director, so the text and the table must fall back to
  // "Генеральный директор"; the buyer has a position of its own.
  testing::insert_settings(
      *fx.db, {.company_name = "ООО «Вектор»", .company_director = "Петров Петр Петрович"});
  const int64_t buyer = testing::insert_company(*fx.db, {.name = "ООО «Ромашка»",
                                                         .director = "Иванова Анна Сергеевна",
                                                         .director_position = "Директор"});
  ASSERT_EQ(true, call("add_starter_templates")["success"]);
  Json supply;
  // The template is found by its name, since the ids handed out are not part of the reply checked
  // above. If none matches, supply stays null and the check below stops the test.
  for (const Json& t : call("get_contract_templates"))
    if (t["name"] == "Договор № {number} поставки") supply = t;
  ASSERT_TRUE(supply.is_object());
  const Json r = call("generate_contract_from_template", {supply["id"],
                                                          buyer,
                                                          {{"number", "Д-2025-003"},
                                                           {"date", "2025-01-28"},
                                                           {"amount", 1250000.5},
                                                           {"vat_rate", 20}}});
  ASSERT_EQ(true, r["success"]) << r.dump();

  const Json doc = read_back(r["id"]);
  std::vector<Json> tables;
  for (const auto& item : doc["body"])
    if (item["kind"] == "table") tables.push_back(item);
  ASSERT_EQ(2u, tables.size());  // the requisites and the appendix's table of goods
  // Row 9 holds the positions in the nominative, while the opening sentence of the contract needs
  // the genitive; both forms are checked in this test.
  EXPECT_EQ(14, tables[0]["rows"]);
  EXPECT_EQ("Поставщик:", tables[0]["cells"][0][0]["text"]);
  EXPECT_EQ("Покупатель:", tables[0]["cells"][0][1]["text"]);
  EXPECT_EQ("Генеральный директор", tables[0]["cells"][9][0]["text"]);
  EXPECT_EQ("Директор", tables[0]["cells"][9][1]["text"]);

  std::string text;
  // Prints the contract.docx that read_back left in the folder, so it has to come after that call.
  ASSERT_NO_FATAL_FAILURE(print_with_libreoffice(soffice, &text));
  std::vector<std::string> pages;
  // Each turn takes the text up to the next form feed or the end. For "A\fB\f" the pages are "A"
  // and "B": after the second one, from equals the size, so the closing form feed adds no empty
  // page.
  for (size_t from = 0, ff; from < text.size(); from = ff + 1) {
    ff = text.find('\f', from);
    if (ff == std::string::npos) ff = text.size();
    // Line wrapping depends on the layout, so every run of white space becomes one blank;
    // otherwise a phrase broken over two lines would not be found.
    pages.push_back(std::regex_replace(text.substr(from, ff - from), std::regex("\\s+"), " "));
  }
  std::string all;
  for (const auto& page : pages) all += page + " ";
  ASSERT_GE(pages.size(), 2u);
  // The VAT is contained in the amount: 1250000.50 * 20 / 120 = 208333.4167, rounded to 208333.42.
  for (const char* expected : {
           "Договор № Д-2025-003 поставки",
           "ООО «Вектор», именуемое в дальнейшем «Поставщик», в лице Генерального директора "
           "Петрова Петра Петровича",
           "ООО «Ромашка», именуемое в дальнейшем «Покупатель», в лице Директора Ивановой Анны "
           "Сергеевны",
           "1 250 000,50 руб. (Один миллион двести пятьдесят тысяч рублей 50 копеек), в том "
           "числе НДС 20% — 208 333 рубля 42 копейки",
       })
    EXPECT_NE(std::string::npos, all.find(expected)) << expected << "\n" << all;
  EXPECT_EQ(0u, pages[0].find("Договор № Д-2025-003 поставки")) << pages[0];
  // The first and the last occurrence coincide when the heading is printed once.
  EXPECT_EQ(all.find("АДРЕСА, РЕКВИЗИТЫ"), all.rfind("АДРЕСА, РЕКВИЗИТЫ")) << all;
  EXPECT_EQ(std::string::npos, all.find("---")) << all;
  // A brace in the print would be a placeholder left unfilled.
  EXPECT_EQ(std::string::npos, all.find('{')) << all;
  // The appendix opens its own page, its number and its title on top.
  size_t appendix_page = 0;
  // The last page with the word wins, and 0 doubles as "not found", which is why the check below
  // demands a later page.
  for (size_t i = 0; i < pages.size(); ++i)
    if (pages[i].find("СПЕЦИФИКАЦИЯ") != std::string::npos) appendix_page = i;
  ASSERT_GT(appendix_page, 0u);
  EXPECT_EQ(0u, pages[appendix_page].find("Приложение № 1 СПЕЦИФИКАЦИЯ к Договору № Д-2025-003"))
      << pages[appendix_page];
  // The title must not also stand on the page before, as it would if the break came after it.
  EXPECT_EQ(std::string::npos, pages[appendix_page - 1].find("Приложение № 1 СПЕЦИФИКАЦИЯ"));
}

}  // namespace
}  // namespace quillory
