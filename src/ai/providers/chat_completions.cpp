// The OpenAI chat-completions exchange as the OpenAI API and LM Studio both
// speak it: one body for the two, their differences kept in the profile.
#include "ai/internal/clients.h"
#include "ai/internal/provider.h"
#include "ai/prompts/prompts.h"

namespace quillory::ai::internal {
namespace {

class ChatCompletions final : public Provider {
 public:
  explicit ChatCompletions(ChatCompletionsProfile profile) : p_(std::move(profile)) {}

  std::string chat(const Json& messages, double temperature) const override {
    Json body{{"model", p_.chat_model}, {"messages", messages}, {"temperature", temperature}};
    if (p_.max_tokens) body["max_tokens"] = *p_.max_tokens;
    const ChatCompletionsClient client{p_.base_url, p_.chat_key, p_.chat_timeout};
    return client.complete(body.dump());
  }

  Json image(const std::string& base64_image, const std::string& mime_type,
             const std::string& prompt) const override {
    return image_success(data_or_empty(send_image(Image{mime_type, base64_image, true}, prompt)));
  }

  Json invoice(const std::string& file_path) const override {
    const InvoiceImage img = invoice_image(file_path, p_.mime_by_extension);
    return invoice_success(
        data_or_empty(send_image(Image{img.mime_type, img.bytes, false}, invoice_prompt(false))),
        file_path);
  }

 private:
  // The answer text of one prompt with one image; no temperature is sent.
  std::string send_image(const Image& image, const std::string& prompt) const {
    Json body{{"model", p_.image_model}, {"messages", Json::array({image_message(prompt)})}};
    if (p_.max_tokens) body["max_tokens"] = *p_.max_tokens;
    const ChatCompletionsClient client{p_.base_url, p_.image_key, kClientDefaultTimeout};
    return client.complete(body_with_image(body, image));
  }

  ChatCompletionsProfile p_;
};

}  // namespace

std::unique_ptr<Provider> make_chat_completions(ChatCompletionsProfile profile) {
  return std::make_unique<ChatCompletions>(std::move(profile));
}

}  // namespace quillory::ai::internal
