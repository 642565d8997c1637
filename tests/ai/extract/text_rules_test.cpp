// The pure conversions: RTF markup, HTML pages and text-file decoding.
#include "ai/extract/text_rules.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include "support/test_support.h"
#include "util/codepages.h"

namespace quillory::extract {
namespace {

using testing::read_fixture;

TEST(RtfToText, CyrillicEscapesUnicodeAndDestinations) {
  struct {
    const char* rtf;
    const char* expected;
  } cases[] = {
      // \'xx in the document's page; cp1251 when none is named
      {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", "Привет"},
      {R"({\rtf1\ansi \'e0\'e1\'e2})", "абв"},
      // a font with \fcharset204 reads cp1251 even in a cp1252 document
      {R"({\rtf1\ansi\ansicpg1252{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset204 Arial Cyr;}})"
       R"(\f0 \'e0\f1 \'e0})",
       "àа"},
      // \uN with its fallback: one character by default, \ucN changes it
      {R"({\rtf1 \u1040?\u1041?})", "АБ"},
      {R"({\rtf1\uc2 \u1040??x})", "Аx"},
      {R"({\rtf1\uc1 \u1040\'c0 b})", "А b"},
      {R"({\rtf1 \u-3913?})", "\uf0b7"},  // negative values are the upper half
      // skipped destinations, nested ones too, and \* ones
      {R"({\rtf1{\fonttbl{\f0 Times;}}{\colortbl;\red0\green0\blue0;}{\stylesheet{\s0 Normal;}})"
       R"({\info{\title Заголовок}{\author Я}}{\*\generator Word;}{\pict\pngblip 89504e47}Текст})",
       "Текст"},
      {R"({\rtf1 a{\*\unknown{\nested b}c}d})", "ad"},
      {R"({\rtf1 a{\b жирный}{\i {\ul вложенный}} b})", "aжирныйвложенный b"},
      // paragraph, line, tab and table cells
      {R"({\rtf1 one\par two\line three\tab four\cell five\row})", "one\ntwo\nthree\tfour\tfive\n"},
      // escaped specials and markup line breaks
      {"{\\rtf1 \\{x\\}\\\\y\r\nz}", "{x}\\yz"},
      // binary data is skipped whole, even when it looks like markup
      {"{\\rtf1 a\\bin4 }{\\b c}", "a c"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, rtf_to_text(c.rtf)) << c.rtf;
}

TEST(RtfToText, RealDocumentsWithCyrillic) {
  const std::string invoice = rtf_to_text(read_fixture("docs/synthetic/invoice_ru.rtf"));
  EXPECT_NE(std::string::npos, invoice.find("Счёт на оплату № 15 от 3 марта 2025 г.")) << invoice;
  EXPECT_NE(std::string::npos, invoice.find("ООО «Ромашка»"));
  EXPECT_NE(std::string::npos, invoice.find("Картридж лазерный (совместимый)"));

  const std::string ruling = rtf_to_text(read_fixture("docs/striprtf/bytes.rtf"));
  EXPECT_NE(std::string::npos, ruling.find("ОСОБА_")) << ruling.substr(0, 400);
  const std::string nested = rtf_to_text(read_fixture("docs/rtfpipe/Issue34.rtf"));
  EXPECT_NE(std::string::npos, nested.find("Гулько")) << nested.substr(0, 400);
}

TEST(RtfToText, BrokenMarkupStillGivesText) {
  EXPECT_EQ("ab", rtf_to_text("}}{\\rtf1 a}}b"));
  EXPECT_EQ("x", rtf_to_text("{{{{{{{{x"));
  EXPECT_EQ("4", rtf_to_text("{\\rtf1 \\'4"));  // half an escape: the digit is text
  EXPECT_EQ("", rtf_to_text("\\"));
  EXPECT_EQ("", rtf_to_text("{\\rtf1\\bin999999999 abc}"));
}

TEST(HtmlToText, DropsScriptsAndFoldsLines) {
  struct {
    const char* html;
    const char* expected;
  } cases[] = {
      {"<html><head><title>Счёт</title><style>p{color:red}</style>"
       "<script>var a = 'нет';</script><meta charset=utf-8><link rel=x href=y></head>"
       "<body><p>Первый   абзац</p>\n<p>  второй  </p><!-- комментарий --></body></html>",
       "СчётПервый абзац второй"},
      // text nodes are joined without separators: cells run together
      {"<table><tr><td>a</td><td>b</td></tr></table>", "ab"},
      {"<p>one\ntwo\r\nthree\rfour</p>", "one two three four"},
      {"<p>a b  c</p>", "a b c"},
      {"<p>&nbsp;x&amp;y&lt;</p>", "x&y<"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, html_to_text(c.html)) << c.html;
  EXPECT_EQ("", html_to_text("<html><script>only('script')</script><style>x{}</style></html>"));
}

// The markup that decides what is text, each case as a browser reads it,
// except that text stays where the page writes it (a full HTML parser would
// move the paragraph out of the table).
TEST(HtmlToText, ReadsMarkupAsABrowserDoes) {
  struct {
    std::string html;
    const char* expected;
  } cases[] = {
      {"<table><tr><td>a</td></tr><p>b</p><tr><td>c</td></tr></table>", "abc"},
      {"<a title=\"x>y\" href='1>2' data-x=3>t</a>", "t"},
      {"a<!-->b<!--->c<!-- x -- y --!>d<!-- unclosed", "abcd"},
      {"<!DOCTYPE html><?xml version=\"1.0\"?>a</ b>c</>d", "acd"},
      {"1 < 2 & 3 <4 <", "1 < 2 & 3 <4 <"},
      {"<script>a</scriptx>'</script>'</SCRIPT >c<style>p{}</style\n>d", "'cd"},
      {"<title>a<b>&amp;</title><textarea>\n x</textarea>", "a<b>& x"},
      {"a<pre>\nb</pre><xmp><i>&amp;</i></xmp>", "ab<i>&amp;</i>"},
      {"&copy2026 &notit; &#x41;&#65&#150;&#0;&#xD800;&#99999999; &unknown; &#; &",
       "\u00A92026 \u00ACit; AA\u2013\uFFFD\uFFFD\uFFFD &unknown; &#; &"},
      {std::string("a\0b<i>c\0</i>", 13), "abc"},
      {"a<b c=\"unclosed", "a"},
      {"x<plaintext><b>y&amp;", "x<b>y&amp;"},
      {"<p>Текст<br>абзаца\u2028второй\u0085третий</p>", "Текстабзаца второй третий"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, html_to_text(c.html)) << c.html;
}

TEST(HtmlToText, HonoursTheDeclaredCharsetAndByteOrderMarks) {
  const std::string utf8 = html_to_text(read_fixture("docs/synthetic/invoice_ru.utf8.html"));
  const std::string cp1251 = html_to_text(read_fixture("docs/synthetic/invoice_ru.cp1251.html"));
  EXPECT_NE(std::string::npos, cp1251.find("Счёт на оплату № 15")) << cp1251.substr(0, 200);
  EXPECT_EQ(utf8, cp1251);

  EXPECT_EQ("Да", html_to_text("<meta charset='koi8-r'><p>\xE4\xC1</p>"));
  EXPECT_EQ("Да", html_to_text("<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                               "charset=Windows-1251\"><p>\xC4\xE0</p>"));
  EXPECT_EQ("Да", html_to_text(std::string("\xFF\xFE<\0p\0>\0\x14\x04\x30\x04", 12)));
  EXPECT_EQ("Да", html_to_text(std::string("\xFE\xFF\0<\0p\0>\x04\x14\x04\x30", 12)));
  EXPECT_EQ("Да", html_to_text("\xEF\xBB\xBF<p>Да</p>"));
  // no declaration: UTF-8 with the bad bytes dropped
  EXPECT_EQ("Да", html_to_text("<p>\xD0\x94\xFF\xD0\xB0</p>"));
}

TEST(TextFiles, EncodingFallbacks) {
  const std::string pangram = read_fixture("charsets/pangram.utf-8.txt");
  for (const char* file : {"charsets/pangram.utf-8.txt", "charsets/pangram.windows-1251.txt",
                           "charsets/pangram.koi8-r.txt"})
    EXPECT_EQ(pangram, decode_text_file(read_fixture(file)).value_or("(none)")) << file;

  // KOI8-R with 0x98 (≤) cannot be cp1251 at all
  EXPECT_EQ("≤ мир", decode_text_file("\x98 \xCD\xC9\xD2"));
  // a byte-order mark stays; CR LF and CR become LF
  EXPECT_EQ("\uFEFFa\nb\nc", decode_text_file("\xEF\xBB\xBF"
                                              "a\r\nb\rc"));
  EXPECT_EQ("Привет, мир", decode_text_file("\xCF\xF0\xE8\xE2\xE5\xF2, \xEC\xE8\xF0"));
  EXPECT_EQ(std::nullopt, decode_text_file(""));
  EXPECT_EQ(std::nullopt, decode_text_file(" \r\n\t "));
}

TEST(CodePages, StrictAndLenient) {
  EXPECT_EQ(std::nullopt, decode_strict("a\x98", CodePage::kCp1251));
  EXPECT_EQ("a", decode_lenient("a\x98", CodePage::kCp1251));
  EXPECT_EQ("№", decode_strict("\xF0", CodePage::kIso88595));
  EXPECT_EQ(CodePage::kKoi8r, code_page_by_label("KOI8-R"));
  EXPECT_EQ(std::nullopt, code_page_by_label("shift_jis"));
}

// Every byte of every page against glibc's converter: the tables are
// partly computed, and one wrong offset would garble a whole alphabet.
TEST(CodePages, EveryByteAsIconvReadsIt) {
  const std::pair<CodePage, const char*> pages[] = {{CodePage::kCp1251, "CP1251"},
                                                    {CodePage::kKoi8r, "KOI8-R"},
                                                    {CodePage::kIso88595, "ISO-8859-5"},
                                                    {CodePage::kCp1252, "CP1252"}};
  for (const auto& [page, name] : pages) {
    iconv_t cd = iconv_open("UTF-8", name);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << name;
    for (int b = 1; b < 256; ++b) {
      char in = static_cast<char>(b);
      char out[8] = {};
      char* in_p = &in;
      char* out_p = out;
      size_t in_left = 1, out_left = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const bool assigned =
          iconv(cd, &in_p, &in_left, &out_p, &out_left) != static_cast<size_t>(-1);
      const auto ours = decode_strict(std::string(1, in), page);
      if (assigned)
        EXPECT_EQ(std::string(out, out_p), ours.value_or("(нет)")) << name << " byte " << b;
      else
        EXPECT_EQ(std::nullopt, ours) << name << " byte " << b;
    }
    iconv_close(cd);
  }
}

// What the stream reader makes of word/document.xml; a refusal reads
// "failure:" and its text. The same answer whatever pieces the bytes come
// in: each case is fed whole and one byte at a time.
std::string word_text(std::string_view xml, size_t piece, size_t max_text = 1 << 20) {
  WordXmlText reader(max_text);
  try {
    for (size_t at = 0; at < xml.size(); at += piece) reader.feed(xml.substr(at, piece));
    return reader.finish();
  } catch (const std::runtime_error& e) {
    return std::string("failure:") + e.what();
  }
}

TEST(WordXml, TextParagraphsCellsAndWhatIsNotText) {
  const std::string w = R"(<w:document xmlns:w="w"><w:body>)";
  const std::string end = "</w:body></w:document>";
  struct {
    std::string xml;
    std::string text;
  } cases[] = {
      {w +
           "<w:p><w:r><w:t>Счёт</w:t></w:r><w:r><w:t xml:space=\"preserve\"> № "
           "5</w:t></w:r></w:p>" +
           end,
       "Счёт № 5\n"},
      {w + "<w:p/><w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>" + end,
       "\na\tb\nc\n"},
      // a row reads as one line of tab-separated cells
      {w +
           "<w:tbl><w:tblPr><w:t>стиль</w:t></w:tblPr><w:tr><w:tc><w:p><w:t>1</w:t></w:p></w:tc>"
           "<w:tc><w:p><w:t>Бумага</w:t></w:p></w:tc></w:tr></w:tbl>" +
           end,
       "1\tБумага\n"},
      // deleted text, field codes and formatting are not text
      {w +
           "<w:p><w:r><w:rPr><w:t>x</w:t></w:rPr><w:delText>было</w:delText>"
           "<w:instrText>PAGE</w:instrText><w:t>стало</w:t></w:r></w:p>" +
           end,
       "стало\n"},
      // entities and references decoded, unknown ones kept as written
      {w + "<w:p><w:t>&lt;&amp;&gt;&quot;&apos; &#1044;&#x430; &nbsp; &#0; A&amp</w:t></w:p>" + end,
       "<&>\"' Да &nbsp; &#0; A&amp\n"},
      // comments, CDATA, declarations and instructions
      {"<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"]>\">]>" + w +
           "<!-- <w:t>нет</w:t> --><w:p><w:t><![CDATA[<a>]]]]></w:t><?pi x?></w:p>" + end,
       "<a>]]\n"},
      // CR LF and CR are LF; attributes may hold '>' and '/'
      {w + "<w:p><w:t a=\"x>/\">1\r\n2\r3</w:t></w:p>" + end, "1\n2\n3\n"},
      // text outside <w:t> is layout whitespace
      {w + "\n  <w:p>\n <w:r> <w:t>т</w:t> </w:r>\n</w:p>\n" + end, "т\n"},
      // broken markup is refused, never half-read
      {w + "<w:p><w:t>a</w:p>" + end,
       "failure:Ошибка разбора DOCX файла: закрывающий тег не совпадает с открытым"},
      {w + "<w:p><w:t>a</w:t>", "failure:Ошибка разбора DOCX файла: документ оборван"},
      {"</w:p>", "failure:Ошибка разбора DOCX файла: закрывающий тег без открывающего"},
      {w + "<w:p>< w:t></w:p>" + end, "failure:Ошибка разбора DOCX файла: знак «<» вне разметки"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, word_text(c.xml, c.xml.size() + 1)) << c.xml;
    EXPECT_EQ(c.text, word_text(c.xml, 1)) << c.xml;
  }
}

TEST(WordXml, DeepNestingAndLongTextAreBounded) {
  // Nesting no document has is read past, whatever it holds.
  std::string deep = "<w:p>";
  for (int i = 0; i < 100000; ++i) deep += "<x>";
  deep += "<w:t>глубоко</w:t>";
  for (int i = 0; i < 100000; ++i) deep += "</x>";
  deep += "<w:t>мелко</w:t></w:p>";
  EXPECT_EQ("мелко\n", word_text(deep, 4096));
  const std::string long_text = "<w:t>" + std::string(2000, 'a') + "</w:t>";
  EXPECT_EQ("failure:DOCX файл слишком велик для чтения", word_text(long_text, 100, 1000));
}

}  // namespace
}  // namespace quillory::extract
