#include "bridge/registry.h"

#include <exception>

#include "shell/log.h"

namespace quillory {
namespace {

struct IndexEntry {
  const char* name;
  std::vector<Param> params;
  OnFailure on_failure;
  const char* log_name;  // nullptr: the function's own name; "": no line
};

// The exposed functions in the order of registration.
std::vector<IndexEntry> make_index() {
  using F = OnFailure;
  const Param data{"data", std::nullopt};
  const Param company_id{"company_id", std::nullopt};
  const Param file_path{"file_path", std::nullopt};
  return {
      {"get_companies", {}, F::kEmptyList, nullptr},
      {"get_company", {company_id}, F::kNull, nullptr},
      {"create_company", {data}, F::kResult, nullptr},
      {"update_company", {data}, F::kResult, nullptr},
      {"delete_company", {company_id}, F::kResult, nullptr},
      {"get_products", {}, F::kEmptyList, nullptr},
      {"get_product", {{"product_id", std::nullopt}}, F::kNull, nullptr},
      {"create_product", {data}, F::kResult, nullptr},
      {"update_product", {data}, F::kResult, nullptr},
      {"delete_product", {{"product_id", std::nullopt}}, F::kResult, nullptr},
      {"get_contracts_by_company", {company_id}, F::kEmptyList, nullptr},
      {"get_recent_contracts", {company_id, {"limit", Json(10)}}, F::kEmptyList, nullptr},
      {"get_contract", {{"contract_id", std::nullopt}}, F::kNull, nullptr},
      {"create_contract", {data}, F::kResult, nullptr},
      {"update_contract", {data}, F::kResult, nullptr},
      {"delete_contract", {{"contract_id", std::nullopt}}, F::kResult, nullptr},
      {"ai_parse_contract_file", {file_path}, F::kResult, nullptr},
      {"get_invoices_by_company", {company_id}, F::kEmptyList, nullptr},
      {"get_recent_invoices", {company_id, {"limit", Json(10)}}, F::kEmptyList, nullptr},
      {"get_invoice", {{"invoice_id", std::nullopt}}, F::kNull, nullptr},
      {"create_invoice", {data}, F::kResult, nullptr},
      {"update_invoice", {data}, F::kResult, nullptr},
      {"update_invoice_old", {data}, F::kResult, "update_invoice"},
      {"delete_invoice", {{"invoice_id", std::nullopt}}, F::kResult, nullptr},
      {"get_settings", {}, F::kEmptyObject, nullptr},
      {"save_settings", {data}, F::kResult, nullptr},
      {"update_contract_date_with_sync",
       {{"contract_id", std::nullopt}, {"new_date", std::nullopt}}, F::kResult, nullptr},
      {"ai_process_invoice", {file_path}, F::kResult, nullptr},
      {"ai_chat", {{"message", std::nullopt}}, F::kResult, nullptr},
      {"ai_analyze_text", {{"text", std::nullopt}, {"prompt_template", Json(nullptr)}},
       F::kResult, nullptr},
      {"ai_extract_company_requisites", {file_path}, F::kResult, nullptr},
      {"ai_extract_text_from_file", {file_path}, F::kResult, nullptr},
      {"process_base64_file", {{"base64_data", std::nullopt}, {"file_name", std::nullopt}},
       F::kResult, nullptr},
      {"get_contract_templates", {}, F::kEmptyList, nullptr},
      {"get_contract_template", {{"template_id", std::nullopt}}, F::kNull, nullptr},
      {"create_contract_template", {data}, F::kResult, nullptr},
      {"update_contract_template", {data}, F::kResult, nullptr},
      {"delete_contract_template", {{"template_id", std::nullopt}}, F::kResult, nullptr},
      {"get_next_contract_number", {}, F::kFallback, nullptr},
      {"generate_contract_from_template",
       {{"template_id", std::nullopt}, company_id, {"contract_data", std::nullopt}}, F::kResult,
       nullptr},
      {"get_contracts_with_template", {}, F::kEmptyList, nullptr},
      {"export_contract_to_docx", {{"contract_id", std::nullopt}}, F::kResult, nullptr},
      {"export_contract_to_docx_OLD", {{"contract_id", std::nullopt}}, F::kResult,
       "export_contract_to_docx"},
      // Only forwards to export_contract_to_docx, which writes its own line.
      {"export_contract_preview_to_docx", {{"contract_id", std::nullopt}}, F::kResult,
       "export_contract_to_docx"},
      {"export_invoice_to_pdf", {{"invoice_id", std::nullopt}}, F::kResult, nullptr},
      {"get_contacts", {}, F::kEmptyList, nullptr},
      {"get_contacts_by_company", {company_id}, F::kEmptyList, nullptr},
      {"get_contact", {{"contact_id", std::nullopt}}, F::kNull, nullptr},
      {"create_contact", {data}, F::kResult, nullptr},
      {"update_contact", {data}, F::kResult, nullptr},
      {"delete_contact", {{"contact_id", std::nullopt}}, F::kResult, nullptr},
      {"get_email_accounts", {}, F::kEmptyList, nullptr},
      {"get_email_account", {{"account_id", std::nullopt}}, F::kNull, nullptr},
      {"save_email_account", {data}, F::kResult, nullptr},
      {"delete_email_account", {{"account_id", std::nullopt}}, F::kResult, nullptr},
      {"test_email_account", {data}, F::kResult, ""},
      {"sync_email_account", {{"account_id", std::nullopt}}, F::kResult, nullptr},
      {"get_emails",
       {{"account_id", std::nullopt}, {"folder", Json("inbox")}, {"limit", Json(100)}},
       F::kEmptyList, nullptr},
      {"get_email", {{"email_id", std::nullopt}}, F::kNull, nullptr},
      {"get_emails_by_company", {company_id, {"limit", Json(50)}}, F::kEmptyList, nullptr},
      {"get_email_thread", {{"thread_id", std::nullopt}}, F::kEmptyList, nullptr},
      {"update_email_status", {{"email_id", std::nullopt}, {"updates", std::nullopt}},
       F::kResult, nullptr},
      {"link_email_to_company",
       {{"email_id", std::nullopt}, company_id, {"contact_id", Json(nullptr)}}, F::kResult,
       nullptr},
      {"send_email", {data}, F::kResult, nullptr},
      {"save_draft", {data}, F::kResult, nullptr},
      {"get_email_tasks", {{"status", Json(nullptr)}}, F::kEmptyList, nullptr},
      {"create_email_task", {data}, F::kResult, nullptr},
      {"update_email_task", {data}, F::kResult, nullptr},
      {"delete_email_task", {{"task_id", std::nullopt}}, F::kResult, nullptr},
      {"get_email_templates", {}, F::kEmptyList, nullptr},
      {"save_email_template", {data}, F::kResult, nullptr},
      {"open_file_with_default_app", {file_path}, F::kResult, nullptr},
      {"delete_email", {{"email_id", std::nullopt}}, F::kResult, nullptr},
      {"delete_email_template", {{"template_id", std::nullopt}}, F::kResult, nullptr},
      {"get_unread_email_count", {}, F::kZero, nullptr},
  };
}

}  // namespace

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

Json Registry::call(std::string_view name, const Json& args) const {
  const ExposedFunction* fn = find(name);
  if (!fn) throw BridgeError("Неизвестная функция: " + std::string(name));
  return call(*fn, args);
}

Json Registry::call(const ExposedFunction& fn, const Json& args) const {
  if (!args.is_array()) throw BridgeError("Аргументы должны быть массивом JSON");
  if (args.size() > fn.params.size())
    throw BridgeError("Функция " + fn.name + " принимает не больше " +
                      std::to_string(fn.params.size()) + " аргументов");
  Args values;
  values.reserve(fn.params.size());
  for (size_t i = 0; i < fn.params.size(); ++i) {
    if (i < args.size())
      values.push_back(args[i]);
    else
      values.push_back(fn.params[i].default_value.value_or(Json(nullptr)));
  }

  std::string error;
  try {
    return fn.body(values);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Неизвестная ошибка";
  }
  if (!fn.log_name.empty()) log_error("Ошибка " + fn.log_name + ": " + error);
  switch (fn.on_failure) {
    case OnFailure::kEmptyList: return Json::array();
    case OnFailure::kNull: return Json(nullptr);
    case OnFailure::kEmptyObject: return Json::object();
    case OnFailure::kZero: return Json(0);
    case OnFailure::kResult: return failure_result(error);
    case OnFailure::kFallback: return fn.fallback ? fn.fallback() : Json(nullptr);
  }
  return Json(nullptr);
}

}  // namespace quillory
