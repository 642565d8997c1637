#pragma once
// The payment invoice ("Счет на оплату") as an A4 PDF built in memory with
// Pango and Cairo. The supplier and bank side come from the settings, the
// buyer from the invoice with the counterparty as fallback. Record values
// are printed as typed (escaped for the markup). Rendering is serialised
// inside, so it may be called from several threads.
#include <optional>
#include <string>

#include "models/records.h"

namespace quillory {

// The PDF file's bytes. Throws std::runtime_error (Russian message) when the
// layout engine fails or the total cannot be written in words; no partial
// document is returned.
std::string render_invoice_pdf(const Invoice& invoice, const std::optional<Company>& company,
                               const Settings& settings);

// 1234567.5 -> "1 234 567,50", -1234.5 -> "-1 234,50"; plain spaces.
std::string fmt_money(double value);
// "2025-03-05" -> "5 марта 2025 г."; anything not a real YYYY-MM-DD date
// (the empty text included) comes back unchanged.
std::string fmt_date(const std::string& text);
// The shortest decimal form that reads back as the same number, with at
// least one decimal digit: 1 -> "1.0", 2.5 -> "2.5".
std::string fmt_quantity(double value);

// The font file the invoice is printed with: the first of the known paths
// that exists, or "" when the engine's standard Helvetica is used.
std::string invoice_font_path();

}  // namespace quillory
