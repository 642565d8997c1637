#include "mail/internal/curl_easy.h"

#include <cctype>
#include <cstdlib>
#include <mutex>

#include "mail/mail_error.h"
#include "util/secret_mask.h"

namespace quillory::mail::internal {
namespace {

constexpr long kConnectSeconds = 30;
constexpr long kStallSeconds = 60;
// Debian's hashed directory of the system's trusted roots.
constexpr const char* kSystemCaDir = "/etc/ssl/certs";

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim_line(std::string line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' '))
    line.pop_back();
  return line;
}

}  // namespace

CurlEasy::CurlEasy(std::string protocol_name) : protocol_(std::move(protocol_name)) {
  init_curl_once();
  handle_.reset(curl_easy_init());
  if (!handle_) fail("не удалось создать соединение");
  set(CURLOPT_ERRORBUFFER, error_);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
  // A server that stops answering: no reply to a command, or less than one
  // byte a second, for a minute.
  set(CURLOPT_SERVER_RESPONSE_TIMEOUT, kStallSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  // Certificates are always checked, chain and name; the system's roots plus
  // the file that SSL_CERT_FILE names (a company's own CA).
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (const char* extra = std::getenv("SSL_CERT_FILE"); extra && *extra) {
    set(CURLOPT_CAINFO, extra);
    set(CURLOPT_CAPATH, kSystemCaDir);
  }
  set(CURLOPT_WRITEFUNCTION, &CurlEasy::on_write);
  set(CURLOPT_WRITEDATA, this);
  // The exchange is watched through the debug hook (server lines for error
  // texts, command words for checks); nothing of it goes to standard error.
  set(CURLOPT_DEBUGFUNCTION, &CurlEasy::on_debug);
  set(CURLOPT_DEBUGDATA, this);
  set(CURLOPT_VERBOSE, 1L);
}

size_t CurlEasy::on_write(char* data, size_t size, size_t count, void* self) {
  static_cast<CurlEasy*>(self)->body_.append(data, size * count);
  return size * count;
}

int CurlEasy::on_debug(CURL*, curl_infotype type, char* data, size_t size, void* self) {
  auto* me = static_cast<CurlEasy*>(self);
  const std::string text(data, size);
  if (type == CURLINFO_HEADER_IN) {
    const std::string line = trim_line(text);
    if (!line.empty()) me->last_server_line_ = line;
    if (!line.empty() && (line[0] == '4' || line[0] == '5')) me->refusal_line_ = line;
  } else if (type == CURLINFO_HEADER_OUT) {
    // IMAP commands carry a tag first ("A002 AUTHENTICATE PLAIN ..."); only
    // the command word is kept: what follows may be a credential.
    size_t start = 0;
    if (me->protocol_ == "IMAP") {
      const size_t space = text.find(' ');
      start = space == std::string::npos ? text.size() : space + 1;
    }
    size_t end = start;
    while (end < text.size() && std::isalpha(static_cast<unsigned char>(text[end]))) ++end;
    if (end > start) me->commands_.push_back(text.substr(start, end - start));
  }
  return 0;
}

void CurlEasy::credentials(const std::string& login, const std::string& password) {
  set(CURLOPT_USERNAME, login.c_str());
  set(CURLOPT_PASSWORD, password.c_str());
  // SASL PLAIN sends base64 of "\0login\0password" (RFC 4616, no authzid):
  // the password inside it is not a base64 of its own.
  secrets_ = {password, std::string(1, '\0') + login + std::string(1, '\0') + password};
}

void CurlEasy::perform() {
  error_[0] = '\0';
  const CURLcode rc = curl_easy_perform(handle_.get());
  if (rc != CURLE_OK) fail(rc);
}

namespace {

// The Russian words for the failures a user meets; curl's own text and the
// server's line follow in parentheses for whoever reads the log.
const char* failure_words(CURLcode rc) {
  switch (rc) {
    case CURLE_LOGIN_DENIED:
      return "сервер не принял логин или пароль";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "адрес сервера не найден";
    case CURLE_COULDNT_CONNECT:
      return "не удалось подключиться к серверу";
    case CURLE_OPERATION_TIMEDOUT:
      return "сервер не ответил вовремя";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "сертификат сервера не прошёл проверку";
    case CURLE_SSL_CONNECT_ERROR:
      return "не удалось установить защищённое соединение";
    case CURLE_USE_SSL_FAILED:
      return "сервер не перешёл на защищённое соединение (STARTTLS)";
    case CURLE_REMOTE_ACCESS_DENIED:
      return "сервер отказал в доступе";
    case CURLE_WEIRD_SERVER_REPLY:
      return "непонятный ответ сервера";
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
      return "соединение с сервером прервалось";
    default:
      return nullptr;
  }
}

}  // namespace

void CurlEasy::fail(CURLcode rc) const {
  std::string detail = error_[0] ? error_ : curl_easy_strerror(rc);
  std::string server_line;
  switch (rc) {
    // The server said no: its own words tell the user why.
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    // SMTP: a refused sender or recipient ("RCPT failed: 550").
    case CURLE_SEND_ERROR:
    case CURLE_USE_SSL_FAILED:
      server_line = !refusal_line_.empty() ? refusal_line_ : last_server_line_;
      break;
    default:
      break;
  }
  const char* words = failure_words(rc);
  // A refused recipient or message comes back as a send error; the
  // server's line says which.
  if (!words && rc == CURLE_SEND_ERROR && !refusal_line_.empty()) words = "сервер отказал";
  if (!server_line.empty()) detail += "; ответ сервера: " + server_line;
  fail(words ? std::string(words) + " (" + detail + ")" : detail);
}

void CurlEasy::fail(const std::string& text) const {
  throw MailError(mask_secrets("Ошибка " + protocol_ + ": " + text, secrets_));
}

}  // namespace quillory::mail::internal
