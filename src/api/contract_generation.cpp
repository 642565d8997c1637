// Contracts made from templates, between the pages' values, the database
// and the contract text.
#include "api/contract_generation.h"

#include <set>
#include <stdexcept>

#include "bridge/ui_values.h"
#include "documents/contract_text.h"
#include "documents/russian_format.h"
#include "documents/starter_templates.h"

namespace quillory {
namespace {

// Gives an empty string for data that is not an object, a missing key or a value with no text, so
// callers need a single empty() test before applying their default.
std::string text_value(const Json& data, const char* key) {
  if (!data.is_object()) return "";
  const Json* v = find_key(data, key);
  if (!v) return "";
  return to_text(*v).value_or("");
}

}  // namespace

// An integer 150000 stays "150000" and a string passes unchanged, without any check that it is a
// number. Everything else must convert through to_real, which throws ConversionError when it
// cannot.
std::string amount_text(const Json& amount) {
  if (amount.is_number_integer()) return amount.dump();
  if (amount.is_string()) return amount.get<std::string>();
  // As a stored floating-point amount is shown: the shortest text that
  // reads back as the same number, always with a decimal digit.
  return fmt_decimal(to_real(amount));
}

// Fills the values from the page's data, with defaults for what is missing, and hands them to
// assemble_contract_text. It stores nothing. Settings already read by the caller are used as they
// are; otherwise they are read here.
std::string generate_contract_text(const Database& db, const ContractTemplate& tpl,
                                   const Company& company, const Json& contract_data,
                                   const std::optional<Settings>& settings) {
  const Settings s = settings ? *settings : db.settings().get_settings();
  const Json* amount = contract_data.is_object() ? find_key(contract_data, "amount") : nullptr;
  ContractValues values;
  values.amount = amount ? amount_text(*amount) : "0";
  // Three outcomes are kept apart: no amount gives 0.0, a convertible one gives its number, and
  // text that does not convert leaves the optional empty while values.amount still holds the
  // wording.
  values.amount_value = 0.0;
  if (amount) {
    // A text the page sent as typed («150 000 руб.») is shown as it is.
    try {
      values.amount_value = to_real(*amount);
    } catch (const ConversionError&) {
      values.amount_value.reset();
    }
  }
  if (const Json* vat = contract_data.is_object() ? find_key(contract_data, "vat_rate") : nullptr;
      vat && !vat->is_null())
    values.vat_rate = to_real(*vat);
  values.number = text_value(contract_data, "number");
  if (values.number.empty()) values.number = db.contracts().get_next_contract_number();
  values.raw_date = text_value(contract_data, "date");
  if (values.raw_date.empty()) values.raw_date = today_iso();
  return assemble_contract_text(tpl, company, s, values);
}

int64_t generate_contract_from_template(const Database& db, int64_t template_id, int64_t company_id,
                                        const Json& contract_data) {
  // Null is accepted and later treated as an empty object, so a contract can be made from the
  // template and company alone.
  if (!contract_data.is_null() && !contract_data.is_object())
    throw ConversionError("Данные договора должны быть объектом");
  const auto tpl = db.templates().get_contract_template(template_id);
  if (!tpl) throw std::runtime_error("Шаблон " + std::to_string(template_id) + " не найден");
  const auto company = db.companies().get(company_id);
  if (!company) throw std::runtime_error("Контрагент " + std::to_string(company_id) + " не найден");
  const Settings settings = db.settings().get_settings();

  // Number and date are settled once, so that the stored contract and its
  // text agree.
  Json values = contract_data.is_object() ? contract_data : Json::object();
  std::string number = text_value(values, "number");
  if (number.empty()) number = db.contracts().get_next_contract_number();
  std::string date = text_value(values, "date");
  if (date.empty()) date = today_iso();

  Contract contract;
  contract.company_id = company_id;
  contract.template_id = template_id;
  contract.number = number;
  contract.date = date;
  // Without a subject from the page the template's name is used.
  contract.subject = plain_text_field(values, "subject", tpl->name);
  contract.amount = real_field(values, "amount", 0.0);  // null or "abc" fails here, before storing
  contract.status = plain_text_field(values, "status", "active");
  contract.start_date = plain_text_field(values, "start_date");
  contract.end_date = plain_text_field(values, "end_date");
  if (const Json* vat = find_key(values, "vat_rate"); vat && !vat->is_null())
    contract.vat_rate = to_real(*vat);

  // Written back so that generate_contract_text finds both filled in and does not ask for another
  // number or take today's date a second time.
  values["number"] = number;
  values["date"] = date;
  contract.description = generate_contract_text(db, *tpl, *company, values, settings);
  // Storing comes last: a missing template, a bad amount or a failure while building the text
  // throws earlier and leaves no contract behind.
  return db.contracts().create_contract(contract);
}

// All or nothing: if even one starter's name is already among the stored templates, none are
// offered. Names are compared exactly, so a renamed starter no longer counts as present.
std::vector<ContractTemplate> starter_templates_to_offer(const Database& db) {
  std::set<std::string> names;
  for (const auto& t : db.templates().get_contract_templates()) names.insert(t.name);
  std::vector<ContractTemplate> starters = starter_templates();
  for (const auto& t : starters)
    if (names.count(t.name)) return {};
  return starters;
}

// Returns how many were stored. Once they are in, a second call finds their names and returns 0,
// so repeating it makes no duplicates.
int add_starter_templates(const Database& db) {
  int added = 0;
  for (const auto& t : starter_templates_to_offer(db)) {
    db.templates().create_contract_template(t);
    ++added;
  }
  return added;
}

}  // namespace quillory
