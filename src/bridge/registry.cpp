#include "bridge/registry.h"

#include <exception>

#include "bridge/json_text.h"
#include "bridge/ui_values.h"
#include "shell/log.h"

namespace quillory {
namespace {

struct IndexEntry {
  const char* name;
  std::vector<Param> params;
  OnFailure on_failure;
  const char* log_name;  // nullptr: the function's own name; "": no line
};

// The exposed functions in the order of registration, with their
// parameters' kinds and defaults.
std::vector<IndexEntry> make_index() {
  using F = OnFailure;
  using K = ParamKind;
  const Param data{"data", K::kObject, std::nullopt};
  const Param file_path{"file_path", K::kText, std::nullopt};
  // Counterparties, products and contacts: an id that is no integer names no row.
  const Param company_ref{"company_id", K::kRowIdOrNone, std::nullopt};
  const Param product_ref{"product_id", K::kRowIdOrNone, std::nullopt};
  const Param contact_ref{"contact_id", K::kRowIdOrNone, std::nullopt};
  // Everywhere else a row id that does not convert fails the call.
  const Param company_id{"company_id", K::kRowId, std::nullopt, "номер контрагента"};
  const Param contract_id{"contract_id", K::kRowId, std::nullopt, "номер договора"};
  const Param template_id{"template_id", K::kRowId, std::nullopt, "номер шаблона"};
  const Param invoice_id{"invoice_id", K::kRowId, std::nullopt, "номер счета"};
  const Param account_id{"account_id", K::kRowId, std::nullopt, "номер почтового ящика"};
  const Param email_id{"email_id", K::kRowId, std::nullopt, "номер письма"};
  const Param task_id{"task_id", K::kRowId, std::nullopt, "номер задачи"};
  const Param email_template_id{"template_id", K::kRowId, std::nullopt, "номер шаблона письма"};
  auto limit = [](int n) { return Param{"limit", K::kInteger, Json(n)}; };
  return {
      {"get_companies", {}, F::kEmptyList, nullptr},
      {"get_company", {company_ref}, F::kNull, nullptr},
      {"create_company", {data}, F::kResult, nullptr},
      {"update_company", {data}, F::kResult, nullptr},
      {"delete_company", {company_ref}, F::kResult, nullptr},
      {"get_products", {}, F::kEmptyList, nullptr},
      {"get_product", {product_ref}, F::kNull, nullptr},
      {"create_product", {data}, F::kResult, nullptr},
      {"update_product", {data}, F::kResult, nullptr},
      {"delete_product", {product_ref}, F::kResult, nullptr},
      {"get_contracts_by_company", {company_id}, F::kEmptyList, nullptr},
      {"get_recent_contracts", {company_id, limit(10)}, F::kEmptyList, nullptr},
      {"get_contract", {contract_id}, F::kNull, nullptr},
      {"create_contract", {data}, F::kResult, nullptr},
      {"update_contract", {data}, F::kResult, nullptr},
      {"delete_contract", {contract_id}, F::kResult, nullptr},
      {"ai_parse_contract_file", {file_path}, F::kResult, nullptr},
      {"get_invoices_by_company", {company_id}, F::kEmptyList, nullptr},
      {"get_recent_invoices", {company_id, limit(10)}, F::kEmptyList, nullptr},
      {"get_invoice", {invoice_id}, F::kNull, nullptr},
      {"create_invoice", {data}, F::kResult, nullptr},
      {"update_invoice", {data}, F::kResult, nullptr},
      {"update_invoice_old", {data}, F::kResult, "update_invoice"},
      {"delete_invoice", {invoice_id}, F::kResult, nullptr},
      {"get_settings", {}, F::kEmptyObject, nullptr},
      {"save_settings", {data}, F::kResult, nullptr},
      {"update_contract_date_with_sync",
       {contract_id, {"new_date", K::kText, std::nullopt}},
       F::kResult,
       nullptr},
      {"ai_process_invoice", {file_path}, F::kResult, nullptr},
      {"ai_chat", {{"message", K::kText, std::nullopt}}, F::kResult, nullptr},
      {"ai_analyze_text",
       {{"text", K::kText, std::nullopt}, {"prompt_template", K::kText, Json(nullptr)}},
       F::kResult,
       nullptr},
      {"ai_extract_company_requisites", {file_path}, F::kResult, nullptr},
      {"ai_extract_text_from_file", {file_path}, F::kResult, nullptr},
      // Beyond the pages' 75: control digits of requisites for the counterparty
      // form and for what recognition read from a card.
      {"validate_requisites", {data}, F::kResult, nullptr},
      {"process_base64_file",
       {{"base64_data", K::kText, std::nullopt}, {"file_name", K::kText, std::nullopt}},
       F::kResult,
       nullptr},
      {"get_contract_templates", {}, F::kEmptyList, nullptr},
      {"get_contract_template", {template_id}, F::kNull, nullptr},
      {"create_contract_template", {data}, F::kResult, nullptr},
      {"update_contract_template", {data}, F::kResult, nullptr},
      {"delete_contract_template", {template_id}, F::kResult, nullptr},
      {"get_next_contract_number", {}, F::kFallback, nullptr},
      // contract_data may be null (no values) and is checked by the body.
      {"generate_contract_from_template",
       {template_id, company_id, {"contract_data", K::kJson, std::nullopt}},
       F::kResult,
       nullptr},
      {"get_contracts_with_template", {}, F::kEmptyList, nullptr},
      {"export_contract_to_docx", {contract_id}, F::kResult, nullptr},
      {"export_contract_to_docx_OLD", {contract_id}, F::kResult, "export_contract_to_docx"},
      // Only forwards to export_contract_to_docx, which writes its own line.
      {"export_contract_preview_to_docx", {contract_id}, F::kResult, "export_contract_to_docx"},
      {"export_invoice_to_pdf", {invoice_id}, F::kResult, nullptr},
      {"get_contacts", {}, F::kEmptyList, nullptr},
      {"get_contacts_by_company", {company_ref}, F::kEmptyList, nullptr},
      {"get_contact", {contact_ref}, F::kNull, nullptr},
      {"create_contact", {data}, F::kResult, nullptr},
      {"update_contact", {data}, F::kResult, nullptr},
      {"delete_contact", {contact_ref}, F::kResult, nullptr},
      {"get_email_accounts", {}, F::kEmptyList, nullptr},
      {"get_email_account", {account_id}, F::kNull, nullptr},
      {"save_email_account", {data}, F::kResult, nullptr},
      {"delete_email_account", {account_id}, F::kResult, nullptr},
      {"test_email_account", {data}, F::kResult, ""},
      {"sync_email_account", {account_id}, F::kResult, nullptr},
      // Read while a pass runs on another bridge thread, for a progress bar.
      {"get_sync_progress", {account_id}, F::kEmptyObject, nullptr},
      {"get_emails",
       {account_id, {"folder", K::kText, Json("inbox")}, limit(100)},
       F::kEmptyList,
       nullptr},
      {"get_email", {email_id}, F::kNull, nullptr},
      {"get_emails_by_company", {company_id, limit(50)}, F::kEmptyList, nullptr},
      {"get_email_thread", {{"thread_id", K::kText, std::nullopt}}, F::kEmptyList, nullptr},
      {"update_email_status",
       {email_id, {"updates", K::kObject, std::nullopt}},
       F::kResult,
       nullptr},
      {"link_email_to_company",
       {email_id, company_id, {"contact_id", K::kJson, Json(nullptr)}},
       F::kResult,
       nullptr},
      {"send_email", {data}, F::kResult, nullptr},
      {"save_draft", {data}, F::kResult, nullptr},
      {"get_email_tasks", {{"status", K::kText, Json(nullptr)}}, F::kEmptyList, nullptr},
      {"create_email_task", {data}, F::kResult, nullptr},
      {"update_email_task", {data}, F::kResult, nullptr},
      {"delete_email_task", {task_id}, F::kResult, nullptr},
      {"get_email_templates", {}, F::kEmptyList, nullptr},
      {"save_email_template", {data}, F::kResult, nullptr},
      {"open_file_with_default_app", {file_path}, F::kResult, nullptr},
      {"delete_email", {email_id}, F::kResult, nullptr},
      {"delete_email_template", {email_template_id}, F::kResult, nullptr},
      {"get_unread_email_count", {}, F::kZero, nullptr},
  };
}

const char* kind_name(ParamKind kind) {
  switch (kind) {
    case ParamKind::kRowId:
      return "row id";
    case ParamKind::kRowIdOrNone:
      return "row id or none";
    case ParamKind::kObject:
      return "object";
    case ParamKind::kText:
      return "text";
    case ParamKind::kInteger:
      return "integer";
    case ParamKind::kJson:
      return "json";
  }
  return "?";
}

}  // namespace

Args::Args(const ExposedFunction& fn, std::vector<Json> values)
    : fn_(fn), values_(std::move(values)) {}

const Json& Args::value(std::string_view name, ParamKind kind) const {
  for (size_t i = 0; i < fn_.params.size(); ++i) {
    const Param& p = fn_.params[i];
    if (p.name != name) continue;
    if (p.kind != kind && kind != ParamKind::kJson)
      throw std::logic_error(fn_.name + ": parameter " + std::string(name) + " is a " +
                             kind_name(p.kind) + ", not a " + kind_name(kind));
    return values_[i];
  }
  throw std::logic_error(fn_.name + " has no parameter " + std::string(name));
}

int64_t Args::row_id(std::string_view name) const {
  const Json& v = value(name, ParamKind::kRowId);
  if (v.is_null()) {
    for (const Param& p : fn_.params)
      if (p.name == name) throw ConversionError(std::string("Не передан ") + p.label);
  }
  return to_integer(v);
}

std::optional<int64_t> Args::row_id_or_none(std::string_view name) const {
  return to_row_id(value(name, ParamKind::kRowIdOrNone));
}

const Json& Args::object(std::string_view name) const {
  const Json& v = value(name, ParamKind::kObject);
  require_object(v);
  return v;
}

std::optional<std::string> Args::text(std::string_view name) const {
  return to_text(value(name, ParamKind::kText));
}

int64_t Args::integer(std::string_view name) const {
  return to_integer(value(name, ParamKind::kInteger));
}

const Json& Args::json(std::string_view name) const { return value(name, ParamKind::kJson); }

Json Args::to_json() const { return Json(values_); }

Json failure_result(std::string_view message) {
  return Json{{"success", false}, {"error", std::string(message)}};
}

Json success_result(bool ok) { return Json{{"success", ok}}; }

Json created_result(int64_t id) { return Json{{"success", true}, {"id", id}}; }

Registry::Registry() {
  for (auto& e : make_index()) {
    ExposedFunction fn;
    fn.name = e.name;
    fn.params = std::move(e.params);
    fn.on_failure = e.on_failure;
    fn.log_name = e.log_name ? e.log_name : e.name;
    functions_.push_back(std::move(fn));
  }
}

void Registry::bind(std::string_view name, Body body, std::function<Json()> fallback) {
  for (auto& fn : functions_) {
    if (fn.name != name) continue;
    if (fn.body) throw std::logic_error("exposed function bound twice: " + fn.name);
    fn.body = std::move(body);
    fn.fallback = std::move(fallback);
    return;
  }
  throw std::logic_error("not an exposed function: " + std::string(name));
}

const ExposedFunction* Registry::find(std::string_view name) const {
  for (const auto& fn : functions_)
    if (fn.name == name) return fn.body ? &fn : nullptr;
  return nullptr;
}

Json Registry::call(std::string_view name, Json args) const {
  const ExposedFunction* fn = find(name);
  if (!fn) throw BridgeError("Неизвестная функция: " + std::string(name));
  return call(*fn, std::move(args));
}

Json Answer::to_json() && { return is_text_ ? parse_json_text(text_) : std::move(value_); }

std::string Answer::to_text() && { return is_text_ ? std::move(text_) : json_text(value_); }

Json Registry::call(const ExposedFunction& fn, Json args) const {
  return run(fn, std::move(args)).to_json();
}

std::string Registry::call_text(const ExposedFunction& fn, Json args) const {
  return run(fn, std::move(args)).to_text();
}

Answer Registry::run(const ExposedFunction& fn, Json args) const {
  if (!args.is_array()) throw BridgeError("Аргументы должны быть массивом JSON");
  if (args.size() > fn.params.size())
    throw BridgeError("Функция " + fn.name + " принимает не больше " +
                      std::to_string(fn.params.size()) + " аргументов");
  std::vector<Json> values;
  values.reserve(fn.params.size());
  for (size_t i = 0; i < fn.params.size(); ++i) {
    if (i < args.size())
      values.push_back(std::move(args[i]));
    else
      values.push_back(fn.params[i].default_value.value_or(Json(nullptr)));
  }

  std::string error;
  try {
    return fn.body(Args(fn, std::move(values)));
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Неизвестная ошибка";
  }
  if (!fn.log_name.empty()) log_error("Ошибка " + fn.log_name + ": " + error);
  switch (fn.on_failure) {
    case OnFailure::kEmptyList:
      return Json::array();
    case OnFailure::kNull:
      return Json(nullptr);
    case OnFailure::kEmptyObject:
      return Json::object();
    case OnFailure::kZero:
      return Json(0);
    case OnFailure::kResult:
      return failure_result(error);
    case OnFailure::kFallback:
      return fn.fallback ? fn.fallback() : Json(nullptr);
  }
  return Json(nullptr);
}

}  // namespace quillory
