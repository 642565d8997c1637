#pragma once
// The text of a contract made from a template: the Russian date in words,
// the template placeholders, and the Markdown-like contract text ("### "
// headings, "**" bold runs, a pipe table of requisites, "---" before each
// appendix) that the DOCX writer lays out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/records.h"

namespace quillory {

// "28 января 2025 г." for 2025-01-28, 28.01.2025 or 28-1-2025 (day and month
// of one or two digits, four-digit year, an existing date). An empty text
// gives today's local date; anything else unreadable comes back unchanged.
// Never throws.
std::string format_date_russian(const std::string& date_str);

// What a contract made from a template says besides the two parties.
struct ContractValues {
  std::string number;
  std::string raw_date;  // as typed; the text shows it in words
  std::string amount;    // {amount}: the figure as the contract stores it
  // The amount as a number for {amount_text}; nullopt when what was typed
  // is no number, and {amount_text} repeats it as typed.
  std::optional<double> amount_value;
  // VAT the amount includes, in percent; nullopt when the contract says
  // nothing of VAT, 0 for «НДС не облагается».
  std::optional<double> vat_rate;
};

// "1 250 000,50 руб. (Один миллион двести пятьдесят тысяч рублей 50
// копеек)", followed by ", в том числе НДС 20% — 208 333 рубля 42 копейки"
// or ", НДС не облагается" when the VAT rate is given. Throws
// std::invalid_argument for an amount that cannot be written in words.
std::string amount_in_words_text(double amount, std::optional<double> vat_rate);

// The placeholders of template texts with their values, in the order in
// which they are applied ({company_name} first); names without braces.
using PlaceholderTable = std::vector<std::pair<std::string, std::string>>;
PlaceholderTable placeholder_table(const Company& company, const Settings& settings,
                                   const std::string& date_in_words, const ContractValues& values);

// `text` with every placeholder of the table replaced: first all doubled-brace
// forms ({{name}}), then all single-brace forms, each pass on the result of
// the one before. Other text in braces stays.
std::string replace_placeholders(const std::string& text, const PlaceholderTable& table);

// The contract text from the given pieces; stores nothing, reads nothing.
// The parties' requisites stand where the template writes {requisites},
// or after the last clause when it writes it nowhere.
std::string assemble_contract_text(const ContractTemplate& tpl, const Company& company,
                                   const Settings& settings, const ContractValues& values);

// A value made fit for one cell of a pipe-table row: "|" becomes "\|" (the
// table reader takes it back as a plain bar) and a line break becomes a
// blank, so that neither can split the row and cut the value short.
std::string table_cell_text(std::string_view value);

// Today's local date as YYYY-MM-DD.
std::string today_iso();

}  // namespace quillory
