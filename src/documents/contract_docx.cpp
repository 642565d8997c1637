// The contract document: WordprocessingML (ECMA-376) files written with
// pugixml and packed into a zip archive in memory with libzip.
#include "documents/contract_docx.h"

#include <zip.h>

#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "documents/contract_text.h"
#include "util/c_handle.h"
#include "util/text.h"

namespace quillory {
namespace {

// ---- lengths: twentieths of a point (twips) and half-points ----
constexpr int kTwipsPerCm10 = 5669;  // 1 cm = 566.9 twips, kept in tenths
constexpr int cm_to_twips(double cm) { return int(cm * kTwipsPerCm10 / 10 + 0.5); }

constexpr int kPageWidth = 11906;  // A4, the page a Russian contract is printed on
constexpr int kPageHeight = 16838;
constexpr int kMarginTop = cm_to_twips(2.0);
constexpr int kMarginBottom = cm_to_twips(2.0);
constexpr int kMarginLeft = cm_to_twips(3.0);
constexpr int kMarginRight = cm_to_twips(1.5);
constexpr int kListLeft = cm_to_twips(1.25);
constexpr int kListHanging = cm_to_twips(0.75);  // a first line 0.75 cm left of the rest
constexpr int kTextWidth = kPageWidth - kMarginLeft - kMarginRight;

constexpr const char* kFont = "Times New Roman";
constexpr const char* kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

constexpr const char* kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(</Types>)";

constexpr const char* kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>)"
    R"(</Relationships>)";

constexpr const char* kDocumentRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";

// "Normal": Times New Roman 12 pt (East Asian slot too), 1.5 lines (360 of
// 240ths), nothing before or after. "Table Grid": single borders all round.
constexpr const char* kStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:docDefaults><w:rPrDefault><w:rPr>)"
    R"(<w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="Times New Roman" w:cs="Times New Roman"/>)"
    R"(<w:sz w:val="24"/><w:szCs w:val="24"/><w:lang w:val="ru-RU" w:eastAsia="ru-RU" w:bidi="ar-SA"/>)"
    R"(</w:rPr></w:rPrDefault><w:pPrDefault/></w:docDefaults>)"
    R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/>)"
    R"(<w:pPr><w:spacing w:before="0" w:after="0" w:line="360" w:lineRule="auto"/></w:pPr>)"
    R"(<w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" w:eastAsia="Times New Roman" w:cs="Times New Roman"/>)"
    R"(<w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr></w:style>)"
    R"(<w:style w:type="character" w:default="1" w:styleId="DefaultParagraphFont">)"
    R"(<w:name w:val="Default Paragraph Font"/><w:uiPriority w:val="1"/><w:semiHidden/><w:unhideWhenUsed/></w:style>)"
    R"(<w:style w:type="table" w:default="1" w:styleId="TableNormal"><w:name w:val="Normal Table"/>)"
    R"(<w:uiPriority w:val="99"/><w:semiHidden/><w:unhideWhenUsed/><w:tblPr><w:tblInd w:w="0" w:type="dxa"/>)"
    R"(<w:tblCellMar><w:top w:w="0" w:type="dxa"/><w:left w:w="108" w:type="dxa"/>)"
    R"(<w:bottom w:w="0" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar></w:tblPr></w:style>)"
    R"(<w:style w:type="table" w:styleId="TableGrid"><w:name w:val="Table Grid"/><w:basedOn w:val="TableNormal"/>)"
    R"(<w:uiPriority w:val="59"/><w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr>)"
    R"(<w:tblPr><w:tblBorders>)"
    R"(<w:top w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(<w:left w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(<w:bottom w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(<w:right w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(<w:insideH w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(<w:insideV w:val="single" w:sz="4" w:space="0" w:color="auto"/>)"
    R"(</w:tblBorders></w:tblPr></w:style>)"
    R"(</w:styles>)";

