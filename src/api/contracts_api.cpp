// Exposed functions of contracts, contract templates, numbering, contract
// text generation and the contract document.

#include "api/contract_generation.h"
#include "documents/contract_docx.h"
#include "documents/contract_text.h"
#include "util/encoding.h"
#include "api/exposed.h"
#include "bridge/ui_values.h"

namespace quillory {
namespace {

constexpr const char* kContractNotFound = "Договор не найден";

// A contract from the page's object; a default only for an absent key.
Contract contract_from_ui(const Json& data, bool with_id) {
  Contract c;
  if (with_id) c.id = opt_integer_field(data, "id");
  c.company_id = integer_field(data, "company_id", 0);
  c.template_id = opt_integer_field(data, "template_id").value_or(0);
  // The number column may not be null; the other texts read back as "".
  c.number = required_text_field(data, "number");
  c.date = plain_text_field(data, "date");
  c.subject = plain_text_field(data, "subject");
  c.amount = real_field(data, "amount", 0.0);
  c.status = plain_text_field(data, "status", "active");
  c.start_date = plain_text_field(data, "start_date");
  c.end_date = plain_text_field(data, "end_date");
  c.description = plain_text_field(data, "description");
  return c;
}

const Json& list_field(const Json& data, const char* key, const Json& empty) {
  const Json* v = find_key(data, key);
  if (!v || v->is_null()) return empty;
  if (!v->is_array()) throw ConversionError(std::string("Поле «") + key + "» должно быть списком");
  return *v;
}

// A template with its children from the page's object. Every conversion runs
// before anything is written, so "1.1" as a clause number fails the whole
// save and leaves the stored template as it was.
ContractTemplate template_from_ui(const Json& data, bool with_id) {
  ContractTemplate t;
  if (with_id) t.id = opt_integer_field(data, "id");
  t.name = required_text_field(data, "name");
  t.title = plain_text_field(data, "title");
  t.intro = plain_text_field(data, "intro");
  const Json empty = Json::array();
  for (const Json& item : list_field(data, "clauses", empty)) {
    ContractTemplateClause c;
    c.number = integer_field(item, "number", 1);
    c.title = plain_text_field(item, "title");
    c.text = plain_text_field(item, "text");
    c.sort_order = integer_field(item, "sort_order", 0);
    t.clauses.push_back(std::move(c));
  }
  for (const Json& item : list_field(data, "appendixes", empty)) {
    ContractTemplateAppendix a;
    a.name = plain_text_field(item, "name");
    a.title = plain_text_field(item, "title");
    a.content = plain_text_field(item, "content");
    a.sort_order = integer_field(item, "sort_order", 0);
    t.appendixes.push_back(std::move(a));
  }
  return t;
}

}  // namespace

void bind_contracts_api(Registry& registry, Database& db) {
  // ---- contracts ----
  registry.bind("get_contracts_by_company", [&db](const Args& a) {
    return to_dict_list(db.get_contracts_by_company(a.row_id("company_id")));
  });

  registry.bind("get_recent_contracts", [&db](const Args& a) {
    return to_dict_list(
        db.get_contracts_recent(a.row_id("company_id"), a.integer("limit")));
  });

  registry.bind("get_contract", [&db](const Args& a) -> Json {
    const auto contract = db.get_contract(a.row_id("contract_id"));
    if (!contract) return nullptr;
    Json out = contract->to_dict();
    if (contract->template_id > 0)
      if (const auto tpl = db.get_contract_template(contract->template_id))
        out["template_name"] = tpl->name;
    return out;
  });

  registry.bind("get_contracts_with_template", [&db](const Args&) {
    Json out = Json::array();
    for (const auto& row : db.get_contracts_with_template()) {
      Json item = row.contract.to_dict();
      item["template_name"] = row.template_name ? Json(*row.template_name) : Json(nullptr);
      out.push_back(std::move(item));
    }
    return out;
  });

  registry.bind("create_contract", [&db](const Args& a) {
    const int64_t id = db.create_contract(contract_from_ui(a.object("data"), false));
    return created_result(id);
  });

  registry.bind("update_contract", [&db](const Args& a) {
    return success_result(db.update_contract(contract_from_ui(a.object("data"), true)));
  });

  registry.bind("delete_contract", [&db](const Args& a) {
    return success_result(db.delete_contract(a.row_id("contract_id")));
  });

  registry.bind(
      "get_next_contract_number", [&db](const Args&) { return Json(db.get_next_contract_number()); },
      [] { return Json("Д-{YYYY}-001"); });

  // ---- templates ----
  registry.bind("get_contract_templates",
                [&db](const Args&) { return to_dict_list(db.get_contract_templates()); });

  registry.bind("get_contract_template", [&db](const Args& a) -> Json {
    const auto tpl = db.get_contract_template(a.row_id("template_id"));
    if (!tpl) return nullptr;
    return tpl->to_dict();
  });

  registry.bind("create_contract_template", [&db](const Args& a) {
    const int64_t id = db.create_contract_template(template_from_ui(a.object("data"), false));
    return created_result(id);
  });

  registry.bind("update_contract_template", [&db](const Args& a) {
    return success_result(db.update_contract_template(template_from_ui(a.object("data"), true)));
  });

  registry.bind("delete_contract_template", [&db](const Args& a) {
    return success_result(db.delete_contract_template(a.row_id("template_id")));
  });

  // ---- generation and re-dating ----
  registry.bind("generate_contract_from_template", [&db](const Args& a) {
    const int64_t id = generate_contract_from_template(
        db, a.row_id("template_id"), a.row_id("company_id"), a.json("contract_data"));
    return created_result(id);
  });

  registry.bind("update_contract_date_with_sync", [&db](const Args& a) {
    auto contract = db.get_contract(a.row_id("contract_id"));
    if (!contract) return failure_result(kContractNotFound);
    const std::string new_date = a.text("new_date").value_or("");
    if (contract->template_id > 0) {
      const auto tpl = db.get_contract_template(contract->template_id);
      const auto company = db.get_company(contract->company_id);
      // Without its template or counterparty the contract only gets the date.
      if (tpl && company) {
        const Json values{{"number", contract->number},
                          {"date", new_date},
                          {"amount", contract->amount}};
        contract->description = generate_contract_text(db, *tpl, *company, values);
      }
    }
    contract->date = new_date;
    return success_result(db.update_contract(*contract));
  });

  // ---- the document ----
  auto export_docx = [&db](const Args& a) {
    const auto contract = db.get_contract(a.row_id("contract_id"));
    if (!contract) return failure_result(kContractNotFound);
    return Json{{"success", true},
                {"data", encode_base64(generate_contract_docx(*contract))},
                {"filename", contract_docx_file_name(*contract)}};
  };
  registry.bind("export_contract_to_docx", export_docx);
  registry.bind("export_contract_preview_to_docx", export_docx);
  registry.bind("export_contract_to_docx_OLD", export_docx);
}

}  // namespace quillory
