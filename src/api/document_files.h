#pragma once
// The files of documents as the program hands them out: the invoice, act
// and УПД in PDF and the contract in DOCX. Both the export functions and
// the letters that carry a document take them from here, so a letter
// attaches byte for byte what «Счёт в PDF» saves.
#include <cstdint>
#include <optional>
#include <string>

#include "database/database.h"

namespace quillory {

struct DocumentFile {
  std::string name;  // as the page saves it: «Счет_12.pdf», «Акт_3.pdf», «Договор_….docx»
  std::string bytes;  // the file itself
};

// nullopt when there is no such document; throws what the stores and the
// renderers throw.
std::optional<DocumentFile> invoice_pdf_file(const Database& db, int64_t invoice_id);
std::optional<DocumentFile> closing_pdf_file(const Database& db, int64_t closing_id);
std::optional<DocumentFile> contract_docx_file(const Database& db, int64_t contract_id);

}  // namespace quillory