// XML 1.0 carries tab, line feed, carriage return and the characters from
// U+0020 on, except the surrogates and U+FFFE/U+FFFF. Everything else, and
// bytes that are no UTF-8, is dropped so that the document always opens.
std::string xml_safe(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  size_t i = 0;
  while (i < in.size()) {
    const size_t start = i;
    const auto cp = next_code_point(in, i);
    if (!cp) continue;
    const char32_t c = *cp;
    if (c < 0x20 ? (c == '\t' || c == '\n' || c == '\r') : (c != 0xfffe && c != 0xffff))
      out.append(in.substr(start, i - start));
  }
  return out;
}

// The cells of a pipe-table line: the pieces between its first and its last
// bar, each trimmed. "\|" is a bar inside a cell (the contract text writes
// values that hold a bar that way), never a cell border.
std::vector<std::string> table_cells(std::string_view line) {
  std::vector<std::string> cells;
  std::string cell;
  bool open = false;  // after the first border
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '|') {
      cell += '|';
      ++i;
    } else if (line[i] == '|') {
      if (open) cells.emplace_back(trim_space(cell));
      open = true;
      cell.clear();
    } else {
      cell += line[i];
    }
  }
  return cells;  // text after the last border is no cell
}

enum class Align { kNone, kLeft, kCenter, kJustify };

class DocumentBuilder {
 public:
  DocumentBuilder() {
    auto decl = doc_.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    auto document = doc_.append_child("w:document");
    document.append_attribute("xmlns:w") = kW;
    body_ = document.append_child("w:body");
  }

  // A paragraph in the body; `indent` gives the list indents.
  pugi::xml_node paragraph(Align align, bool indent = false) {
    return make_paragraph(body_, align, indent);
  }

