#pragma once
// One libcurl easy handle for one mail exchange, with the settings every
// exchange shares: time limits, certificate checks, and a record of the
// server's lines for error texts. Private to src/mail; the only place that
// includes curl.
#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "util/c_handle.h"

namespace quillory::mail::internal {

class CurlEasy {
 public:
  // `protocol_name` opens every error text ("IMAP", "SMTP").
  explicit CurlEasy(std::string protocol_name);

  template <class T>
  void set(CURLoption option, T value) {
    const CURLcode rc = curl_easy_setopt(handle_.get(), option, value);
    if (rc != CURLE_OK) fail(rc);
  }

  // The login and password of the exchange. Every error text this object
  // makes has the password masked, in whatever form the server repeats it
  // (quoted, base64, inside a SASL PLAIN token).
  void credentials(const std::string& login, const std::string& password);

  // Runs one transfer; throws MailError with the library's text, and the
  // server's last line where the server refused.
  void perform();

  // What the write callback received (untagged answers of a custom command).
  const std::string& body() const { return body_; }
  // The command words the client sent ("AUTHENTICATE", "AUTH", "STARTTLS"),
  // without their arguments, which may carry credentials.
  const std::vector<std::string>& commands_sent() const { return commands_; }

  [[noreturn]] void fail(CURLcode rc) const;
  [[noreturn]] void fail(const std::string& text) const;

 private:
  static size_t on_write(char* data, size_t size, size_t count, void* self);
  static int on_debug(CURL*, curl_infotype type, char* data, size_t size, void* self);

  std::string protocol_;
  CHandle<CURL, curl_easy_cleanup> handle_;
  char error_[CURL_ERROR_SIZE] = {};
  std::string body_;
  std::string last_server_line_;
  // The last line with an SMTP refusal code (4xx, 5xx): after a refused
  // RCPT the last line is the answer to QUIT.
  std::string refusal_line_;
  std::vector<std::string> commands_;
  std::vector<std::string> secrets_;
};

}  // namespace quillory::mail::internal
