#pragma once
// The closing documents of an invoice as PDF print forms on the print
// engine: the act of services rendered (A4 portrait) and the universal
// transfer document, УПД (A4 landscape, status 1 or 2). Lines, buyer and
// amounts come from the invoice, the seller from the settings, as on the
// invoice. Amounts are rounded once to kopecks; every figure and the words
// are printed from those values.
#include <optional>
#include <string>

#include "models/records.h"

namespace quillory {

// The PDF file's bytes. Throws std::runtime_error (Russian message) when
// the engine fails or an amount cannot be written in words. Safe from
// several threads at once.
std::string render_act_pdf(const ClosingDocument& act, const Invoice& invoice,
                           const std::optional<Company>& company, const Settings& settings);
std::string render_upd_pdf(const ClosingDocument& upd, const Invoice& invoice,
                           const std::optional<Company>& company, const Settings& settings);

// The file name a page saves the document under: «Акт_{number}.pdf» or
// «УПД_{number}.pdf».
std::string closing_document_filename(const ClosingDocument& document);

}  // namespace quillory
