// What the providers share: the settings read once, the choice of the
// provider, and the parts of a request that do not depend on the service.
#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "ai/answer_json.h"
#include "ai/extract/extract.h"
#include "ai/internal/clients.h"
#include "ai/internal/provider.h"
#include "models/records.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory::ai::internal {
namespace {

// A settings value: absent takes the fallback, null and non-text read as
// empty (a present key is taken as it is).
std::string setting(const Json& s, const char* key, const char* fallback) {
  if (!s.is_object()) return fallback;
  const auto it = s.find(key);
  if (it == s.end()) return fallback;
  return it->is_string() ? it->get<std::string>() : std::string();
}

// Stands for the data URL while the body is a Json value; the data URL is
// then written straight into the body text, so an image of many megabytes
// is encoded once and never copied through a Json string.
constexpr std::string_view kUrlMarker = "\x01quillory-image-url\x01";

bool plain_base64(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '/' || c == '=';
  });
}

}  // namespace

AiSettings AiSettings::from_json(const Json& settings) {
  AiSettings s;
  s.provider = setting(settings, "ai_provider", "openai");
  s.api_key = setting(settings, "ai_api_key", "");
  s.model = setting(settings, "ai_model", "gpt-3.5-turbo");
  // Where no LM Studio address is set: the server on this machine (the
  // same address the settings fall back to), never a guess on the network.
  if (s.provider == "lmstudio")
    s.endpoint = setting(settings, "ai_endpoint_lmstudio", kLocalLmStudioAddress);
  if (s.provider == "llama") s.endpoint = setting(settings, "ai_endpoint_llama", "");
  return s;
}

std::unique_ptr<Provider> make_provider(const AiSettings& settings) {
  if (settings.provider == "gigachat") return make_gigachat(settings);
  if (settings.provider == "llama") return make_llama(settings);
  if (settings.provider == "lmstudio") return make_lmstudio(settings);
  return make_openai(settings);
}

Json user_message(const std::string& prompt) { return Json{{"role", "user"}, {"content", prompt}}; }

Json image_message(const std::string& prompt) {
  return Json{
      {"role", "user"},
      {"content", Json::array({Json{{"type", "text"}, {"text", prompt}},
                               Json{{"type", "image_url"},
                                    {"image_url", Json{{"url", std::string(kUrlMarker)}}}}})}};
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
  auto value = extract_json(answer);
  return value ? std::move(*value) : Json::object();
}

Json image_success(Json data) { return Json{{"success", true}, {"data", std::move(data)}}; }

Json invoice_success(Json data, const std::string& path) {
  return Json{{"success", true}, {"data", std::move(data)}, {"file_name", file_name_of(path)}};
}

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string lower_extension(const std::string& path) {
  return ascii_lower(std::filesystem::path(path).extension().string());
}

std::string image_mime(const std::string& ext) {
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".bmp") return "image/bmp";
  if (ext == ".webp") return "image/webp";
  return "image/jpeg";
}

std::string read_whole_file(const std::string& path) {
  // Anything but a regular file (a directory, a pipe) counts as missing: a
  // pipe would block the exchange before it began.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) throw ProviderError("Файл не найден: " + path);
  const UniqueFd fd = open_fd(path, O_RDONLY);
  if (!fd) throw ProviderError("Не удалось открыть файл: " + path);
  std::string bytes;
  if (!read_all(fd.get(), bytes)) throw ProviderError("Не удалось прочитать файл: " + path);
  return bytes;
}

InvoiceImage invoice_image(const std::string& path, bool mime_by_extension) {
  InvoiceImage img{read_whole_file(path), ""};
  const std::string ext = lower_extension(path);
  if (ext != ".pdf") {
    img.mime_type = mime_by_extension ? image_mime(ext) : "image/jpeg";
    return img;
  }
  try {
    img.bytes = extract::render_pdf_first_page_png(img.bytes);
  } catch (const std::exception& e) {
    // Not a failure boundary, a rewording: the extraction's failure names
    // PDF processing in general; here the user sent an invoice.
    std::string_view reason = e.what();
    constexpr std::string_view kExtractPrefix = "Ошибка обработки PDF: ";
    if (reason.starts_with(kExtractPrefix)) reason.remove_prefix(kExtractPrefix.size());
    throw ProviderError("Не удалось прочитать PDF-файл счёта: " + std::string(reason));
  }
  img.mime_type = "image/png";
  return img;
}

}  // namespace quillory::ai::internal
