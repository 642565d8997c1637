// DOCX text: word/document.xml unpacked from the zip in memory (libzip) in
// pieces and read as a stream, so that neither the unpacked part nor a tree
// of it is ever held whole.
#include <zip.h>

#include <stdexcept>
#include <string>

#include "ai/extract/extract.h"
#include "ai/extract/text_rules.h"
#include "util/c_handle.h"

namespace quillory::extract {
namespace {

// A document.xml beyond this is a zip bomb, not a contract; reading it
// costs time, not memory, so the bound is generous.
constexpr zip_uint64_t kMaxDocumentXml = 256ull << 20;
// The text taken out: the same bound as for DOC files, far above any
// contract and far below what the program can hold.
constexpr size_t kMaxText = 64u << 20;
constexpr size_t kPiece = 64u << 10;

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

  WordXmlText reader(kMaxText);
  std::string piece(kPiece, '\0');
  zip_uint64_t total = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry.get(), piece.data(), piece.size());
    if (n < 0) throw std::runtime_error("Не удалось распаковать DOCX файл");
    if (n == 0) break;
    // The stated size is the archive's word, not a promise.
    total += zip_uint64_t(n);
    if (total > kMaxDocumentXml) throw std::runtime_error("DOCX файл слишком велик для чтения");
    reader.feed(std::string_view(piece.data(), size_t(n)));
  }
  return reader.finish();
}

}  // namespace quillory::extract