  // One run with the run font, size in points and bold set explicitly.
  static void run(pugi::xml_node p, std::string_view text, int size_pt, bool bold) {
    auto r = p.append_child("w:r");
    auto rpr = r.append_child("w:rPr");
    auto fonts = rpr.append_child("w:rFonts");
    fonts.append_attribute("w:ascii") = kFont;
    fonts.append_attribute("w:hAnsi") = kFont;
    fonts.append_attribute("w:eastAsia") = kFont;
    auto b = rpr.append_child("w:b");
    if (!bold) b.append_attribute("w:val") = "0";
    const std::string half_points = std::to_string(size_pt * 2);
    rpr.append_child("w:sz").append_attribute("w:val") = half_points.c_str();
    rpr.append_child("w:szCs").append_attribute("w:val") = half_points.c_str();
    // A tab is its own element; a carriage return inside a line is a break.
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
      if (i < text.size() && text[i] != '\t' && text[i] != '\r') continue;
      if (i > start) {
        auto t = r.append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text().set(std::string(text.substr(start, i - start)).c_str());
      }
      if (i < text.size()) r.append_child(text[i] == '\t' ? "w:tab" : "w:br");
      start = i + 1;
    }
  }

  // The pipe-table lines collected so far as one table, then an empty
  // paragraph. Lines holding "---" (the separator below the first row) are
  // dropped; the first remaining line fixes the number of columns.
  void table(const std::vector<std::string_view>& lines) {
    std::vector<std::vector<std::string>> rows;
    for (auto line : lines) {
      if (line.find("---") != std::string_view::npos) continue;
      rows.push_back(table_cells(line));
    }
    if (rows.empty() || rows.front().empty()) return;
    const size_t columns = rows.front().size();
    const std::string col_width = std::to_string(kTextWidth / int(columns));

    auto tbl = body_.append_child("w:tbl");
    auto tpr = tbl.append_child("w:tblPr");
    tpr.append_child("w:tblStyle").append_attribute("w:val") = "TableGrid";
    auto width = tpr.append_child("w:tblW");
    width.append_attribute("w:w") = "0";
    width.append_attribute("w:type") = "auto";
    tpr.append_child("w:jc").append_attribute("w:val") = "center";
    auto look = tpr.append_child("w:tblLook");
    look.append_attribute("w:val") = "04A0";
    auto grid = tbl.append_child("w:tblGrid");
    for (size_t c = 0; c < columns; ++c)
      grid.append_child("w:gridCol").append_attribute("w:w") = col_width.c_str();

    for (const auto& cells : rows) {
      auto tr = tbl.append_child("w:tr");
      for (size_t c = 0; c < columns; ++c) {
        auto tc = tr.append_child("w:tc");
        auto tcw = tc.append_child("w:tcPr").append_child("w:tcW");
        tcw.append_attribute("w:w") = col_width.c_str();
        tcw.append_attribute("w:type") = "dxa";
        // Every cell needs a paragraph, even one the line leaves empty.
        auto p = make_paragraph(tc, Align::kLeft, false);
        if (c < cells.size()) run(p, cells[c], 11, false);
      }
    }
    paragraph(Align::kNone);
  }

  // `expected_size`: a guess of the XML's length, to write it without
  // growing the buffer again and again.
  std::string finish(size_t expected_size) {
    auto sect = body_.append_child("w:sectPr");
    auto size = sect.append_child("w:pgSz");
    size.append_attribute("w:w") = kPageWidth;
    size.append_attribute("w:h") = kPageHeight;
    auto mar = sect.append_child("w:pgMar");
    mar.append_attribute("w:top") = kMarginTop;
    mar.append_attribute("w:right") = kMarginRight;
    mar.append_attribute("w:bottom") = kMarginBottom;
    mar.append_attribute("w:left") = kMarginLeft;
    mar.append_attribute("w:header") = 720;
    mar.append_attribute("w:footer") = 720;
    mar.append_attribute("w:gutter") = 0;
    StringWriter writer;
    writer.out.reserve(expected_size);
    doc_.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(writer.out);
  }

 private:
  struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  };

  static pugi::xml_node make_paragraph(pugi::xml_node parent, Align align, bool indent) {
    auto p = parent.append_child("w:p");
    if (align == Align::kNone && !indent) return p;
    auto ppr = p.append_child("w:pPr");
    if (indent) {
      auto ind = ppr.append_child("w:ind");
      ind.append_attribute("w:left") = kListLeft;
      ind.append_attribute("w:hanging") = kListHanging;
    }
    if (align != Align::kNone)
      ppr.append_child("w:jc").append_attribute("w:val") = align == Align::kLeft     ? "left"
                                                           : align == Align::kCenter ? "center"
                                                                                     : "both";
    return p;
  }

  pugi::xml_document doc_;
  pugi::xml_node body_;
};

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string document_xml(const Contract& contract) {
  DocumentBuilder doc;
  {
    auto title = doc.paragraph(Align::kCenter);
    DocumentBuilder::run(title, "", 14, true);
  }
  doc.paragraph(Align::kNone);
  if (contract.date && !contract.date->empty()) doc.paragraph(Align::kNone);

  const std::string text = xml_safe(contract.description.value_or(""));
  std::vector<std::string_view> table_lines;
  // "---" in the text parts the contract from its appendix: each appendix
  // starts a new page, and the dashes themselves are not printed. The page
  // break goes on the next paragraph that has something in it, so that the
  // blank lines after the dashes do not start the new page empty.
  bool page_break = false;
  auto take_break = [&](pugi::xml_node p) {
    if (!page_break) return p;
    page_break = false;
    auto ppr = p.child("w:pPr");
    if (!ppr) ppr = p.prepend_child("w:pPr");
    ppr.prepend_child("w:pageBreakBefore");
    return p;
  };
  auto flush_table = [&] {
    if (table_lines.empty()) return;
    if (page_break) take_break(doc.paragraph(Align::kNone));
    doc.table(table_lines);
    table_lines.clear();
  };

  std::string_view rest = text;
  bool more = !text.empty();
  while (more) {
    const size_t lf = rest.find('\n');
    std::string_view line = trim_space(rest.substr(0, lf));
    if (lf == std::string_view::npos) {
      more = false;
    } else {
      rest.remove_prefix(lf + 1);
    }

    if (line.empty()) {
      flush_table();
      if (!page_break) doc.paragraph(Align::kNone);
      continue;
    }
    if (line == "---") {
      flush_table();
      page_break = true;
      continue;
    }
    if (line[0] == '|') {
      table_lines.push_back(line);
      continue;
    }
    flush_table();

    if (starts_with(line, "### ") || starts_with(line, "## ")) {
      while (!line.empty() && line[0] == '#') line.remove_prefix(1);
      while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
      DocumentBuilder::run(take_break(doc.paragraph(Align::kCenter)), line, 13, true);
    } else if (line.find("**") != std::string_view::npos) {
      auto p = take_break(doc.paragraph(Align::kJustify));
      bool bold = false;
      size_t pos = 0;
      while (true) {
        const size_t mark = line.find("**", pos);
        const std::string_view piece =
            line.substr(pos, mark == std::string_view::npos ? std::string_view::npos : mark - pos);
        if (!piece.empty()) DocumentBuilder::run(p, piece, 12, bold);
        if (mark == std::string_view::npos) break;
        bold = !bold;
        pos = mark + 2;
      }
    } else if (starts_with(line, "- ") || starts_with(line, "• ")) {
      const size_t marker = starts_with(line, "- ") ? 2 : std::string_view("• ").size();
      DocumentBuilder::run(take_break(doc.paragraph(Align::kNone, true)), line.substr(marker), 12,
                           false);
    } else {
      DocumentBuilder::run(take_break(doc.paragraph(Align::kJustify)), line, 12, false);
    }
  }
  flush_table();
  // The markup around a line's text is about six times the text.
  return doc.finish(text.size() * 8 + 8192);
}

