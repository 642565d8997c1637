#pragma once
// The payment invoice ("Счет на оплату") as an A4 PDF built in memory with
// Pango and Cairo. The supplier and bank side come from the settings, the
// buyer from the invoice with the counterparty as fallback. Record values
// are printed as typed (escaped for the markup), an unbroken word of more
// than 300 characters cut there with "…". Safe from several threads at once:
// each thread keeps its own Pango objects, no lock is shared.
#include <optional>
#include <string>

#include "documents/russian_format.h"  // fmt_money, fmt_date, fmt_decimal
#include "models/records.h"

namespace quillory {

// The PDF file's bytes. Throws std::runtime_error (Russian message) when the
// layout engine fails or the total cannot be written in words; no partial
// document is returned.
std::string render_invoice_pdf(const Invoice& invoice, const std::optional<Company>& company,
                               const Settings& settings);

// The font file the invoice is printed with: the first of the known paths
// that exists, or "" when the engine's standard Helvetica is used.
std::string invoice_font_path();

}  // namespace quillory
