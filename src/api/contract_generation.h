#pragma once
// Contracts made from templates: the page's contract data turned into a
// contract and its text, with the settings and the proposed number read from
// the database. The text itself is assembled by documents/contract_text.h.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "models/json.h"

namespace quillory {

// The value of the contract's amount as the text shows it: 150000 for a JSON
// integer, 150000.0 for a floating-point number, a text as sent. Null and
// other values that are no number fail with ConversionError.
std::string amount_text(const Json& amount);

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
int64_t generate_contract_from_template(const Database& db, int64_t template_id, int64_t company_id,
                                        const Json& contract_data);

// The ready templates (documents/starter_templates.h) that the database
// does not hold under their names: all of them for a database without any
// of them, none once one is there (the user has met them and may have
// renamed or removed the others). Reads only.
std::vector<ContractTemplate> starter_templates_to_offer(const Database& db);

// Stores the templates starter_templates_to_offer gives; the number stored.
// Throws on a failure of the database (those stored before it stay).
int add_starter_templates(const Database& db);

}  // namespace quillory
