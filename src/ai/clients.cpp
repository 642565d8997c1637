// The clients of the four model services over the one HTTP wrapper.
#include "ai/internal/clients.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "ai/http_client.h"
#include "util/encoding.h"
#include "util/text.h"

namespace quillory::ai::internal {
namespace {

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// What a server says is quoted in our messages only this far: enough for
// any explanation a service gives, and a hostile answer of megabytes does
// not travel on into the log and the page.
constexpr size_t kQuotedBytes = 300;

// The reply as JSON, or a failure naming what came instead.
Json parse_reply(const std::string& body) {
  ParsedJson reply = parse_outside_json(body);
  if (reply.syntax)
    throw ProviderError("Ответ сервера не в формате JSON: " + excerpt(body, kQuotedBytes));
  if (!reply.ok()) throw ProviderError("Ответ сервера отклонён: " + reply.refusal);
  return std::move(reply.value);
}

// The service's own explanation of a refused request: error.message in the
// OpenAI form, message in GigaChat's, else the body as it came (quoted
// only this far).
std::string service_says(const std::string& body) {
  const Json reply = parse_outside_json(body).value;
  if (reply.is_object()) {
    const auto err = reply.find("error");
    if (err != reply.end() && err->is_object()) {
      const auto msg = err->find("message");
      if (msg != err->end() && msg->is_string())
        return excerpt(msg->get<std::string>(), kQuotedBytes);
    }
    const auto msg = reply.find("message");
    if (msg != reply.end() && msg->is_string())
      return excerpt(msg->get<std::string>(), kQuotedBytes);
  }
  return excerpt(body, kQuotedBytes);
}

// A refused request as the user reads it: a Russian sentence first (the
// services answer in English), the status, then the service's own words.
std::string refusal(const char* who, long status, const std::string& body) {
  return std::string(who) + " (HTTP " + std::to_string(status) + "): " + service_says(body);
}

constexpr const char* kServiceRefused = "Сервис ИИ ответил ошибкой";

bool ok_status(long status) { return status >= 200 && status < 300; }

// RFC 4122 version 4: random bits with the version and variant fixed.
std::string uuid4() {
  std::string b = random_bytes(16);
  b[6] = char((b[6] & 0x0f) | 0x40);
  b[8] = char((b[8] & 0x3f) | 0x80);
  const std::string h = to_hex(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

std::string form_escape(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

struct CachedToken {
  std::string token;
  int64_t expires_at_ms = 0;
};
std::mutex g_tokens_mutex;
std::map<std::string, CachedToken> g_tokens;

// A token is not used in its last minute, so that it does not expire on
// the way to the service.
constexpr int64_t kTokenMarginMs = 60000;

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string first_choice_text(const Json& reply) {
  if (!reply.is_object()) throw ProviderError("Пустой ответ модели");
  const auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) {
    throw ProviderError("Пустой ответ модели");
  }
  const Json& first = (*choices)[0];
  if (!first.is_object() || !first.contains("message") || !first["message"].is_object()) {
    throw ProviderError("Пустой ответ модели");
  }
  const Json& message = first["message"];
  const auto content = message.find("content");
  if (content == message.end() || !content->is_string()) throw ProviderError("Пустой ответ модели");
  return content->get<std::string>();
}

std::string ChatCompletionsClient::complete(std::string body) const {
  HttpRequest req;
  req.url = base_url + "/chat/completions";
  req.headers = {"Content-Type: application/json", "Accept: application/json"};
  if (!api_key.empty()) req.headers.push_back("Authorization: Bearer " + api_key);
  req.body = std::move(body);  // an image body is tens of megabytes: never copied
  req.timeout = timeout;
  const HttpResponse resp = http_post(req);
  if (!ok_status(resp.status))
    throw ProviderError(refusal(kServiceRefused, resp.status, resp.body));
  return first_choice_text(parse_reply(resp.body));
}

std::string llama_complete(const std::string& url, std::string body,
                           std::chrono::milliseconds timeout) {
  HttpRequest req;
  req.url = url;
  req.headers = {"Content-Type: application/json"};
  req.body = std::move(body);  // an image body is tens of megabytes: never copied
  req.timeout = timeout;
  const HttpResponse resp = http_post(req);
  if (resp.status != 200) {
    throw ProviderError("Сервер llama.cpp ответил ошибкой (HTTP " + std::to_string(resp.status) +
                        "): " + excerpt(resp.body, kQuotedBytes));
  }
  return first_choice_text(parse_reply(resp.body));
}

GigaChatClient::GigaChatClient(std::string credentials)
    : credentials_(std::move(credentials)),
      auth_url_(env_or("GIGACHAT_AUTH_URL", "https://ngw.devices.sberbank.ru:9443/api/v2/oauth")),
      base_url_(env_or("GIGACHAT_BASE_URL", "https://gigachat.devices.sberbank.ru/api/v1")),
      scope_(env_or("GIGACHAT_SCOPE", "GIGACHAT_API_PERS")),
      model_(env_or("GIGACHAT_MODEL", "GigaChat")),
      ca_file_(env_or("GIGACHAT_CA_BUNDLE_FILE", "")) {}

std::string GigaChatClient::token(bool fresh) const {
  const std::string cache_key = auth_url_ + '\n' + scope_ + '\n' + credentials_;
  if (!fresh) {
    std::lock_guard lock(g_tokens_mutex);
    const auto it = g_tokens.find(cache_key);
    if (it != g_tokens.end() && it->second.expires_at_ms - kTokenMarginMs > now_ms()) {
      return it->second.token;
    }
  }
  HttpRequest req;
  req.url = auth_url_;
  req.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json",
                 "Authorization: Basic " + credentials_, "RqUID: " + uuid4()};
  req.body = "scope=" + form_escape(scope_);
  req.timeout = kClientDefaultTimeout;
  req.extra_ca_file = ca_file_;
  const HttpResponse resp = http_post(req);
  if (!ok_status(resp.status)) {
    throw ProviderError(refusal("Ошибка авторизации GigaChat", resp.status, resp.body));
  }
  const Json reply = parse_reply(resp.body);
  if (!reply.is_object() || !reply.contains("access_token") || !reply["access_token"].is_string()) {
    throw ProviderError("Ошибка авторизации GigaChat: в ответе нет токена доступа");
  }
  CachedToken t;
  t.token = reply["access_token"].get<std::string>();
  if (reply.contains("expires_at") && reply["expires_at"].is_number()) {
    t.expires_at_ms = reply["expires_at"].get<int64_t>();
  }
  std::lock_guard lock(g_tokens_mutex);
  g_tokens[cache_key] = t;
  return t.token;
}

std::string GigaChatClient::upload_file(const std::string& file_name, const std::string& bytes,
                                        const std::string& mime_type) const {
  HttpRequest req;
  req.url = base_url_ + "/files";
  req.headers = {"Accept: application/json", "Authorization: Bearer " + token(false)};
  req.form = {{"file", bytes, file_name, mime_type}, {"purpose", "general", "", ""}};
  req.timeout = kClientDefaultTimeout;
  req.extra_ca_file = ca_file_;
  const HttpResponse resp = http_post(req);
  if (!ok_status(resp.status))
    throw ProviderError(refusal(kServiceRefused, resp.status, resp.body));
  const Json reply = parse_reply(resp.body);
  if (!reply.is_object() || !reply.contains("id") || !reply["id"].is_string()) {
    throw ProviderError("GigaChat не вернул идентификатор загруженного файла");
  }
  return reply["id"].get<std::string>();
}

std::string GigaChatClient::chat(Json message) const {
  return chat_messages(Json::array({std::move(message)}));
}

std::string GigaChatClient::chat_messages(Json messages) const {
  Json body = {{"model", model_}, {"messages", std::move(messages)}};
  const std::string text = body.dump();
  HttpRequest req;
  req.url = base_url_ + "/chat/completions";
  req.body = text;
  req.timeout = kClientDefaultTimeout;
  req.extra_ca_file = ca_file_;
  // A cached token the service no longer accepts (revoked, clock skew) is
  // replaced once by a fresh one.
  for (bool fresh : {false, true}) {
    req.headers = {"Content-Type: application/json", "Accept: application/json",
                   "Authorization: Bearer " + token(fresh)};
    const HttpResponse resp = http_post(req);
    if (resp.status == 401 && !fresh) continue;
    if (!ok_status(resp.status))
      throw ProviderError(refusal(kServiceRefused, resp.status, resp.body));
    return first_choice_text(parse_reply(resp.body));
  }
  throw ProviderError("GigaChat отклонил токен доступа");
}

void forget_gigachat_tokens() {
  std::lock_guard lock(g_tokens_mutex);
  g_tokens.clear();
}

}  // namespace quillory::ai::internal
