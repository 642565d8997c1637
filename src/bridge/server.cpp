// The hand-off between the connections and the rest of the bridge: a
// request head is read (http_message), screened (request_screen), routed to
// a page (static_pages), the session (session) or an exposed function (the
// registry), and the connection goes back to wait for the next request or
// is closed.
#include "bridge/server.h"

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>

#include "bridge/connections.h"
#include "bridge/http_message.h"
#include "bridge/json_text.h"
#include "bridge/request_screen.h"
#include "bridge/session.h"
#include "bridge/static_pages.h"
#include "shell/log.h"
#include "util/text.h"

namespace quillory {
namespace {

using bridge::internal::Clock;
using bridge::internal::Connection;
using bridge::internal::HttpAnswer;
using bridge::internal::RequestHead;

constexpr const char* kJsonType = "application/json; charset=utf-8";
// The launch and the heartbeat carry a few bytes of JSON.
constexpr size_t kSmallBody = 64 * 1024;
// What a client may still send of a body we did not read, when its length
// is not declared (chunked, or a head we could not read), before we close.
constexpr size_t kDrainUndeclared = 4 * 1024 * 1024;

HttpAnswer error_answer(int status, const std::string& message) {
  HttpAnswer a;
  a.status = status;
  a.body = json_text(Json{{"error", message}});
  a.content_type = kJsonType;
  return a;
}

HttpAnswer json_answer(std::string text) {
  HttpAnswer a;
  a.body = std::move(text);
  a.content_type = kJsonType;
  return a;
}

// A path ends at its NUL in a message, as the file system would read it.
std::string printable_path(const std::string& path) { return path.substr(0, path.find('\0')); }

// What became of one request on a connection.
struct Outcome {
  bool body_expected = false;
  bool body_read = false;
  bool keep_alive = false;
  std::optional<uint64_t> declared_length;  // of a body not read
};

}  // namespace

struct BridgeServer::Impl {
  const Registry& registry;
  std::filesystem::path html_root;
  BridgeLimits limits;
  std::atomic<int> port{0};
  bridge::internal::Session session;

  bridge::internal::Listener listener;
  bridge::internal::WorkerPool workers;
  bridge::internal::ConnectionPoller poller;
  std::mutex busy_mutex;
  std::set<int> busy_sockets;  // connections a worker is answering
  std::atomic<bool> stopping{false};
  bridge::internal::IdleTrimmer trimmer{std::chrono::milliseconds(200)};

  Impl(const Registry& r, std::filesystem::path root, std::string t, const BridgeLimits& l)
      : registry(r),
        html_root(std::move(root)),
        limits(l),
        session(std::move(t)),
        workers(l.max_workers),
        poller(l, [this](std::unique_ptr<Connection> c) { dispatch(std::move(c)); }) {}

  // ---- bodies ----

  enum class BodyRead { kRead, kTooLarge, kIncomplete, kMalformed };

  // The body of the request on `c`, read up to `limit` bytes as it streams
  // (chunked bodies included); what follows it stays in the buffer for the
  // next request.
  BodyRead read_body(Connection& c, const RequestHead& head, size_t limit, std::string& body) {
    body.clear();
    if (!bridge::internal::body_follows(head)) return BodyRead::kRead;
    // A client that waits for our word before sending the body gets it now
    // that the head has passed (RFC 9110 section 10.1.1).
    if (ascii_lower(head.header("Expect")) == "100-continue" &&
        !bridge::internal::send_all(c, "HTTP/1.1 100 Continue\r\n\r\n", {}, limits.io_timeout))
      return BodyRead::kIncomplete;
    if (!head.chunked()) {
      const auto declared = bridge::internal::declared_length(head);
      if (!declared) return BodyRead::kMalformed;
      const uint64_t length = *declared;
      if (length > limit) return BodyRead::kTooLarge;
      body.swap(c.buffer);
      body.reserve(size_t(length));
      while (body.size() < length)
        if (!bridge::internal::receive_some(c, body, size_t(length) - body.size(),
                                            limits.io_timeout))
          return BodyRead::kIncomplete;
      c.buffer.assign(body, size_t(length));
      body.resize(size_t(length));
      return BodyRead::kRead;
    }
    bridge::internal::ChunkedDecoder decoder(limit);
    using State = bridge::internal::ChunkedDecoder::State;
    for (;;) {
      size_t used = 0;
      switch (decoder.feed(c.buffer, body, used)) {
        case State::kDone:
          c.buffer.erase(0, used);
          return BodyRead::kRead;
        case State::kTooLarge:
          return BodyRead::kTooLarge;
        case State::kMalformed:
          return BodyRead::kMalformed;
        case State::kMore:
          c.buffer.clear();
          if (!bridge::internal::receive_some(c, c.buffer, 256 * 1024, limits.io_timeout))
            return BodyRead::kIncomplete;
      }
    }
  }

