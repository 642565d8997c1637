// The AI functions for the pages: the settings read afresh, a service built
// from them, one operation. The service answers its own failures as result
// objects; whatever fails before it (settings, arguments) is thrown to the
// registry's one catch site. The key is decrypted here and goes only into
// the service.
#include "ai/ai_service.h"
#include "api/exposed.h"

namespace quillory {
namespace {

std::string required_text(const Args& a, std::string_view name, const char* missing) {
  auto v = a.text(name);
  if (!v) throw std::runtime_error(missing);
  return *v;
}

}  // namespace

void bind_ai_api(Registry& registry, Database& db) {
  registry.bind("ai_chat", [&db](const Args& a) -> Json {
    const std::string message = required_text(a, "message", "Не передано сообщение");
    return get_ai_service(settings_with_plain_key(db).to_dict())->chat(message);
  });
  registry.bind("ai_analyze_text", [&db](const Args& a) -> Json {
    const std::string text = required_text(a, "text", "Не передан текст для анализа");
    const Settings s = settings_with_plain_key(db);
    std::string instruction = a.text("prompt_template").value_or("");
    if (instruction.empty()) instruction = s.ai_prompt_template;
    return get_ai_service(s.to_dict())->chat(instruction + "\n\nТекст для анализа:\n" + text);
  });
  registry.bind("ai_process_invoice", [&db](const Args& a) -> Json {
    const std::string path = required_text(a, "file_path", "Не указан путь к файлу");
    return get_ai_service(settings_with_plain_key(db).to_dict())->process_invoice_file(path);
  });
}

}  // namespace quillory
