// process_file_for_ai on files: the kind by extension, PDF, DOCX, DOC and
// the text kinds with their failures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "ai/extract/extract.h"
#include "ai/extract/pdf_fixtures.h"
#include "support/allocator.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory::extract {
namespace {

using testing::make_pdf;
using testing::read_fixture;
using testing::scanned_page;
using testing::TempDir;
using testing::text_page;
using testing::write_file;

// The non-blank lines of a text: MuPDF ends each line and each block with
// a line break, so a page's text carries blank lines of its own.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string failure_of(const std::string& path) {
  try {
    process_file_for_ai(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(no failure)";
}

class Documents : public ::testing::Test {
 protected:
  std::string put(const std::string& name, const std::string& bytes) {
    write_file(dir / name, bytes);
    return (dir / name).string();
  }
  TempDir dir;
};

TEST(Extension, LastDotOfTheLastComponentLowerCased) {
  struct {
    const char* path;
    const char* ext;
  } cases[] = {{"SCAN.PDF", ".pdf"},
               {"/a.b/c", ""},
               {"noext", ""},
               {".env", ""},
               {"name.", ""},
               {"x.tar.GZ", ".gz"},
               {"/tmp/Договор.Docx", ".docx"}};
  for (const auto& c : cases) EXPECT_EQ(c.ext, extension_of(c.path)) << c.path;
}

TEST_F(Documents, KindIsChosenByExtensionAlone) {
  const auto png = process_file_for_ai(put("photo.png", "\xFF\xD8\xFF\xE0jpeg bytes"));
  EXPECT_EQ("image", png.type);
  EXPECT_EQ("image/png", png.mime_type);  // a JPEG named .png is still image/png
  EXPECT_EQ("\xFF\xD8\xFF\xE0jpeg bytes", decode_base64_lenient(png.data));
  EXPECT_EQ("photo.png", png.file_name);
  EXPECT_EQ("image/tiff", process_file_for_ai(put("card.TIF", "II*")).mime_type);
  EXPECT_EQ("image/jpeg", process_file_for_ai(put("a.jpeg", "x")).mime_type);

  EXPECT_EQ("Неподдерживаемый формат файла: .md", failure_of(put("notes.md", "text")));
  EXPECT_EQ("Неподдерживаемый формат файла: .odt", failure_of(put("card.ODT", "text")));
  EXPECT_EQ("Неподдерживаемый формат файла: ", failure_of(put("README", "text")));
  // the content is never looked at: a PDF named .txt is read as text
  EXPECT_EQ("text", process_file_for_ai(put("doc.txt", make_pdf({text_page("Hi")}))).type);
  EXPECT_NE(std::string::npos, failure_of((dir / "missing.png").string()).find("missing.png"));
}

TEST_F(Documents, PdfTextOfTheFirstThreePagesElseAPictureOfTheFirst) {
  const auto one = process_file_for_ai(put("one.PDF", make_pdf({text_page("Invoice 15")})));
  EXPECT_EQ("text", one.type);
  EXPECT_EQ("Invoice 15", one.data);
  EXPECT_EQ("text/plain", one.mime_type);

  const auto blank_first =
      process_file_for_ai(put("b.pdf", make_pdf({"", text_page("Second"), text_page("Third")})));
  EXPECT_EQ((std::vector<std::string>{"Second", "Third"}), lines_of(blank_first.data));

  const auto five =
      process_file_for_ai(put("f.pdf", make_pdf({text_page("P1"), text_page("P2"), text_page("P3"),
                                                 text_page("P4"), text_page("P5")})));
  EXPECT_EQ((std::vector<std::string>{"P1", "P2", "P3"}), lines_of(five.data));

  const auto fourth =
      process_file_for_ai(put("late.pdf", make_pdf({"", "", "", text_page("Too late")})));
  EXPECT_EQ("image", fourth.type);
  EXPECT_EQ("image/png", fourth.mime_type);

  const auto scan = process_file_for_ai(put("scan.pdf", make_pdf({scanned_page()})));
  EXPECT_EQ("image", scan.type);
  const std::string png = decode_base64_lenient(scan.data);
  ASSERT_EQ("\x89PNG\r\n\x1a\n", png.substr(0, 8));
  // 612 x 792 points at 150 dpi: 1275 x 1650 pixels, in the IHDR chunk
  auto be32 = [&](size_t at) {
    return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
           (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(1275u, be32(16));
  EXPECT_EQ(1650u, be32(20));

  const auto cyrillic =
      process_file_for_ai(put("ru.pdf", read_fixture("docs/synthetic/invoice_ru.pdf")));
  EXPECT_NE(std::string::npos, cyrillic.data.find("Счёт на оплату")) << cyrillic.data;
}

TEST_F(Documents, DamagedPdfFailsWithItsText) {
  const std::string damaged = failure_of(put("bad.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog"));
  EXPECT_EQ(0u, damaged.rfind("Ошибка обработки PDF: ", 0)) << damaged;
  const std::string noise = failure_of(put("noise.pdf", std::string(3000, '\x07')));
  EXPECT_EQ(0u, noise.rfind("Ошибка обработки PDF: ", 0)) << noise;
  EXPECT_EQ(0u, failure_of((dir / "none.pdf").string()).rfind("Ошибка обработки PDF: ", 0));
  // a truncated file is repaired by MuPDF or refused, never a crash
  const std::string pdf = make_pdf({text_page("Cut short")});
  try {
    process_file_for_ai(put("cut.pdf", pdf.substr(0, pdf.size() / 2)));
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(0u, std::string(e.what()).rfind("Ошибка обработки PDF: ", 0)) << e.what();
  }
}

// Only regular files are read: a pipe with no writer or a directory under
// a document's name is refused at once, never waited on.
TEST_F(Documents, WhatIsNotARegularFileIsRefused) {
  const std::string fifo = (dir / "pipe.txt").string();
  ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
  std::filesystem::create_directory(dir / "folder.docx");
  const std::string folder = (dir / "folder.docx").string();
  const std::string missing = (dir / "none.png").string();
  struct {
    std::string path;
    std::string failure;  // its start
  } cases[] = {
      {fifo, "Не является обычным файлом: " + fifo},
      {folder, "Не является обычным файлом: " + folder},
      {missing, "Файл не найден: " + missing + " ("},
  };
  for (const auto& c : cases)
    EXPECT_EQ(0u, failure_of(c.path).rfind(c.failure, 0)) << failure_of(c.path);
}

TEST_F(Documents, DocxParagraphsAndTableCells) {
  const auto d =
      process_file_for_ai(put("invoice.docx", read_fixture("docs/synthetic/invoice_ru.docx")));
  EXPECT_EQ("text", d.type);
  EXPECT_NE(std::string::npos, d.data.find("Счёт на оплату № 15 от 3 марта 2025 г.\n"));
  // a table row reads as one line of tab-separated cells
  EXPECT_NE(std::string::npos,
            d.data.find("1\tБумага офисная А4, 500 л.\t10\tпач.\t350,00\t3 500,00\n"))
      << d.data;
  EXPECT_EQ("Файл не является документом DOCX: Not a zip archive",
            failure_of(put("fake.docx", "plain text")));
}

// A 78 KB DOCX whose document.xml unpacks to 80 MB of twenty million empty
// elements, then one paragraph. Read as a tree it takes gigabytes; read as a
// stream, memory is what the text needs. Measured in a child process, so
// that nothing else this test program did counts.
TEST_F(Documents, DocxOfMillionsOfElementsIsReadInLittleMemory) {
  const std::string path =
      put("bomb.docx", read_fixture("docs/hostile/twenty_million_elements.docx"));
  const pid_t child = ::fork();
  ASSERT_NE(-1, child);
  if (child == 0) {
    bool ok = false;
    try {
      ok = process_file_for_ai(path).data == "Конец\n";
    } catch (...) {
    }
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  rusage usage{};
  ASSERT_EQ(child, ::wait4(child, &status, 0, &usage));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status)) << "the paragraph after the elements was not read";
  if (testing::kPlainAllocator) {
    EXPECT_LT(usage.ru_maxrss, 150 * 1024) << "peak resident kB";
  }
}

TEST_F(Documents, DocThroughAntiword) {
  const auto d =
      process_file_for_ai(put("-invoice.doc", read_fixture("docs/synthetic/invoice_ru.doc")));
  EXPECT_NE(std::string::npos, d.data.find("Счёт на оплату № 15 от 3 марта 2025 г.")) << d.data;
  const std::string bad = failure_of(put("bad.doc", "not a word document"));
  EXPECT_NE(std::string::npos, bad.find("antiword")) << bad;
}

TEST_F(Documents, TextKindsWithoutTextFail) {
  EXPECT_EQ("RTF файл не содержит текста",
            failure_of(put("e.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\par }")));
  EXPECT_EQ("HTML файл не содержит текста",
            failure_of(put("s.htm", "<script>alert('только скрипт')</script>")));
  EXPECT_EQ("Не удалось определить кодировку текстового файла", failure_of(put("e.txt", "")));
  EXPECT_EQ("Привет",
            process_file_for_ai(put("p.RTF", "{\\rtf1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}")).data);
  EXPECT_EQ("Да", process_file_for_ai(put("cp.html", "<meta charset=windows-1251>\xC4\xE0")).data);
  EXPECT_EQ(
      "\xEF\xBB\xBF"
      "Да\n",
      process_file_for_ai(put("bom.txt",
                              "\xEF\xBB\xBF"
                              "Да\r\n"))
          .data);
}

}  // namespace
}  // namespace quillory::extract
