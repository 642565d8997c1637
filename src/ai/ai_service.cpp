// AIService: the settings read once, then one exchange per operation with
// the chosen provider. Every operation catches here and answers a result
// object; nothing escapes to the caller.
#include "ai/ai_service.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ai/internal/providers.h"
#include "ai/prompts/prompts.h"
#include "models/records.h"
#include "shell/log.h"
#include "util/encoding.h"
#include "util/text.h"

namespace quillory {
namespace {

using namespace std::chrono_literals;
using ai_internal::ChatCompletionsClient;
using ai_internal::GigaChatClient;
using ai_internal::ProviderError;

constexpr auto kLlamaChatTimeout = 320s;
constexpr auto kLlamaImageTimeout = 120s;
constexpr auto kLmStudioChatTimeout = 320s;
// Where no LM Studio address is set: the server on this machine (the same
// address the settings fall back to), never a guess on the local network.
constexpr const char* kLocalLmStudio = kLocalLmStudioAddress;
// LM Studio ignores the key, but its image route expects one to be sent.
constexpr const char* kLmStudioPlaceholderKey = "lm-studio";
constexpr int kMaxTokens = 260000;
constexpr const char* kLlamaDefaultModel = "default";
constexpr const char* kLlamaVisionModel = "unsloth/gemma-4-26B-A4B-it-GGUF";
constexpr const char* kEndpointMissing = "Не указан эндпоинт llama.cpp";

// A settings value: absent takes the fallback, null and non-text read as
// empty (a present key is taken as it is, fallbacks for empty values belong
// to the exchanges).
std::string setting(const Json& s, const char* key, const char* fallback) {
  if (!s.is_object()) return fallback;
  const auto it = s.find(key);
  if (it == s.end()) return fallback;
  return it->is_string() ? it->get<std::string>() : std::string();
}

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

std::string openai_base_url() { return env_or("OPENAI_BASE_URL", "https://api.openai.com/v1"); }

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

std::string read_whole_file(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw ProviderError("Файл не найден: " + path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ProviderError("Не удалось открыть файл: " + path);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  in.seekg(0);
  std::string bytes(size > 0 ? size_t(size) : 0, '\0');
  if (size > 0 && !in.read(bytes.data(), size)) {
    throw ProviderError("Не удалось прочитать файл: " + path);
  }
  return bytes;
}

// The MIME type LM Studio is told for an invoice file, by extension.
std::string lmstudio_mime(const std::string& ext) {
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".webp") return "image/webp";
  return "image/jpeg";
}

// The MIME type of a file uploaded to GigaChat.
std::string upload_mime(const std::string& ext) {
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".tif" || ext == ".tiff") return "image/tiff";
  if (ext == ".txt") return "text/plain";
  if (ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".gif" || ext == ".bmp" ||
      ext == ".webp") {
    return lmstudio_mime(ext);
  }
  return "application/octet-stream";
}

// The image that goes into a data URL: file bytes still to be encoded, or
// base64 text handed over as it is.
struct Image {
  std::string mime_type;
  std::string_view data;
  bool is_base64 = false;
};

// Stands for the data URL while the body is a Json value; the data URL is
// then written straight into the body text, so an image of many megabytes
// is encoded once and never copied through a Json string.
constexpr std::string_view kUrlMarker = "\x01quillory-image-url\x01";

Json image_message(const std::string& prompt) {
  return Json{
      {"role", "user"},
      {"content", Json::array({Json{{"type", "text"}, {"text", prompt}},
                               Json{{"type", "image_url"},
                                    {"image_url", Json{{"url", std::string(kUrlMarker)}}}}})}};
}

bool plain_base64(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/' || c == '=';
  });
}

std::string body_with_image(const Json& body, const Image& image) {
  const std::string text = body.dump();
  // The marker's control bytes are escaped by dump(); the image part is the
  // last text of the message, so the last occurrence is the one.
  const std::string marker = Json(std::string(kUrlMarker)).dump();
  const size_t at = text.rfind(marker);
  if (at == std::string::npos) throw ProviderError("Не удалось составить запрос с изображением");
  std::string out;
  const size_t data_size = image.is_base64 ? image.data.size() : 4 * ((image.data.size() + 2) / 3);
  out.reserve(text.size() + image.mime_type.size() + data_size + 32);
  out.append(text, 0, at);
  const std::string prefix = "data:" + image.mime_type + ";base64,";
  if (image.is_base64 && !plain_base64(image.data)) {
    // Not base64 after all: sent as the text it is, escaped like any other.
    out += Json(prefix + std::string(image.data)).dump();
  } else {
    const std::string quoted = Json(prefix).dump();
    out.append(quoted, 0, quoted.size() - 1);  // the opening quote, not the closing one
    if (image.is_base64) {
      out.append(image.data);
    } else {
      append_base64(out, image.data);
    }
    out += '"';
  }
  out.append(text, at + marker.size());
  return out;
}

