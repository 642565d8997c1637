// DOCX text: word/document.xml read out of the zip in memory (libzip) and
// walked with pugixml.
#include <zip.h>

#include <memory>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ai/extract/extract.h"
#include "util/c_handle.h"

namespace quillory::extract {
namespace {

// A document.xml beyond this is a zip bomb, not a contract.
constexpr zip_uint64_t kMaxDocumentXml = 256ull << 20;
// Nesting deeper than this (tables in tables in …) is not read further.
constexpr int kMaxDepth = 200;

std::string_view local_name(const pugi::xml_node& node) {
  std::string_view name = node.name();
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void walk(const pugi::xml_node& node, std::string& out, int depth) {
  if (depth > kMaxDepth) return;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const std::string_view name = local_name(child);
    if (name == "t") {
      out.append(child.text().get());
    } else if (name == "tab") {
      out.push_back('\t');
    } else if (name == "br" || name == "cr") {
      out.push_back('\n');
    } else if (name == "p") {
      walk(child, out, depth + 1);
      out.push_back('\n');
    } else if (name == "tc") {
      walk(child, out, depth + 1);
      // The cell's last paragraph ended with a line break; the cell itself
      // ends with a tab instead, so a row reads as one line.
      if (!out.empty() && out.back() == '\n') out.pop_back();
      out.push_back('\t');
    } else if (name == "tr") {
      walk(child, out, depth + 1);
      if (!out.empty() && out.back() == '\t') out.pop_back();
      out.push_back('\n');
    } else if (name == "delText" || name == "instrText" || name == "rPr" || name == "pPr" ||
               name == "sectPr" || name == "tblPr" || name == "tcPr" || name == "trPr") {
      // deleted text, field codes and formatting are not document text
    } else {
      walk(child, out, depth + 1);  // runs, hyperlinks, content controls, tables …
    }
  }
}

}  // namespace

std::string docx_to_text(const std::string& docx_bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(docx_bytes.data(), docx_bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    throw std::runtime_error("Не удалось прочитать DOCX файл");
  }
  CHandle<zip_t, zip_discard> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("Файл не является документом DOCX: " + why);
  }
  zip_error_fini(&error);

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat(archive.get(), "word/document.xml", 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    throw std::runtime_error("Файл не является документом DOCX: нет word/document.xml");
  if (st.size > kMaxDocumentXml) throw std::runtime_error("DOCX файл слишком велик для чтения");
  CHandle<zip_file_t, zip_fclose> entry(zip_fopen(archive.get(), "word/document.xml", 0));
  if (!entry) throw std::runtime_error("Не удалось распаковать DOCX файл");
  std::string xml(size_t(st.size), '\0');
  zip_int64_t got = 0;
  while (got < zip_int64_t(xml.size())) {
    const zip_int64_t n = zip_fread(entry.get(), xml.data() + got, xml.size() - size_t(got));
    if (n < 0) throw std::runtime_error("Не удалось распаковать DOCX файл");
    if (n == 0) break;
    got += n;
  }
  xml.resize(size_t(got));

  pugi::xml_document doc;
  const pugi::xml_parse_result parsed =
      doc.load_buffer_inplace(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  if (!parsed)
    throw std::runtime_error(std::string("Ошибка разбора DOCX файла: ") + parsed.description());
  std::string text;
  walk(doc, text, 0);
  return text;
}

}  // namespace quillory::extract