// ---- the zip archive ----

using ZipPtr = CHandle<zip_t, zip_discard>;
using ZipSourcePtr = CHandle<zip_source_t, zip_source_free>;

[[noreturn]] void zip_failure(zip_error_t* error) {
  const std::string what = zip_error_strerror(error);
  zip_error_fini(error);
  throw std::runtime_error("Не удалось собрать файл DOCX: " + what);
}

struct ZipEntry {
  const char* name;
  std::string_view data;  // must stay alive until the archive is closed
};

std::string zip_entries(const std::vector<ZipEntry>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  ZipSourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
  if (!buffer) zip_failure(&error);
  ZipPtr archive(zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error));
  if (!archive) zip_failure(&error);
  // The archive now holds a reference; keep ours to read the bytes after
  // zip_close, which would otherwise free the buffer.
  zip_source_keep(buffer.get());

  for (const auto& entry : entries) {
    zip_source_t* src = zip_source_buffer(archive.get(), entry.data.data(), entry.data.size(), 0);
    if (!src) zip_failure(zip_get_error(archive.get()));
    const zip_int64_t index = zip_file_add(archive.get(), entry.name, src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      zip_failure(zip_get_error(archive.get()));
    }
    // Fast deflate: the XML shrinks about as much as at the default level
    // in a fraction of the time.
    zip_set_file_compression(archive.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
  }
  if (zip_close(archive.get()) != 0) zip_failure(zip_get_error(archive.get()));
  archive.release();  // closed and freed by zip_close

  zip_source_t* src = buffer.get();
  if (zip_source_open(src) != 0) zip_failure(zip_source_error(src));
  zip_source_seek(src, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(src);
  zip_source_seek(src, 0, SEEK_SET);
  std::string bytes(size_t(size > 0 ? size : 0), '\0');
  const zip_int64_t read = zip_source_read(src, bytes.data(), bytes.size());
  zip_source_close(src);
  if (read != size) throw std::runtime_error("Не удалось собрать файл DOCX: ошибка чтения архива");
  return bytes;
}

}  // namespace

std::string generate_contract_docx(const Contract& contract) {
  const std::string document = document_xml(contract);
  return zip_entries({{"[Content_Types].xml", kContentTypes},
                      {"_rels/.rels", kPackageRels},
                      {"word/document.xml", document},
                      {"word/_rels/document.xml.rels", kDocumentRels},
                      {"word/styles.xml", kStyles}});
}

std::string contract_docx_file_name(const Contract& contract) {
  return "Договор_" + contract.number + ".docx";
}

}  // namespace quillory
