// The document files shared by the export functions and the letters.
#include "api/document_files.h"

#include "documents/closing_pdf.h"
#include "documents/contract_docx.h"
#include "documents/invoice_pdf.h"

namespace quillory {

// Finds a document by its id and renders it, handing back the name and the bytes together, or
// nullopt when the store has no such record. Nothing is cached here: each call reads the record
// and renders it again, so the file follows the data stored at that moment.
std::optional<DocumentFile> invoice_pdf_file(const Database& db, int64_t invoice_id) {
  const auto print = db.invoices().get_invoice_for_print(invoice_id);
  if (!print) return std::nullopt;
  return DocumentFile{"Счет_" + print->invoice.number + ".pdf",
                      render_invoice_pdf(print->invoice, print->company, print->settings)};
}

std::optional<DocumentFile> closing_pdf_file(const Database& db, int64_t closing_id) {
  const auto print = db.closing_documents().get_for_print(closing_id);
  if (!print) return std::nullopt;
  const auto& [doc, inv] = *print;
  // Only the kind "upd" selects the УПД form; any other kind is rendered as an act.
  return DocumentFile{closing_document_filename(doc),
                      doc.kind == "upd"
                          ? render_upd_pdf(doc, inv.invoice, inv.company, inv.settings)
                          : render_act_pdf(doc, inv.invoice, inv.company, inv.settings)};
}

std::optional<DocumentFile> contract_docx_file(const Database& db, int64_t contract_id) {
  const auto contract = db.contracts().get_contract(contract_id);
  if (!contract) return std::nullopt;
  return DocumentFile{contract_docx_file_name(*contract), generate_contract_docx(*contract)};
}

}  // namespace quillory
