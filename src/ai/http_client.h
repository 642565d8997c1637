#pragma once
// One HTTP exchange over libcurl, with curl kept out of every other header.
// TLS always verifies the peer's chain and host name against the system
// store, plus the PEM file named by SSL_CERT_FILE and any extra bundle the
// caller names. Every exchange has a time limit. Safe from several threads
// (each exchange has its own handle).
#include <chrono>
#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// A transport failure: no connection, refused certificate, time limit.
// The message is Russian and carries curl's own explanation.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One part of a multipart/form-data body: a plain field when file_name is
// empty, otherwise a file with its name and MIME type. `data` is read in
// place while the request is sent and must outlive http_post().
struct FormPart {
  std::string name;
  std::string_view data;
  std::string file_name;
  std::string mime_type;
};

inline constexpr size_t kMaxAnswerBytes = 8u << 20;

struct HttpRequest {
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent as it is with POST unless `form` is given
  std::vector<FormPart> form;        // multipart/form-data when not empty
  std::chrono::milliseconds timeout{600000};
  // The largest answer taken; beyond it the exchange is cut off with an
  // HttpError. The longest completion a model gives (tens of thousands of
  // tokens, every Cyrillic letter escaped as \uXXXX) is well under 1 MB,
  // and the largest thing asked for is a recognised document in JSON.
  size_t max_answer_bytes = kMaxAnswerBytes;
  std::string extra_ca_file;  // a PEM bundle trusted beside the system store
};

struct HttpResponse {
  long status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

// Sends a POST and returns whatever status the server answered; throws
// HttpError only when no answer came, or when the answer (its body, or its
// header fields beyond 256 KB) passed max_answer_bytes.
HttpResponse http_post(const HttpRequest& request);

}  // namespace quillory
