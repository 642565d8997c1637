#pragma once
// The AI service: one object per exposed call, built from the settings
// dictionary (the JSON form of Settings, with the AI key already decrypted)
// with the provider chosen once from it: GigaChat, a llama.cpp server, an
// LM Studio server or the OpenAI API. No exchange throws: every failure,
// the provider's or the transport's, comes back as a result object
// {"success": false, "error": text}, and the error text never holds the key.
// An object is used by one thread; separate objects may run at once.
#include <memory>
#include <string>

#include "ai/answer_json.h"  // extract_json, which the service applies to answers
#include "ai/conversation.h"
#include "ai/extract/extract.h"
#include "models/json.h"

namespace quillory {

namespace ai::internal {
class Provider;
}

class AIService {
 public:
  // Reads ai_provider, ai_api_key, ai_model and the provider's endpoint once;
  // absent keys take "openai", "", "gpt-3.5-turbo" and the local LM Studio
  // address (llama: empty).
  explicit AIService(const Json& settings);
  ~AIService();
  AIService(const AIService&) = delete;
  AIService& operator=(const AIService&) = delete;

  // A text prompt alone: {"success": true, "response": text}.
  Json chat(const std::string& prompt, double temperature = 0.4) const;
  // A question that follows a conversation, so that "а по второму?" is
  // understood: `earlier` is the exchange so far as the page keeps it (see
  // ai::conversation_messages for what is kept and what is cut).
  Json converse(const Json& earlier, const std::string& question, double temperature = 0.4) const;

  // A prompt with one image (standard base64, no line breaks):
  // {"success": true, "data": JSON from the answer or {}} and, for GigaChat,
  // "file_name".
  Json process_image_with_base64(const std::string& base64_image, const std::string& mime_type,
                                 const std::string& prompt) const;
  // The GigaChat image exchange on a file on disk (uploaded, then attached),
  // with the settings' key whatever the provider.
  Json process_image_gigachat(const std::string& image_path, const std::string& prompt) const;

  // Invoice recognition: {"success": true, "data": the model's object or {},
  // "file_name": last path component}.
  Json process_invoice_file(const std::string& file_path) const;

  // The document as a model is shown it: text, or one image (see
  // ai/extract). Unlike the exchanges, this throws: an unreadable or
  // unsupported file is the caller's failure to report.
  extract::FileDescription process_file_for_ai(const std::string& file_path) const;

  // Requisites recognition: {"success": true, "data": the model's object or
  // {}, "file_name": the card's own name}. The card's extraction failures
  // are thrown; the model's come back as failure results.
  Json process_company_requisites_file(const std::string& file_path) const;

  // Contract structure parsing of an extracted text: the model's object
  // exactly as parsed, or a failure result. Never throws; a reply that
  // holds no valid JSON is logged.
  Json parse_contract_structure(const std::string& text) const;

 private:
  // The result of `op`, or the failure result of whatever it threw; with
  // `logged_as`, the failure is also logged under that name.
  template <class Op>
  Json guarded(const Op& op, const char* logged_as = nullptr) const;
  // {"success": false, "error": text} with the key cut out of the text.
  Json failure(std::string text) const;

  std::string api_key_;
  std::unique_ptr<const ai::internal::Provider> provider_;
};

// A new service from the settings dictionary; loads the environment file
// on the first call of the process.
std::unique_ptr<AIService> get_ai_service(const Json& settings);

// Loads the nearest .env (the working directory, then its parents) into the
// environment without overriding variables already set. Runs once per
// process; later calls do nothing.
void load_env_file_once();

}  // namespace quillory
