/*
 * Runs an httplib server on a thread of its own inside the test process, listening on loopback.
 * Both constructors, plain and TLS, go through start(), which installs one handler for POST on any
 * path; it copies the request into requests_, looks the path up in replies_ and sends that reply
 * or a 404. The server's threads and the test's thread meet in those two members, so both are
 * touched under mutex_. Answers may be set or changed while the server runs.
 */
#include "support/fake_model_server.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "ai/internal/clients.h"

namespace quillory::testing {

std::string RecordedRequest::header(const std::string& name) const {
  // The handler stores names in lower case and this lookup is exact, so the name must be passed in
  // lower case too.
  const auto it = headers.find(name);
  return it == headers.end() ? "" : it->second;
}

Json RecordedRequest::json() const {
  // With exceptions off, a bad body parses to a discarded value, which is turned into an ordinary
  // null.
  Json v = Json::parse(body, nullptr, false);
  return v.is_discarded() ? Json(nullptr) : v;
}

FakeReply chat_reply(const std::string& content) {
  const Json reply = {
      {"id", "chatcmpl-1"},
      {"object", "chat.completion"},
      {"choices", Json::array({Json{{"index", 0},
                                    {"message", {{"role", "assistant"}, {"content", content}}},
                                    {"finish_reason", "stop"}}})}};
  return FakeReply{200, reply.dump()};
}

FakeModelServer::FakeModelServer() : server_(std::make_unique<httplib::Server>()) { start(); }

FakeModelServer::FakeModelServer(const TestCertificates& certs)
    : server_(std::make_unique<httplib::SSLServer>(certs.server_cert.c_str(),
                                                   certs.server_key.c_str())),
      tls_(true) {
  start();
}

void FakeModelServer::start() {
  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    for (const auto& [name, value] : req.headers) {
      std::string lower = name;
      std::transform(lower.begin(), lower.end(), lower.begin(),
                     [](unsigned char ch) { return char(std::tolower(ch)); });
      // A header sent more than once keeps its last value here, since the map holds one value per
      // name.
      r.headers[lower] = value;
    }
    for (const auto& [name, file] : req.files) {
      r.parts[name] = RecordedPart{file.content, file.filename, file.content_type};
    }
    std::function<FakeReply(const RecordedRequest&)> reply;
    {
      // The reply function is copied out under the lock and called after it is released, so it may
      // itself call requests() or answer() without deadlocking on mutex_. The request is recorded
      // before the answer goes out, so a test that has its answer also finds the request.
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
      const auto it = replies_.find(r.path);
      if (it != replies_.end()) reply = it->second;
    }
    const FakeReply out = reply ? reply(r) : FakeReply{404, "not found", "text/plain"};
    res.status = out.status;
    if (out.streamed_bytes > 0 && !out.body.empty()) {
      const std::string piece = out.body;
      const size_t total = out.streamed_bytes;
      res.set_chunked_content_provider(
          out.content_type,
          [piece, total, sent = size_t(0)](size_t, httplib::DataSink& sink) mutable {
            if (sent >= total) {
              sink.done();
              return true;
            }
            // The last piece is cut to the exact total: a 4-byte body with streamed_bytes 10 goes
            // out as 4, 4 and 2 bytes.
            const size_t n = std::min(piece.size(), total - sent);
            sent += n;
            return sink.write(piece.data(), n);
          });
      return;
    }
    res.set_content(out.body, out.content_type.c_str());
  };
  server_->Post(".*", handler);
  server_->set_payload_max_length(size_t(1) << 30);
  // Binding happens here rather than on the thread, so the system-chosen port is known to url()
  // and port() before the constructor returns.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the fake model server could not bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Waits up to about a second (500 times 2 ms) for the accept loop to start.
  for (int i = 0; i < 500 && !server_->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

FakeModelServer::~FakeModelServer() {
  // stop() makes listen_after_bind() return, which lets the join finish. The join must come before
  // the members go, as the handler uses mutex_, requests_ and replies_.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void FakeModelServer::answer(const std::string& path, FakeReply reply) {
  answer(path, [reply](const RecordedRequest&) { return reply; });
}

void FakeModelServer::answer(const std::string& path,
                             std::function<FakeReply(const RecordedRequest&)> reply) {
  std::lock_guard lock(mutex_);
  replies_[path] = std::move(reply);
}

std::string FakeModelServer::url() const {
  return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<RecordedRequest> FakeModelServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeModelServer::serve_every_provider(const std::string& file_id) {
  for (const char* v : {"SSL_CERT_FILE", "GIGACHAT_CA_BUNDLE_FILE", "OPENAI_VISION_MODEL",
                        "GIGACHAT_SCOPE", "GIGACHAT_MODEL"})
    unsetenv(v);
  // These variables belong to the whole process and stay set after this server is destroyed.
  setenv("OPENAI_BASE_URL", (url() + "/v1").c_str(), 1);
  setenv("GIGACHAT_AUTH_URL", (url() + "/oauth").c_str(), 1);
  setenv("GIGACHAT_BASE_URL", (url() + "/api/v1").c_str(), 1);
  ai::internal::forget_gigachat_tokens();
  // The expiry is given in milliseconds since the epoch, 1800000 ms or 30 minutes ahead.
  const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  answer("/oauth",
         FakeReply{200, Json{{"access_token", "tok-1"}, {"expires_at", now_ms + 1800000}}.dump()});
  answer("/api/v1/files", FakeReply{200, Json{{"id", file_id}, {"object", "file"}}.dump()});
}

void FakeModelServer::clear() {
  std::lock_guard lock(mutex_);
  // Drops the recorded requests only; the answers set so far stay in force.
  requests_.clear();
}

}  // namespace quillory::testing