  // The body, or nullopt with `answer` set to say why there is none.
  std::optional<std::string> take_body(Connection& c, const RequestHead& head, size_t limit,
                                       Outcome& outcome, HttpAnswer& answer) {
    std::string body;
    switch (read_body(c, head, limit, body)) {
      case BodyRead::kRead:
        outcome.body_read = true;
        return body;
      case BodyRead::kTooLarge:
        answer = error_answer(413, "Слишком большой запрос");
        break;
      case BodyRead::kIncomplete:
        answer = error_answer(400, "Тело запроса получено не полностью");
        break;
      case BodyRead::kMalformed:
        answer = error_answer(400, "Неверное кодирование тела запроса");
        break;
    }
    return std::nullopt;
  }

  // ---- routes ----

  HttpAnswer call(Connection& c, const RequestHead& head, const std::string& name,
                  Outcome& outcome) {
    const ExposedFunction* fn = registry.find(name);
    if (!fn) return error_answer(404, "Неизвестная функция: " + name);
    // A call leaves freed memory in this worker's malloc arena (megabytes
    // after a long list or a PDF, as much as the body for a refused one),
    // which glibc keeps; it goes back to the system once the calls are
    // over, whatever their outcome.
    struct NoteCall {
      bridge::internal::IdleTrimmer& trimmer;
      ~NoteCall() { trimmer.note_call(); }
    } note_call{trimmer};
    HttpAnswer answer;
    auto body = take_body(c, head, kMaxRequestBody, outcome, answer);
    if (!body) return answer;
    Json args = Json::array();
    if (!body->empty()) {
      JsonLimits bounds;
      bounds.max_depth = kMaxJsonDepth;
      ParsedJson parsed = parse_outside_json(*body, bounds);
      if (!parsed.ok() && !parsed.syntax) return error_answer(400, parsed.refusal);
      if (!parsed.ok() || !parsed.value.is_array())
        return error_answer(400, "Тело запроса должно быть массивом JSON");
      args = std::move(parsed.value);
    }
    // The text is parsed: a large argument (a base64 attachment) is not kept
    // twice while the call runs.
    body.reset();
    try {
      return json_answer(registry.call_text(*fn, std::move(args)));
    } catch (const BridgeError& e) {
      return error_answer(400, e.what());
    }
  }

  HttpAnswer heartbeat(Connection& c, const RequestHead& head, Outcome& outcome) {
    HttpAnswer answer;
    if (!take_body(c, head, kSmallBody, outcome, answer)) return answer;
    session.note_heartbeat();
    return json_answer(json_text(Json{{"version", QUILLORY_VERSION_TEXT}}));
  }

  HttpAnswer launch(Connection& c, const RequestHead& head, Outcome& outcome) {
    HttpAnswer answer;
    const auto body = take_body(c, head, kSmallBody, outcome, answer);
    if (!body) return answer;
    const Json payload = Json::parse(*body, nullptr, false);
    if (!payload.is_object() || !payload.contains("code") || !payload["code"].is_string())
      return error_answer(400, "Ожидается {\"code\": код запуска}");
    using Exchange = bridge::internal::Session::Exchange;
    const auto result = session.exchange(payload["code"].get<std::string>());
    switch (result.outcome) {
      case Exchange::kToken:
        return json_answer(json_text(Json{{"token", result.token}}));
      case Exchange::kUsedAgain:
        return error_answer(403, "Код запуска уже использован");
      case Exchange::kUnknown:
        break;
    }
    return error_answer(403, "Неизвестный код запуска");
  }

  HttpAnswer page(const RequestHead& head) {
    if (head.path == "/") {
      HttpAnswer redirect;
      redirect.status = 302;
      redirect.headers.emplace_back("Location", "/index_new.html");
      return redirect;
    }
    if (head.path.find('\0') != std::string::npos)
      return error_answer(400, "Недопустимый путь: " + printable_path(head.path));
    auto file = bridge::internal::read_page(html_root, head.path);
    if (!file) return error_answer(404, "Не найдено: " + head.path);
    HttpAnswer answer;
    answer.body = std::move(file->content);
    answer.content_type = std::move(file->content_type);
    return answer;
  }

