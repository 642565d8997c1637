// The AI functions for the pages: the settings read afresh, a service built
// from them, one operation. The service answers its own failures as result
// objects; whatever fails before it (settings, arguments) is thrown to the
// registry's one catch site. The key is decrypted here and goes only into
// the service.
#include "ai/ai_service.h"
#include "ai/prompts/prompts.h"
#include "api/exposed.h"

namespace quillory {
namespace {

std::string required_text(const Args& a, std::string_view name, const char* missing) {
  auto v = a.text(name);
  if (!v) throw std::runtime_error(missing);
  return *v;
}

// The two document functions work only when the user switched the AI
// features on; they refuse before any file is read.
constexpr const char* kAiDisabled = "ИИ отключен в настройках";

Json refusal(const char* text) { return Json{{"success", false}, {"error", text}}; }

}  // namespace

void add_ai_api(Registry& registry, Database& db) {
  // The page sends the conversation so far with each question: a follow-up
  // ("а для ИП?") means nothing to a model without it.
  registry.add({"ai_chat",
                {{"message", ParamKind::kText}, {"history", ParamKind::kJson, Json(nullptr)}},
                OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const std::string message = required_text(a, "message", "Не передано сообщение");
                 return get_ai_service(settings_with_plain_key(db).to_dict())
                     ->converse(a.json("history"), message);
               });
  registry.add(
      {"ai_analyze_text",
       {{"text", ParamKind::kText}, {"prompt_template", ParamKind::kText, Json(nullptr)}},
       OnFailure::kResult},
      [&db](const Args& a) -> Json {
        const std::string text = required_text(a, "text", "Не передан текст для анализа");
        const Settings s = settings_with_plain_key(db);
        std::string instruction = a.text("prompt_template").value_or("");
        if (instruction.empty()) instruction = s.ai_prompt_template;
        return get_ai_service(s.to_dict())->chat(instruction + "\n\nТекст для анализа:\n" + text);
      });
  registry.add(
      {"ai_process_invoice", {param::file_path}, OnFailure::kResult}, [&db](const Args& a) -> Json {
        const std::string path = required_text(a, "file_path", "Не указан путь к файлу");
        return get_ai_service(settings_with_plain_key(db).to_dict())->process_invoice_file(path);
      });
  // A card's extraction failures (unsupported kind, unreadable PDF, no
  // text) are thrown by the service and logged by the registry.
  registry.add({"ai_extract_company_requisites", {param::file_path}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const Settings s = settings_with_plain_key(db);
                 if (!s.ai_enabled) return refusal(kAiDisabled);
                 const std::string path = required_text(a, "file_path", "Не указан путь к файлу");
                 return get_ai_service(s.to_dict())->process_company_requisites_file(path);
               });
  registry.add({"ai_parse_contract_file", {param::file_path}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const Settings s = settings_with_plain_key(db);
                 if (!s.ai_enabled) return refusal(kAiDisabled);
                 const std::string path = required_text(a, "file_path", "Не указан путь к файлу");
                 const auto service = get_ai_service(s.to_dict());
                 const extract::FileDescription contract = service->process_file_for_ai(path);
                 // A picture or a scrap of text is not worth a long model request.
                 if (ai::contract_text_refused(contract.type, contract.data))
                   return refusal(ai::kContractTooShort);
                 return service->parse_contract_structure(contract.data);
               });
}

}  // namespace quillory
