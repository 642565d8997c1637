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

#include "database/database.h"
#include "models/json.h"

namespace quillory {

// "28 января 2025 г." for 2025-01-28, 28.01.2025 or 28-1-2025 (day and month
// of one or two digits, four-digit year, an existing date). An empty text
// gives today's local date; anything else unreadable comes back unchanged.
// Never throws.
std::string format_date_russian(const std::string& date_str);

// The placeholders of template texts with their values, in the order in
// which they are applied ({company_name} first, {our_bank_settlement_account}
// last); names without braces.
using PlaceholderTable = std::vector<std::pair<std::string, std::string>>;
PlaceholderTable placeholder_table(const Company& company, const Settings& settings,
                                   const std::string& date_in_words, const std::string& number,
                                   const std::string& amount);

// `text` with every placeholder of the table replaced: first all doubled-brace
// forms ({{name}}), then all single-brace forms, each pass on the result of
// the one before. Other text in braces stays.
std::string replace_placeholders(const std::string& text, const PlaceholderTable& table);

// The value of the contract's amount as the text shows it: 150000 for a JSON
// integer, 150000.0 for a floating-point number, a text as sent. Null and
// other values that are no number fail with ConversionError.
std::string amount_text(const Json& amount);

// The contract text from the given pieces; stores nothing, reads nothing.
std::string assemble_contract_text(const ContractTemplate& tpl, const Company& company,
                                   const Settings& settings, const std::string& number,
                                   const std::string& raw_date, const std::string& amount);

// The contract text for `contract_data` ({number, date, amount}; a missing
// or empty number is the next proposed one, a missing date today's). Reads
// the settings when none are given. Throws on a failure of the database or
// of the amount's conversion.
std::string generate_contract_text(const Database& db, const ContractTemplate& tpl,
                                   const Company& company, const Json& contract_data,
                                   const std::optional<Settings>& settings = std::nullopt);

// Generates the text and stores it as a new contract of `company_id` made
// from `template_id`; the new id. Throws "Шаблон {id} не найден" /
// "Контрагент {id} не найден" and any failure of the conversion or storage.
int64_t generate_contract_from_template(const Database& db, int64_t template_id,
                                        int64_t company_id, const Json& contract_data);

// `text` without the white space around it: ASCII white space and the
// Unicode spaces (no-break space, em space, line separator …) that text
// pasted from office documents brings along.
std::string_view trim_space(std::string_view text);

// Today's local date as YYYY-MM-DD.
std::string today_iso();

}  // namespace quillory
