// Exposed functions of contracts, contract templates, numbering, contract
// text generation and the contract document.

#include "api/contract_generation.h"
#include "api/document_files.h"
#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "documents/contract_docx.h"
#include "documents/contract_text.h"
#include "util/encoding.h"

namespace quillory {
namespace {

// Connects the page to the contract and template stores: each handler registered here reads its
// arguments, calls a store or the generation functions, and shapes the answer as JSON. Objects
// from the page go through the helpers first, so a value that cannot be converted throws before a
// store is called. A missing record that the handler expects is answered by the handler itself,
// with null or a failure result; other failures leave it as exceptions. The handlers share nothing
// but the database, which they hold by reference.
constexpr const char* kContractNotFound = "Договор не найден";

// A contract from the page's object; a default only for an absent key. A
// null text is kept as null, a null template_id means none (0).
Contract contract_from_ui(const Json& data, bool with_id) {
  Contract c = record_from_page<Contract>(data);
  // Only updates ask for the id, since the object itself names the row to change; a creation does
  // not read it here.
  if (with_id) c.id = opt_integer_field(data, "id");
  return c;
}

// Absent and null both give the empty list, while a value of another type, such as "clauses": "x",
// throws. The result is a reference into `data` or to `empty`, so both must outlive its use; that
// is why the caller supplies `empty`.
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
  ContractTemplate t = record_from_page<ContractTemplate>(data);
  if (with_id) t.id = opt_integer_field(data, "id");
  // Kept in a variable because the loops below may run over a reference to it; a temporary written
  // inside the loop header could be destroyed before the first pass.
  const Json empty = Json::array();
  // The page's order of the items is kept. A missing list and an empty one give the same template,
  // so the store cannot tell them apart.
  for (const Json& item : list_field(data, "clauses", empty))
    t.clauses.push_back(record_from_page<ContractTemplateClause>(item));
  for (const Json& item : list_field(data, "appendixes", empty))
    t.appendixes.push_back(record_from_page<ContractTemplateAppendix>(item));
  return t;
}

}  // namespace

