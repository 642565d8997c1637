#include "bridge/request_screen.h"

#include "bridge/server.h"
#include "util/text.h"

namespace quillory::bridge::internal {
namespace {

bool is_json_content_type(std::string_view value) {
  std::string media = ascii_lower(value.substr(0, value.find(';')));
  while (!media.empty() && media.back() == ' ') media.pop_back();
  return media == "application/json";
}

bool host_allowed(const RequestHead& head, const std::string& port) {
  const std::string host = ascii_lower(head.header("Host"));
  return host == "127.0.0.1:" + port || host == "localhost:" + port;
}

// Only the header() of the first field is ever looked at, so a second Origin
// would pass unseen behind an allowed one; and an empty Origin names no
// page of ours (browsers send "null", never an empty value).
bool origin_allowed(const RequestHead& head, const std::string& port) {
  const size_t origins = head.header_count("Origin");
  if (origins == 0) return true;
  if (origins > 1) return false;
  const std::string origin = ascii_lower(head.header("Origin"));
  return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

}  // namespace

bool is_call_path(std::string_view path) {
  return path.rfind("/api/", 0) == 0 || path.rfind("/bridge/", 0) == 0;
}

std::optional<uint64_t> declared_length(const RequestHead& head) {
  if (head.has_header("Transfer-Encoding") || !head.has_header("Content-Length"))
    return std::nullopt;
  return parse_content_length(head.header("Content-Length"));
}

bool body_follows(const RequestHead& head) {
  // Any transfer coding, even one we do not read, means a body of unknown
  // length follows (RFC 9112 section 6.3).
  if (head.has_header("Transfer-Encoding")) return true;
  if (!head.has_header("Content-Length")) return false;
  const auto length = parse_content_length(head.header("Content-Length"));
  return !length || *length > 0;
}

std::optional<Refusal> screen_request(const RequestHead& head, int port,
                                      const std::function<bool(std::string_view)>& token_matches) {
  const std::string p = std::to_string(port);
  // RFC 9112 section 3.2: a request with more than one Host field is
  // answered 400; which of them to believe cannot be told.
  if (head.header_count("Host") > 1)
    return Refusal{400, "Неверный запрос: заголовок Host повторяется"};
  if (!host_allowed(head, p)) return Refusal{403, "Доступ запрещён: неизвестный адрес сервера"};
  if (!origin_allowed(head, p)) return Refusal{403, "Доступ запрещён: запрос с чужой страницы"};
  if (!is_call_path(head.path)) {
    if (head.method == "GET" || head.method == "HEAD") return std::nullopt;
    return Refusal{405, "Страницы отдаются только методом GET"};
  }
  if (head.method != "POST") return Refusal{405, "Разрешён только метод POST"};
  // The launch code is the page's way to its token, so it comes without one.
  if (head.path != "/bridge/launch" && !token_matches(head.header("X-Quillory-Token")))
    return Refusal{403, "Доступ запрещён: неверный ключ сеанса"};
  if (!is_json_content_type(head.header("Content-Type")))
    return Refusal{415, "Ожидается Content-Type: application/json"};
  // A few hundred kilobytes of gzip inflate to gigabytes: bodies come as
  // they are or not at all.
  if (head.has_header("Content-Encoding") &&
      ascii_lower(head.header("Content-Encoding")) != "identity")
    return Refusal{415, "Сжатое тело запроса не принимается"};
  if (head.has_header("Transfer-Encoding") && !head.chunked())
    return Refusal{501, "Неподдерживаемое кодирование передачи"};
  if (head.has_header("Content-Length") && !head.chunked()) {
    const auto length = parse_content_length(head.header("Content-Length"));
    if (!length) return Refusal{400, "Неверная длина тела запроса"};
    if (*length > kMaxRequestBody) return Refusal{413, "Слишком большой запрос"};
  }
  return std::nullopt;
}

}  // namespace quillory::bridge::internal
