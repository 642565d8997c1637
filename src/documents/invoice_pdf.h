#pragma once
// The payment invoice ("Счет на оплату") as an A4 PDF, one print form on the
// print engine (documents/print). The supplier and bank side come from the
// settings, the buyer from the invoice with the counterparty as fallback.
// Record values are printed as typed, an unbroken word of more than 300
// characters cut there with "…".
#include <optional>
#include <string>

#include "documents/russian_format.h"  // fmt_money, fmt_date, fmt_decimal
#include "models/records.h"

namespace quillory {

// The PDF file's bytes. Throws std::runtime_error (Russian message) when the
// engine fails or the total cannot be written in words; no partial document
// is returned. Safe from several threads at once: renders borrow separate
// renderers from the engine's pool and share no lock while they lay out.
std::string render_invoice_pdf(const Invoice& invoice, const std::optional<Company>& company,
                               const Settings& settings);

}  // namespace quillory