void add_contracts_api(Registry& registry, Database& db) {
  // ---- contracts ----
  registry.add({"get_contracts_by_company", {param::company_id}, OnFailure::kEmptyList},
               [&db](const Args& a) {
                 return list_text(db.contracts().get_contracts_by_company(a.row_id("company_id")));
               });

  registry.add(
      {"get_recent_contracts", {param::company_id, param::limit(10)}, OnFailure::kEmptyList},
      [&db](const Args& a) {
        return list_text(
            db.contracts().get_contracts_recent(a.row_id("company_id"), a.integer("limit")));
      });

  registry.add({"get_contract", {param::contract_id}, OnFailure::kNull},
               [&db](const Args& a) -> Json {
                 const auto contract = db.contracts().get_contract(a.row_id("contract_id"));
                 // A missing contract is an ordinary null answer, not an exception.
                 if (!contract) return nullptr;
                 Json out = contract->to_dict();
                 // A template_id of 0 means no template, so no lookup is made. When the template
                 // is no longer found, the "template_name" key is left out, whereas the list below
                 // always has it.
                 if (contract->template_id > 0)
                   if (const auto tpl = db.templates().get_contract_template(contract->template_id))
                     out["template_name"] = tpl->name;
                 return out;
               });

  registry.add({"get_contracts_with_template", {}, OnFailure::kEmptyList}, [&db](const Args&) {
    Json out = Json::array();
    // The store returns each contract together with its template's name, so no template is looked
    // up per row. The added key is also why the rows are built as Json values instead of going
    // through list_text.
    for (const auto& row : db.contracts().get_contracts_with_template()) {
      Json item = row.contract.to_dict();
      item["template_name"] = row.template_name ? Json(*row.template_name) : Json(nullptr);
      out.push_back(std::move(item));
    }
    return out;
  });

  registry.add({"create_contract", {param::data}, OnFailure::kResult}, [&db](const Args& a) {
    const int64_t id = db.contracts().create_contract(contract_from_ui(a.object("data"), false));
    return created_result(id);
  });

  registry.add({"update_contract", {param::data}, OnFailure::kResult}, [&db](const Args& a) {
    return success_result(db.contracts().update_contract(contract_from_ui(a.object("data"), true)));
  });

  registry.add({"delete_contract", {param::contract_id}, OnFailure::kResult}, [&db](const Args& a) {
    return success_result(db.contracts().delete_contract(a.row_id("contract_id")));
  });

  // The second callable supplies the fallback answer. It captures nothing and does not touch the
  // database, so it still works when the database is what failed.
  registry.add(
      {"get_next_contract_number", {}, OnFailure::kFallback},
      [&db](const Args&) { return Json(db.contracts().get_next_contract_number()); },
      [] { return Json("Д-{YYYY}-001"); });

  // ---- templates ----
  registry.add({"get_contract_templates", {}, OnFailure::kEmptyList}, [&db](const Args&) {
    // list_text would not do here: it is only for records whose JSON is their fields alone, and a
    // template also carries clauses and appendixes.
    return to_dict_list(db.templates().get_contract_templates());
  });

  registry.add({"get_contract_template", {param::template_id}, OnFailure::kNull},
               [&db](const Args& a) -> Json {
                 const auto tpl = db.templates().get_contract_template(a.row_id("template_id"));
                 if (!tpl) return nullptr;
                 return tpl->to_dict();
               });

  registry.add(
      {"create_contract_template", {param::data}, OnFailure::kResult}, [&db](const Args& a) {
        const int64_t id =
            db.templates().create_contract_template(template_from_ui(a.object("data"), false));
        return created_result(id);
      });

  registry.add(
      {"update_contract_template", {param::data}, OnFailure::kResult}, [&db](const Args& a) {
        return success_result(
            db.templates().update_contract_template(template_from_ui(a.object("data"), true)));
      });

  registry.add(
      {"delete_contract_template", {param::template_id}, OnFailure::kResult}, [&db](const Args& a) {
        return success_result(db.templates().delete_contract_template(a.row_id("template_id")));
      });

  // The ready templates: offered on the list of templates while the user
  // has none of them, added on request.
  registry.add({"get_starter_templates_offer", {}, OnFailure::kEmptyList}, [&db](const Args&) {
    Json names = Json::array();
    for (const auto& t : starter_templates_to_offer(db)) names.push_back(t.name);
    return names;
  });

  registry.add({"add_starter_templates", {}, OnFailure::kResult}, [&db](const Args&) {
    // The offer is worked out again at this moment, not taken from the names shown earlier. A
    // second call after a successful one therefore stores nothing and still answers success, with
    // "added" 0.
    return Json{{"success", true}, {"added", add_starter_templates(db)}};
  });

  // ---- generation and re-dating ----
  registry.add({"generate_contract_from_template",
                {param::template_id, param::company_id, {"contract_data", ParamKind::kJson}},
                OnFailure::kResult},
               [&db](const Args& a) {
                 // A missing template or counterparty comes out of this call as an exception,
                 // unlike the missing contract below, which is checked by hand.
                 const int64_t id = generate_contract_from_template(
                     db, a.row_id("template_id"), a.row_id("company_id"), a.json("contract_data"));
                 return created_result(id);
               });

  registry.add({"update_contract_date_with_sync",
                {param::contract_id, {"new_date", ParamKind::kText}},
                OnFailure::kResult},
               [&db](const Args& a) {
                 auto contract = db.contracts().get_contract(a.row_id("contract_id"));
                 if (!contract) return failure_result(kContractNotFound);
                 const std::string new_date = a.text("new_date").value_or("");
                 if (contract->template_id > 0) {
                   const auto tpl = db.templates().get_contract_template(contract->template_id);
                   const auto company = db.companies().get(contract->company_id);
                   // Without its template or counterparty the contract only gets the date.
                   if (tpl && company) {
                     // The contract's own number is passed because generation would otherwise put
                     // the next proposed one in the text. A missing amount goes as 0.0, since a
                     // null would fail with ConversionError.
                     Json values{{"number", contract->number},
                                 {"date", new_date},
                                 {"amount", contract->amount.value_or(0.0)}};
                     // Without a rate the key is left out altogether, not sent as null.
                     if (contract->vat_rate) values["vat_rate"] = *contract->vat_rate;
                     // The whole description is generated anew from the template as it is now, so
                     // any wording changed by hand in the old description is replaced.
                     contract->description = generate_contract_text(db, *tpl, *company, values);
                   }
                 }
                 contract->date = new_date;
                 // Text and date are stored by this single update. If generation throws, nothing
                 // has been written and the stored contract keeps both its old date and its old
                 // text.
                 return success_result(db.contracts().update_contract(*contract));
               });

  // ---- the document ----
  auto export_docx = [&db](const Args& a) {
    // One handler serves the three names registered below, so their answers cannot drift apart.
    // The bytes travel as base64 because JSON carries text only: a file of 30000 bytes becomes
    // 40000 characters.
    const auto file = contract_docx_file(db, a.row_id("contract_id"));
    if (!file) return failure_result(kContractNotFound);
    return Json{{"success", true}, {"data", encode_base64(file->bytes)}, {"filename", file->name}};
  };
  registry.add({"export_contract_to_docx", {param::contract_id}, OnFailure::kResult}, export_docx);
  registry.add({"export_contract_preview_to_docx",
                {param::contract_id},
                OnFailure::kResult,
                "export_contract_to_docx"},
               export_docx);
  registry.add({"export_contract_to_docx_OLD",
                {param::contract_id},
                OnFailure::kResult,
                "export_contract_to_docx"},
               export_docx);
}

}  // namespace quillory
