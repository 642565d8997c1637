#pragma once
// The model providers behind the AI service, private to the AI module: the
// settings read once into a typed view, one provider object chosen from it,
// and the pieces of a request that several providers share. A provider's
// calls throw (ProviderError, HttpError, Json::parse_error for an answer
// that must be JSON and is not); the service turns every failure into a
// result object. A provider is used by one thread at a time.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "models/json.h"

namespace quillory::ai::internal {

// The AI settings as the service reads them, once: absent keys take
// "openai", "", "gpt-3.5-turbo" and, for LM Studio, the server on this
// machine; llama.cpp has no default address. A key present with null or a
// non-text value reads as empty (fallbacks for empty values belong to the
// providers).
struct AiSettings {
  std::string provider;  // the code as stored: "gigachat", "llama", "lmstudio", else OpenAI
  std::string api_key;
  std::string model;
  std::string endpoint;  // LM Studio's or llama.cpp's address; empty for the others

  static AiSettings from_json(const Json& settings);
};

// One model service. Each call is one exchange (GigaChat: token, upload,
// chat as needed).
class Provider {
 public:
  virtual ~Provider() = default;
  // The answer text to a conversation: `messages` is an array of
  // {"role": "user"|"assistant", "content": text}, oldest first, ending
  // with the user's question.
  virtual std::string chat(const Json& messages, double temperature) const = 0;
  // {"success": true, "data": JSON from the answer or {}} for a prompt with
  // one image in base64; GigaChat adds "file_name".
  virtual Json image(const std::string& base64_image, const std::string& mime_type,
                     const std::string& prompt) const = 0;
  // {"success": true, "data": …, "file_name": last path component} for an
  // invoice file. The file is read before anything is sent.
  virtual Json invoice(const std::string& file_path) const = 0;
};

// The provider for the settings' code: every code but "gigachat", "llama"
// and "lmstudio" (exactly so spelled) is the OpenAI API.
std::unique_ptr<Provider> make_provider(const AiSettings& settings);

std::unique_ptr<Provider> make_openai(const AiSettings& settings);
std::unique_ptr<Provider> make_lmstudio(const AiSettings& settings);
std::unique_ptr<Provider> make_llama(const AiSettings& settings);
std::unique_ptr<Provider> make_gigachat(const AiSettings& settings);

// The GigaChat exchange on a file on disk: uploaded, then attached to the
// prompt. {"success": true, "data": …, "file_name": the uploaded name}.
Json gigachat_file_exchange(const std::string& credentials, const std::string& file_path,
                            const std::string& prompt);

// The OpenAI chat-completions exchange, which the OpenAI API and LM Studio
// both speak; what differs between them is only this data.
struct ChatCompletionsProfile {
  std::string base_url;
  std::string chat_key;  // "" sends no Authorization header
  std::string chat_model;
  std::chrono::milliseconds chat_timeout{};
  std::string image_key;
  std::string image_model;
  std::optional<int> max_tokens;  // sent with every request when set
  // The invoice image's MIME type by its extension (LM Studio), or always
  // image/jpeg (the OpenAI API, which looks at the bytes).
  bool mime_by_extension = false;
};
std::unique_ptr<Provider> make_chat_completions(ChatCompletionsProfile profile);

// ---- pieces of requests --------------------------------------------------

// The image that goes into a data URL: file bytes still to be encoded, or
// base64 text handed over as it is. `data` must outlive the request.
struct Image {
  std::string mime_type;
  std::string_view data;
  bool is_base64 = false;
};

Json user_message(const std::string& prompt);
// A user message of the prompt and one image part whose URL stands for the
// image until body_with_image() writes the body.
Json image_message(const std::string& prompt);
// The body text with the data URL of `image` in place of the marker left by
// image_message(); the image is encoded straight into the text.
std::string body_with_image(const Json& body, const Image& image);

// The JSON value in a model's answer (see extract_json), or {}.
Json data_or_empty(const std::string& answer);
Json image_success(Json data);
Json invoice_success(Json data, const std::string& path);

std::string file_name_of(const std::string& path);
// The extension with its dot, ASCII letters lowered.
std::string lower_extension(const std::string& path);
// The MIME type of an image by its lowered extension; image/jpeg for the
// rest.
std::string image_mime(const std::string& ext);

// A whole file for a model; ProviderError "Файл не найден: …" for a path
// that is not a regular file.
std::string read_whole_file(const std::string& path);

// The invoice as the image models receive it. Image models cannot read PDF
// bytes, so a PDF travels as the PNG of its first page; every other file
// goes whole, as image_mime() names it or as image/jpeg.
struct InvoiceImage {
  std::string bytes;
  std::string mime_type;
};
InvoiceImage invoice_image(const std::string& path, bool mime_by_extension);

}  // namespace quillory::ai::internal