Json data_or_empty(const std::string& answer) {
  auto value = _extract_json(answer);
  return value ? std::move(*value) : Json::object();
}

Json image_success(Json data) { return Json{{"success", true}, {"data", std::move(data)}}; }

// A temporary file removed when the exchange ends, whatever its outcome.
class TempFile {
 public:
  TempFile(const std::string& suffix, const std::string& bytes) {
    path_ = std::filesystem::temp_directory_path() /
            ("quillory-ai-" + to_hex(random_bytes(12)) + suffix);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(bytes.data(), std::streamsize(bytes.size())) || !out.flush()) {
      std::error_code ec;
      std::filesystem::remove(path_, ec);
      throw ProviderError("Не удалось записать временный файл: " + path_.string());
    }
  }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace

AIService::AIService(Json settings) : settings_(std::move(settings)) {
  provider_ = setting(settings_, "ai_provider", "openai");
  api_key_ = setting(settings_, "ai_api_key", "");
  model_ = setting(settings_, "ai_model", "gpt-3.5-turbo");
  if (provider_ == "lmstudio")
    endpoint_ = setting(settings_, "ai_endpoint_lmstudio", kLocalLmStudio);
  if (provider_ == "llama") endpoint_ = setting(settings_, "ai_endpoint_llama", "");
}

std::unique_ptr<AIService> get_ai_service(const Json& settings) {
  load_env_file_once();
  return std::make_unique<AIService>(settings);
}

Json AIService::failure(std::string text) const {
  // A service that echoes the request (some proxies do) must not carry the
  // key into the log or the page. Very short keys are left alone: cutting
  // every "a" out of a message would hide the message instead.
  if (api_key_.size() >= 4) replace_all(text, api_key_, "***");
  return Json{{"success", false}, {"error", std::move(text)}};
}

// ---- text exchange -------------------------------------------------------

