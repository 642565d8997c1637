// The OpenAI API (and every provider code the settings do not name): the
// address and the vision model may be set in the environment.
#include <cstdlib>

#include "ai/internal/clients.h"
#include "ai/internal/provider.h"

namespace quillory::ai::internal {
namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

}  // namespace

std::unique_ptr<Provider> make_openai(const AiSettings& s) {
  ChatCompletionsProfile p;
  p.base_url = env_or("OPENAI_BASE_URL", "https://api.openai.com/v1");
  p.chat_key = s.api_key;
  p.chat_model = s.model.empty() ? "gpt-3.5-turbo" : s.model;
  p.chat_timeout = kClientDefaultTimeout;
  // The OpenAI API no longer serves the old vision model and refuses a
  // max_tokens above a model's output limit: the vision model is ours to
  // name and no max_tokens is sent.
  p.image_key = s.api_key;
  p.image_model = env_or("OPENAI_VISION_MODEL", "gpt-4o-mini");
  return make_chat_completions(std::move(p));
}

}  // namespace quillory::ai::internal
