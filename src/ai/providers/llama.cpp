// A llama.cpp server at the user's address: its own chat route, no key,
// and a strict reading of the invoice answer.
#include <chrono>

#include "ai/answer_json.h"
#include "ai/internal/clients.h"
#include "ai/internal/provider.h"
#include "ai/prompts/prompts.h"
#include "util/text.h"

namespace quillory::ai::internal {
namespace {

using namespace std::chrono_literals;

constexpr auto kChatTimeout = 320s;
constexpr auto kImageTimeout = 120s;
constexpr const char* kDefaultModel = "default";
constexpr const char* kVisionModel = "unsloth/gemma-4-26B-A4B-it-GGUF";
constexpr const char* kEndpointMissing =
    "Не указан адрес сервера llama.cpp: укажите его в настройках";

class Llama final : public Provider {
 public:
  explicit Llama(const AiSettings& s) : endpoint_(s.endpoint), model_(s.model) {}

  std::string chat(const Json& messages, double temperature) const override {
    require_endpoint();
    const Json body{{"model", model_.empty() ? kDefaultModel : model_},
                    {"messages", messages},
                    {"temperature", temperature}};
    return llama_complete(chat_url(), body.dump(), kChatTimeout);
  }

  Json image(const std::string& base64_image, const std::string& mime_type,
             const std::string& prompt) const override {
    require_endpoint();
    return image_success(data_or_empty(send_image(Image{mime_type, base64_image, true}, prompt)));
  }

  Json invoice(const std::string& file_path) const override {
    // The file is read before the address is looked at: a missing file is
    // reported as such even without an address.
    const InvoiceImage img = invoice_image(file_path, false);
    require_endpoint();
    const std::string answer =
        send_image(Image{img.mime_type, img.bytes, false}, invoice_prompt(false));
    // The strict reading: one fence around the whole answer is allowed,
    // nothing before it; anything else fails as a parse error.
    std::string_view rest = answer;
    if (rest.substr(0, 7) == "```json") rest.remove_prefix(7);
    if (rest.substr(0, 3) == "```") rest.remove_prefix(3);
    if (rest.size() >= 3 && rest.substr(rest.size() - 3) == "```") rest.remove_suffix(3);
    rest = trim_space(rest);
    return invoice_success(parse_model_json(rest), file_path);
  }

 private:
  void require_endpoint() const {
    if (endpoint_.empty()) throw ProviderError(kEndpointMissing);
  }
  // Plain concatenation: an address ending in "/" keeps its slash.
  std::string chat_url() const { return endpoint_ + "/v1/chat/completions"; }

  std::string send_image(const Image& image, const std::string& prompt) const {
    const Json body{{"model", model_.empty() ? kVisionModel : model_},
                    {"messages", Json::array({image_message(prompt)})},
                    {"chat_template_kwargs", Json{{"enable_thinking", false}}}};
    return llama_complete(chat_url(), body_with_image(body, image), kImageTimeout);
  }

  std::string endpoint_;
  std::string model_;
};

}  // namespace

std::unique_ptr<Provider> make_llama(const AiSettings& s) { return std::make_unique<Llama>(s); }

}  // namespace quillory::ai::internal
