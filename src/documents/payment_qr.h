#pragma once
// The payment QR code of an invoice (ГОСТ Р 56042-2014), which banking apps
// read by camera to fill in a payment: its text, and its squares as a print
// figure. Pure functions; safe from several threads.
#include <optional>
#include <string>

#include "documents/print/document.h"
#include "models/records.h"

namespace quillory {

// "ST00012|Name=…|PersonalAcc=…|BankName=…|BIC=…|CorrespAcc=…|PayeeINN=…|
// KPP=…|Sum=…|Purpose=…" in UTF-8: the own company and bank from the
// settings, the sum in kopecks, the purpose «Оплата по счету № … от
// ДД.ММ.ГГГГ, в т.ч. НДС … руб.» (or «, без НДС»). Values lose any «|» and
// are cut, on a character boundary, to the standard's lengths (Name 160,
// BankName 45, Purpose 210); empty PayeeINN and KPP are left out, an empty
// CorrespAcc is «0». nullopt when the company name, account, BIK or bank
// name is missing: no code is better than one a bank refuses.
std::optional<std::string> payment_qr_text(const Invoice& invoice, const Settings& settings);

// The code's dark modules as filled squares (one rectangle per run of a
// row), `size_mm` wide and high with the four-module quiet zone inside.
// Throws std::runtime_error (Russian) when the text does not fit a code.
print::Figure qr_figure(const std::string& text, double size_mm);

}  // namespace quillory
