#pragma once
// A contract as a Word document (DOCX), built in memory from the contract's
// Markdown-like text: "### " headings, "**" bold runs, "- " list lines and
// pipe tables, in Times New Roman 12 pt with 1.5 line spacing; a "---" line
// starts a new page (each appendix on its own sheet) and is not printed.
#include <string>

#include "models/records.h"

namespace quillory {

// The bytes of the DOCX file for `contract`. Only its description and
// whether its date is empty shape the document. Characters that XML cannot
// carry (control characters, broken UTF-8) are left out. Throws
// std::runtime_error when the archive cannot be written.
std::string generate_contract_docx(const Contract& contract);

// "Договор_{number}.docx", the number as stored.
std::string contract_docx_file_name(const Contract& contract);

}  // namespace quillory
