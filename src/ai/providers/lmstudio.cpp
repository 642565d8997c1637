// An LM Studio server: the OpenAI exchange against the user's address (the
// server on this machine when none is set), with the model it has loaded.
#include <chrono>

#include "ai/internal/clients.h"
#include "ai/internal/provider.h"
#include "models/records.h"

namespace quillory::ai::internal {

std::unique_ptr<Provider> make_lmstudio(const AiSettings& s) {
  using namespace std::chrono_literals;
  ChatCompletionsProfile p;
  p.base_url = s.endpoint.empty() ? kLocalLmStudioAddress : s.endpoint;
  // The text exchange names no model and sends no key: the server answers
  // with whatever model is loaded.
  p.chat_model = "";
  p.chat_timeout = 320s;
  // LM Studio ignores the key, but its image route expects one to be sent.
  p.image_key = "lm-studio";
  p.image_model = "local-model";
  p.max_tokens = 260000;
  p.mime_by_extension = true;
  return make_chat_completions(std::move(p));
}

}  // namespace quillory::ai::internal
