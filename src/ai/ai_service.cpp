// AIService: the settings read once and the provider chosen from them, then
// one exchange per operation. Every operation answers through guarded(),
// the one place where a failure becomes a result object and where the key
// is cut out of its text; nothing escapes to the caller.
#include "ai/ai_service.h"

#include "ai/answer_json.h"
#include "ai/internal/provider.h"
#include "ai/prompts/prompts.h"
#include "shell/log.h"
#include "util/secret_mask.h"
#include "util/text.h"

namespace quillory {

using ai::internal::AiSettings;

AIService::AIService(const Json& settings) {
  const AiSettings s = AiSettings::from_json(settings);
  api_key_ = s.api_key;
  provider_ = ai::internal::make_provider(s);
}

AIService::~AIService() = default;

std::unique_ptr<AIService> get_ai_service(const Json& settings) {
  load_env_file_once();
  return std::make_unique<AIService>(settings);
}

namespace {

// Every string of an answer, keys aside, with the secrets masked.
void mask_strings(Json& value, const std::vector<std::string>& secrets) {
  if (value.is_string()) {
    value = mask_secrets(value.get<std::string>(), secrets);
  } else if (value.is_structured()) {
    for (Json& item : value) mask_strings(item, secrets);
  }
}

}  // namespace

Json AIService::failure(std::string text) const {
  // A service that echoes the request (some proxies do) must not carry the
  // key into the log or the page.
  return Json{{"success", false}, {"error", mask_secrets(std::move(text), {api_key_})}};
}

template <class Op>
Json AIService::guarded(const Op& op, const char* logged_as) const {
  std::string why;
  try {
    // A model can be made to repeat what it was sent, the key included: an
    // answer reaches the page only with the key masked, like a failure.
    Json answer = op();
    mask_strings(answer, {api_key_});
    return answer;
  } catch (const Json::parse_error& e) {
    // Only an answer that had to be JSON throws this (the llama.cpp invoice,
    // the contract structure): the parser's own words say where it broke.
    why = std::string("Ошибка парсинга JSON: ") + e.what();
  } catch (const std::exception& e) {
    why = e.what();
  }
  Json result = failure(std::move(why));  // the key cut out before it is logged
  if (logged_as)
    log_error(std::string("Ошибка ") + logged_as + ": " + result["error"].get<std::string>());
  return result;
}

Json AIService::chat(const std::string& prompt, double temperature) const {
  return converse(Json::array(), prompt, temperature);
}

Json AIService::converse(const Json& earlier, const std::string& question,
                         double temperature) const {
  return guarded([&] {
    Json messages = ai::conversation_messages(earlier, question);
    return Json{{"success", true}, {"response", provider_->chat(messages, temperature)}};
  });
}

Json AIService::process_image_with_base64(const std::string& base64_image,
                                          const std::string& mime_type,
                                          const std::string& prompt) const {
  return guarded([&] { return provider_->image(base64_image, mime_type, prompt); });
}

Json AIService::process_image_gigachat(const std::string& image_path,
                                       const std::string& prompt) const {
  return guarded(
      [&] { return ai::internal::gigachat_file_exchange(api_key_, image_path, prompt); });
}

Json AIService::process_invoice_file(const std::string& file_path) const {
  return guarded([&] { return provider_->invoice(file_path); });
}

// ---- documents: requisites cards and contracts -------------------------

extract::FileDescription AIService::process_file_for_ai(const std::string& file_path) const {
  return extract::process_file_for_ai(file_path);
}

Json AIService::process_company_requisites_file(const std::string& file_path) const {
  const extract::FileDescription card = process_file_for_ai(file_path);
  if (card.type == "image") {
    Json result = process_image_with_base64(card.data, card.mime_type, ai::requisites_prompt());
    // The GigaChat form names the temporary file it uploaded; the page
    // wants the card's own name.
    if (result.value("success", false)) result["file_name"] = card.file_name;
    return result;
  }
  Json answer = chat(ai::requisites_text_prompt(card.data));
  if (!answer.value("success", false)) return answer;
  return Json{{"success", true},
              {"data", ai::internal::data_or_empty(answer.value("response", std::string()))},
              {"file_name", card.file_name}};
}

Json AIService::parse_contract_structure(const std::string& text) const {
  return guarded(
      [&] {
        const Json answer = chat(ai::contract_prompt(text));
        if (!answer.value("success", false))
          return Json{{"success", false}, {"error", answer.value("error", std::string())}};
        const std::string reply = answer.value("response", std::string());
        const std::optional<std::string_view> span = ai::brace_span(reply);
        if (!span) return failure("Не удалось распарсить ответ ИИ");
        return parse_model_json(*span);
      },
      "parse_contract_structure");
}

}  // namespace quillory