Json AIService::chat(const std::string& prompt, double temperature) const {
  try {
    if (provider_ == "gigachat") return _chat_gigachat(prompt, temperature);
    if (provider_ == "llama") return _chat_llama(prompt, temperature);
    if (provider_ == "lmstudio") return _chat_lmstudio(prompt, temperature);
    return _chat_openai(prompt, temperature);
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

namespace {
Json text_success(std::string response) {
  return Json{{"success", true}, {"response", std::move(response)}};
}
Json user_message(const std::string& prompt) { return Json{{"role", "user"}, {"content", prompt}}; }
}  // namespace

Json AIService::_chat_gigachat(const std::string& prompt, double) const {
  // The service's default temperature: none is sent.
  return text_success(GigaChatClient(api_key_).chat(user_message(prompt)));
}

Json AIService::_chat_llama(const std::string& prompt, double temperature) const {
  if (endpoint_.empty()) return failure(kEndpointMissing);
  const Json body{{"model", model_.empty() ? kLlamaDefaultModel : model_},
                  {"messages", Json::array({user_message(prompt)})},
                  {"temperature", temperature}};
  // Plain concatenation: an address ending in "/" keeps its slash.
  return text_success(ai_internal::llama_complete(endpoint_ + "/v1/chat/completions", body.dump(),
                                                  kLlamaChatTimeout));
}

Json AIService::_chat_lmstudio(const std::string& prompt, double temperature) const {
  const Json body{{"model", ""},
                  {"messages", Json::array({user_message(prompt)})},
                  {"temperature", temperature},
                  {"max_tokens", kMaxTokens}};
  const ChatCompletionsClient client{endpoint_.empty() ? kLocalLmStudio : endpoint_, "",
                                     kLmStudioChatTimeout};
  return text_success(client.complete(body.dump()));
}

Json AIService::_chat_openai(const std::string& prompt, double temperature) const {
  const Json body{{"model", model_.empty() ? "gpt-3.5-turbo" : model_},
                  {"messages", Json::array({user_message(prompt)})},
                  {"temperature", temperature}};
  const ChatCompletionsClient client{openai_base_url(), api_key_,
                                     ai_internal::kClientDefaultTimeout};
  return text_success(client.complete(body.dump()));
}

// ---- image exchange ------------------------------------------------------

namespace {

// The answer text of one image request to a provider other than GigaChat.
// llama.cpp needs its endpoint (checked by the caller).
std::string send_image(const std::string& provider, const std::string& endpoint,
                       const std::string& model, const std::string& api_key, const Image& image,
                       const std::string& prompt) {
  if (provider == "llama") {
    const Json body{{"model", model.empty() ? kLlamaVisionModel : model},
                    {"messages", Json::array({image_message(prompt)})},
                    {"chat_template_kwargs", Json{{"enable_thinking", false}}}};
    return ai_internal::llama_complete(endpoint + "/v1/chat/completions",
                                       body_with_image(body, image), kLlamaImageTimeout);
  }
  if (provider == "lmstudio") {
    const Json body{{"model", "local-model"},
                    {"messages", Json::array({image_message(prompt)})},
                    {"max_tokens", kMaxTokens}};
    const ChatCompletionsClient client{endpoint.empty() ? kLocalLmStudio : endpoint,
                                       kLmStudioPlaceholderKey, ai_internal::kClientDefaultTimeout};
    return client.complete(body_with_image(body, image));
  }
  // The OpenAI API no longer serves the old vision model and refuses a
  // max_tokens above a model's output limit: the vision model is ours to
  // name and no max_tokens is sent.
  const Json body{{"model", env_or("OPENAI_VISION_MODEL", "gpt-4o-mini")},
                  {"messages", Json::array({image_message(prompt)})}};
  const ChatCompletionsClient client{openai_base_url(), api_key,
                                     ai_internal::kClientDefaultTimeout};
  return client.complete(body_with_image(body, image));
}

}  // namespace

Json AIService::_process_image_with_base64(const std::string& base64_image,
                                           const std::string& mime_type,
                                           const std::string& prompt) const {
  try {
    if (provider_ == "gigachat") {
      return _process_image_gigachat_base64(base64_image, mime_type, prompt);
    }
    if (provider_ == "llama" && endpoint_.empty()) return failure(kEndpointMissing);
    const Image image{mime_type, base64_image, true};
    return image_success(
        data_or_empty(send_image(provider_, endpoint_, model_, api_key_, image, prompt)));
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

Json AIService::_process_image_gigachat_base64(const std::string& base64_image,
                                               const std::string& mime_type,
                                               const std::string& prompt) const {
  try {
    const TempFile file(mime_type == "image/png" ? ".png" : ".jpg",
                        decode_base64_lenient(base64_image));
    return _process_image_gigachat(file.path(), prompt);
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

Json AIService::_process_image_gigachat(const std::string& image_path,
                                        const std::string& prompt) const {
  try {
    const std::string bytes = read_whole_file(image_path);
    const GigaChatClient client(api_key_);
    const std::string name = file_name_of(image_path);
    const std::string id =
        client.upload_file(name, bytes, upload_mime(lower_extension(image_path)));
    Json message = user_message(prompt);
    message["attachments"] = Json::array({id});
    Json result = image_success(data_or_empty(client.chat(std::move(message))));
    result["file_name"] = name;
    return result;
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

// ---- invoice recognition -------------------------------------------------

Json AIService::process_invoice_file(const std::string& file_path) const {
  try {
    if (provider_ == "gigachat") return _process_invoice_gigachat(file_path);
    if (provider_ == "llama") return _process_invoice_llama(file_path);
    if (provider_ == "lmstudio") return _process_invoice_lmstudio(file_path);
    return _process_invoice_openai(file_path);
  } catch (const std::exception& e) {
    return failure(e.what());
  }
}

namespace {

// The invoice as the image models receive it. Image models cannot read PDF
// bytes, so a PDF travels as the PNG of its first page; every other file
// goes whole under the provider's MIME type.
struct InvoiceImage {
  std::string bytes;
  std::string mime_type;
};

InvoiceImage invoice_image(const std::string& path, const std::string& provider) {
  InvoiceImage img{read_whole_file(path), ""};
  const std::string ext = lower_extension(path);
  if (ext == ".pdf") {
    try {
      img.bytes = extract::render_pdf_first_page_png(img.bytes);
    } catch (const std::exception& e) {
      // The extraction's failure names PDF processing in general; here the
      // user sent an invoice.
      std::string_view reason = e.what();
      constexpr std::string_view kExtractPrefix = "Ошибка обработки PDF: ";
      if (reason.starts_with(kExtractPrefix)) reason.remove_prefix(kExtractPrefix.size());
      throw ai_internal::ProviderError("Не удалось прочитать PDF-файл счета: " +
                                       std::string(reason));
    }
    img.mime_type = "image/png";
  } else {
    img.mime_type = provider == "lmstudio" ? lmstudio_mime(ext) : "image/jpeg";
  }
  return img;
}

Json invoice_success(Json data, const std::string& path) {
  return Json{{"success", true}, {"data", std::move(data)}, {"file_name", file_name_of(path)}};
}

}  // namespace

Json AIService::_process_invoice_gigachat(const std::string& file_path) const {
  return _process_image_gigachat(file_path, invoice_prompt(true));
}

Json AIService::_process_invoice_llama(const std::string& file_path) const {
  // The file is read before the address is looked at: a missing file is
  // reported as such even without an address.
  const InvoiceImage img = invoice_image(file_path, provider_);
  if (endpoint_.empty()) return failure(kEndpointMissing);
  std::string answer = send_image(provider_, endpoint_, model_, api_key_,
                                  Image{img.mime_type, img.bytes, false}, invoice_prompt(false));
  // The strict reading: one fence around the whole answer is allowed,
  // nothing before it.
  std::string_view rest = answer;
  if (rest.substr(0, 7) == "```json") rest.remove_prefix(7);
  if (rest.substr(0, 3) == "```") rest.remove_prefix(3);
  if (rest.size() >= 3 && rest.substr(rest.size() - 3) == "```") rest.remove_suffix(3);
  rest = trim_space(rest);
  try {
    return invoice_success(Json::parse(rest.begin(), rest.end()), file_path);
  } catch (const Json::parse_error& e) {
    return failure(std::string("Ошибка парсинга JSON: ") + e.what());
  }
}

Json AIService::_process_invoice_lmstudio(const std::string& file_path) const {
  const InvoiceImage img = invoice_image(file_path, provider_);
  return invoice_success(
      data_or_empty(send_image(provider_, endpoint_, model_, api_key_,
                               Image{img.mime_type, img.bytes, false}, invoice_prompt(false))),
      file_path);
}

Json AIService::_process_invoice_openai(const std::string& file_path) const {
  const InvoiceImage img = invoice_image(file_path, provider_);
  return invoice_success(
      data_or_empty(send_image(provider_, endpoint_, model_, api_key_,
                               Image{img.mime_type, img.bytes, false}, invoice_prompt(false))),
      file_path);
}

// ---- documents: requisites cards and contracts -------------------------

extract::FileDescription AIService::process_file_for_ai(const std::string& file_path) const {
  return extract::process_file_for_ai(file_path);
}

Json AIService::process_company_requisites_file(const std::string& file_path) const {
  const extract::FileDescription card = process_file_for_ai(file_path);
  if (card.type == "image") {
    Json result = _process_image_with_base64(card.data, card.mime_type, ai::requisites_prompt());
    // The GigaChat form names the temporary file it uploaded; the page
    // wants the card's own name.
    if (result.value("success", false)) result["file_name"] = card.file_name;
    return result;
  }
  Json answer = chat(ai::requisites_text_prompt(card.data));
  if (!answer.value("success", false)) return answer;
  return Json{{"success", true},
              {"data", data_or_empty(answer.value("response", std::string()))},
              {"file_name", card.file_name}};
}

Json AIService::parse_contract_structure(const std::string& text) const {
  try {
    const Json answer = chat(ai::contract_prompt(text));
    if (!answer.value("success", false))
      return Json{{"success", false}, {"error", answer.value("error", std::string())}};
    const std::string reply = answer.value("response", std::string());
    const std::optional<std::string_view> span = ai::brace_span(reply);
    if (!span) return failure("Не удалось распарсить ответ ИИ");
    try {
      return Json::parse(span->begin(), span->end());
    } catch (const Json::parse_error& e) {
      throw std::runtime_error(std::string("Ошибка парсинга JSON: ") + e.what());
    }
  } catch (const std::exception& e) {
    Json result = failure(e.what());  // the key cut out before it is logged
    log_error("Ошибка parse_contract_structure: " + result["error"].get<std::string>());
    return result;
  }
}

}  // namespace quillory