  HttpAnswer route(Connection& c, const RequestHead& head, Outcome& outcome) {
    if (auto refusal = bridge::internal::screen_request(
            head, port, [this](std::string_view t) { return session.token_matches(t); }))
      return error_answer(refusal->status, refusal->message);
    if (!bridge::internal::is_call_path(head.path)) return page(head);
    const std::string& path = head.path;
    if (path.rfind("/api/", 0) == 0) {
      const std::string name = path.substr(5);
      const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
        return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
      });
      if (plain) return call(c, head, name, outcome);
    }
    if (path == "/bridge/heartbeat") return heartbeat(c, head, outcome);
    if (path == "/bridge/launch") return launch(c, head, outcome);
    return error_answer(404, "Не найдено: " + printable_path(path));
  }

  // Answers the request whose head is at the start of c.buffer; tells what
  // is to become of the connection.
  Outcome serve(Connection& c) {
    Outcome outcome;
    const size_t head_end = bridge::internal::find_head_end(c.buffer).value_or(c.buffer.size());
    auto parsed =
        bridge::internal::parse_request_head(std::string_view(c.buffer).substr(0, head_end));
    c.buffer.erase(0, head_end);
    if (!parsed.head) {
      // Where a body would end is unknown: answer and close.
      const HttpAnswer answer = error_answer(parsed.failure->status, parsed.failure->message);
      bridge::internal::send_all(c, bridge::internal::answer_head(answer, false, {}), answer.body,
                                 limits.io_timeout);
      outcome.body_expected = true;
      return outcome;
    }
    const RequestHead& head = *parsed.head;
    outcome.body_expected = bridge::internal::body_follows(head);
    outcome.declared_length = bridge::internal::declared_length(head);
    HttpAnswer answer;
    try {
      answer = route(c, head, outcome);
    } catch (const std::exception& e) {
      // The exposed functions have their own catch site; this one only keeps
      // a failure of the server itself (out of memory) from ending it.
      log_error(std::string("Ошибка сервера: ") + e.what());
      answer = error_answer(500, "Внутренняя ошибка сервера");
    }
    for (auto& h :
         bridge::internal::security_headers(head.path, head.query_value("pictures") == "1"))
      answer.headers.push_back(std::move(h));
    // A request with both a length and a chunked coding may have been read
    // one way by us and another by whatever sent it on: the connection ends.
    const bool framing_clear = !(head.chunked() && head.has_header("Content-Length"));
    outcome.keep_alive = head.keep_alive() && framing_clear && !stopping &&
                         (!outcome.body_expected || outcome.body_read);
    const std::chrono::seconds idle =
        std::chrono::duration_cast<std::chrono::seconds>(limits.idle_time);
    const bool sent = bridge::internal::send_all(
        c, bridge::internal::answer_head(answer, outcome.keep_alive, idle),
        head.method == "HEAD" ? std::string_view() : std::string_view(answer.body),
        limits.io_timeout);
    if (!sent) outcome.keep_alive = false;
    return outcome;
  }

  // ---- connections ----

  void accept(UniqueFd socket) {
    if (stopping) return;  // closes
    poller.add(std::make_unique<Connection>(std::move(socket)));
  }

  void dispatch(std::unique_ptr<Connection> c) {
    auto shared = std::make_shared<std::unique_ptr<Connection>>(std::move(c));
    workers.submit([this, shared] { answer_on_worker(std::move(*shared)); });
  }

  // Answers one request on a worker, then hands the connection back to the
  // poller to wait for the next, or closes it.
  void answer_on_worker(std::unique_ptr<Connection> c) {
    {
      std::lock_guard<std::mutex> lock(busy_mutex);
      busy_sockets.insert(c->fd());
    }
    const Outcome outcome = serve(*c);
    {
      std::lock_guard<std::mutex> lock(busy_mutex);
      busy_sockets.erase(c->fd());
    }
    if (stopping) return;  // closes
    if (outcome.body_expected && !outcome.body_read) {
      // The body we did not want is still on its way: let the client see
      // the answer, discard what it still sends of a body of allowed size
      // (a declared length) or a little (chunked), then close.
      ::shutdown(c->fd(), SHUT_WR);
      c->draining = true;
      c->drain_limit =
          outcome.declared_length
              ? size_t(std::min<uint64_t>(*outcome.declared_length, kMaxRequestBody + 4096))
              : kDrainUndeclared;
      c->since = Clock::now();
      c->buffer.clear();
      poller.add(std::move(c));
      return;
    }
    if (!outcome.keep_alive) return;  // closes
    c->in_request = !c->buffer.empty();
    c->since = Clock::now();
    poller.add(std::move(c));
  }

  void stop_connections() {
    stopping = true;
    poller.stop();
    {
      // Wake workers that wait on a client; a body still running finishes.
      std::lock_guard<std::mutex> lock(busy_mutex);
      for (int fd : busy_sockets) ::shutdown(fd, SHUT_RDWR);
    }
    workers.stop();
    trimmer.stop();
  }
};

BridgeServer::BridgeServer(const Registry& registry, std::filesystem::path html_root,
                           std::string token, BridgeLimits limits)
    : impl_(std::make_unique<Impl>(registry, std::move(html_root), std::move(token), limits)) {}

BridgeServer::~BridgeServer() { stop(); }

void BridgeServer::start(int port) {
  const int bound = impl_->listener.bind(port);
  if (bound <= 0)
    throw std::runtime_error("Не удалось занять порт " + std::to_string(port) +
                             " на 127.0.0.1 (возможно, программа уже запущена)");
  impl_->port = bound;
  impl_->poller.start();
  impl_->trimmer.start();
  Impl* impl = impl_.get();
  impl_->listener.start([impl](UniqueFd socket) { impl->accept(std::move(socket)); });
}

void BridgeServer::stop() {
  if (!impl_) return;
  impl_->listener.stop();
  impl_->stop_connections();
}

int BridgeServer::port() const { return impl_->port; }

std::string BridgeServer::issue_launch_code() { return impl_->session.issue_launch_code(); }

std::optional<std::chrono::steady_clock::time_point> BridgeServer::last_heartbeat() const {
  return impl_->session.last_heartbeat();
}

}  // namespace quillory
