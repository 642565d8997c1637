#pragma once
// A local stand-in for the model services: a real HTTP (or HTTPS) server on
// 127.0.0.1 that records every request it receives and answers each path
// with what the test set. Requests to a path nobody set are answered 404.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "models/json.h"
#include "support/test_support.h"

namespace httplib {
class Server;
}

namespace quillory::testing {

struct RecordedPart {
  std::string content;
  std::string file_name;
  std::string content_type;
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::string body;
  std::map<std::string, std::string> headers;         // names in lower case
  std::map<std::string, RecordedPart> parts;          // multipart/form-data fields by name
  std::string header(const std::string& name) const;  // "" when absent
  Json json() const;                                  // the body parsed; null if not JSON
};

struct FakeReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  // When set, the answer is sent chunked: `body` again and again until this
  // many bytes went out, made as they are sent (a hostile server's endless
  // answer costs the fake nothing).
  size_t streamed_bytes = 0;
};

// A chat-completions reply whose first choice says `content`.
FakeReply chat_reply(const std::string& content);

class FakeModelServer {
 public:
  // Plain HTTP; with certificates, HTTPS.
  FakeModelServer();
  explicit FakeModelServer(const TestCertificates& certs);
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  // The answer for one path (exact match), fixed or computed per request.
  void answer(const std::string& path, FakeReply reply);
  void answer(const std::string& path, std::function<FakeReply(const RecordedRequest&)> reply);

  // "http://127.0.0.1:PORT"; an HTTPS server: "https://localhost:PORT".
  std::string url() const;
  int port() const { return port_; }
  std::vector<RecordedRequest> requests() const;
  void clear();

  // Stands in for every provider: the OpenAI and GigaChat clients are sent
  // here through their address variables (llama.cpp and LM Studio go by the
  // settings), GigaChat tokens of earlier tests are forgotten, and the token
  // request and file upload are answered as the real service answers them,
  // the upload with `file_id`. Variables that would change the exchange
  // (extra roots, scope, models) are cleared.
  void serve_every_provider(const std::string& file_id);

 private:
  void start();
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::map<std::string, std::function<FakeReply(const RecordedRequest&)>> replies_;
};

}  // namespace quillory::testing
