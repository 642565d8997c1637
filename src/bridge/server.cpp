#include "bridge/server.h"

#include <fcntl.h>
#include <httplib.h>
#include <openssl/crypto.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/connections.h"
#include "bridge/json_text.h"
#include "shell/log.h"
#include "util/encoding.h"

namespace quillory {
namespace {

// Pages may load only our own scripts and styles and may not be framed.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// The frame that shows a received HTML message. A frame written from the
// page itself would inherit the policy above: no inline styles, which most
// letters are made of, and no pictures even when allowed. So the page
// writes the cleaned message into this one document, fetched with a policy
// of its own: inline styles, pictures only as data: unless the reader has
// allowed them for the message ("?pictures=1"), nothing else; framed by our
// pages only and sandboxed (no scripts, no top navigation) even when opened
// on its own.
constexpr const char* kMailFramePath = "/mail-frame.html";
constexpr const char* kMailFramePolicy =
    "default-src 'none'; img-src data:; style-src 'unsafe-inline'; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'self'; sandbox allow-same-origin";
constexpr const char* kMailFramePicturesPolicy =
    "default-src 'none'; img-src data: http: https:; style-src 'unsafe-inline'; "
    "form-action 'none'; base-uri 'none'; frame-ancestors 'self'; sandbox allow-same-origin";

void answer_error(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(json_text(Json{{"error", message}}), "application/json; charset=utf-8");
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool equal_in_constant_time(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_json_content_type(const std::string& value) {
  std::string media = lower(value.substr(0, value.find(';')));
  while (!media.empty() && media.back() == ' ') media.pop_back();
  return media == "application/json";
}

// The pages' content types, as the library's own file serving gave them.
std::string content_type_of(const std::filesystem::path& path) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},
      {".htm", "text/html"},
      {".css", "text/css"},
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain"},
      {".csv", "text/csv"},
      {".xml", "application/xml"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},
      {".avif", "image/avif"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".pdf", "application/pdf"},
      {".wasm", "application/wasm"},
  };
  const auto it = kTypes.find(lower(path.extension().string()));
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// A path of the page folder may name only visible things: no segment
// empty of meaning ("", ".", ".."), none hidden (".git"), no NUL.
bool is_plain_page_path(const std::filesystem::path& relative) {
  for (const auto& part : relative) {
    const std::string name = part.string();
    if (name.empty() || name[0] == '.' || name.find('\0') != std::string::npos) return false;
  }
  return true;
}

// The file under `root` that `url_path` names, read whole; nullopt when
// there is none that may be served.
std::optional<std::string> read_page_file(const std::filesystem::path& root,
                                          const std::string& url_path,
                                          std::filesystem::path& real) {
  const std::filesystem::path relative = std::filesystem::path(url_path).relative_path();
  if (relative.empty() || !is_plain_page_path(relative)) return std::nullopt;
  std::error_code ec;
  const auto real_root = std::filesystem::canonical(root, ec);
  if (ec) return std::nullopt;
  real = std::filesystem::canonical(real_root / relative, ec);
  if (ec) return std::nullopt;
  // Symlinks are followed, but the file they lead to must lie in the
  // folder and be visible there too.
  const auto inside = real.lexically_relative(real_root);
  if (inside.empty() || *inside.begin() == ".." || !is_plain_page_path(inside)) return std::nullopt;
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct Close {
    int fd;
    ~Close() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  std::string data;
  data.reserve(size_t(st.st_size));
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buf, size_t(n));
  }
  return data;
}

// The declared body length; nullopt when there is none or it is not a number.
std::optional<uint64_t> content_length(const httplib::Request& req) {
  if (!req.has_header("Content-Length")) return std::nullopt;
  const std::string v = req.get_header_value("Content-Length");
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 19)
    return std::nullopt;
  return std::strtoull(v.c_str(), nullptr, 10);
}

bool is_chunked(const httplib::Request& req) {
  return lower(req.get_header_value("Transfer-Encoding")) == "chunked";
}

// What the connection loop needs to know of the request being answered on
// this thread: whether a body came with it and whether it was read, so that
// a connection with an unread body is closed instead of taking the body
// for the next request.
struct RequestState {
  bool headers_read = false;
  bool body_expected = false;
  bool body_read = false;
  std::optional<uint64_t> declared_length;
};
thread_local RequestState* t_request = nullptr;

// httplib's server with the connections handed to our own loop.
class HttpServer : public httplib::Server {
 public:
  std::function<void(socket_t)> on_accept;
  // The library listens with a backlog of 5: a burst of connections (a
  // page's own, or hundreds of idle ones) would make the next connect wait
  // seconds for a SYN retry. Listening again on the bound socket raises it.
  void raise_backlog(int backlog) { ::listen(svr_sock_, backlog); }
  bool answer_one(httplib::Stream& strm, bool close_connection, bool& connection_closed,
                  const std::function<void(httplib::Request&)>& setup) {
    return process_request(strm, close_connection, connection_closed, setup);
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    on_accept(sock);
    return true;
  }
};

// The library runs each accepted connection through its task queue; ours
// passes it straight on to the poller, so accepting never waits.
class DirectQueue : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override {}
};

}  // namespace

std::string make_session_token() { return to_hex(random_bytes(32)); }

struct BridgeServer::Impl {
  const Registry& registry;
  std::filesystem::path html_root;
  BridgeLimits limits;
  HttpServer server;
  std::thread thread;
  std::atomic<int> port{0};
  mutable std::mutex heartbeat_mutex;
  std::optional<std::chrono::steady_clock::time_point> heartbeat;

  mutable std::mutex session_mutex;
  std::string token;
  std::set<std::string> open_codes;
  std::set<std::string> used_codes;

  bridge_internal::WorkerPool workers;
  bridge_internal::ConnectionPoller poller;
  std::mutex busy_mutex;
  std::set<int> busy_sockets;  // connections a worker is answering
  std::atomic<bool> stopping{false};
  bridge_internal::IdleTrimmer trimmer{std::chrono::milliseconds(200)};

  Impl(const Registry& r, std::filesystem::path root, std::string t, const BridgeLimits& l)
      : registry(r),
        html_root(std::move(root)),
        limits(l),
        token(std::move(t)),
        workers(l.max_workers),
        poller(l,
               [this](std::unique_ptr<bridge_internal::Connection> c) { dispatch(std::move(c)); }) {
  }

  bool token_matches(const std::string& presented) const {
    std::lock_guard<std::mutex> lock(session_mutex);
    return equal_in_constant_time(presented, token);
  }

  bool host_allowed(const httplib::Request& req) const {
    const std::string host = lower(req.get_header_value("Host"));
    const std::string p = std::to_string(port.load());
    return host == "127.0.0.1:" + p || host == "localhost:" + p;
  }

  bool origin_allowed(const httplib::Request& req) const {
    if (!req.has_header("Origin")) return true;
    const std::string origin = lower(req.get_header_value("Origin"));
    const std::string p = std::to_string(port.load());
    return origin == "http://127.0.0.1:" + p || origin == "http://localhost:" + p;
  }

  // Everything that is refused is refused here, before any routing and
  // before a byte of the body is read.
  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    using HR = httplib::Server::HandlerResponse;
    if (!host_allowed(req)) {
      answer_error(res, 403, "Доступ запрещён: неизвестный адрес сервера");
      return HR::Handled;
    }
    if (!origin_allowed(req)) {
      answer_error(res, 403, "Доступ запрещён: запрос с чужой страницы");
      return HR::Handled;
    }
    const bool is_call = req.path.rfind("/api/", 0) == 0 || req.path.rfind("/bridge/", 0) == 0;
    if (!is_call) {
      if (req.method == "GET" || req.method == "HEAD") return HR::Unhandled;
      answer_error(res, 405, "Страницы отдаются только методом GET");
      return HR::Handled;
    }
    if (req.method != "POST") {
      answer_error(res, 405, "Разрешён только метод POST");
      return HR::Handled;
    }
    // The launch code is the page's way to its token, so it comes without one.
    if (req.path != "/bridge/launch" && !token_matches(req.get_header_value("X-Quillory-Token"))) {
      answer_error(res, 403, "Доступ запрещён: неверный ключ сеанса");
      return HR::Handled;
    }
    if (!is_json_content_type(req.get_header_value("Content-Type"))) {
      answer_error(res, 415, "Ожидается Content-Type: application/json");
      return HR::Handled;
    }
    // A few hundred kilobytes of gzip inflate to gigabytes: bodies come
    // as they are or not at all.
    if (req.has_header("Content-Encoding") &&
        lower(req.get_header_value("Content-Encoding")) != "identity") {
      answer_error(res, 415, "Сжатое тело запроса не принимается");
      return HR::Handled;
    }
    if (req.has_header("Transfer-Encoding") && !is_chunked(req)) {
      answer_error(res, 501, "Неподдерживаемое кодирование передачи");
      return HR::Handled;
    }
    if (req.has_header("Content-Length") && !is_chunked(req)) {
      const auto length = content_length(req);
      if (!length) {
        answer_error(res, 400, "Неверная длина тела запроса");
        return HR::Handled;
      }
      if (*length > kMaxRequestBody) {
        answer_error(res, 413, "Слишком большой запрос");
        return HR::Handled;
      }
    }
    return HR::Unhandled;
  }

  // The body, read up to `limit` bytes as it streams (chunked bodies
  // included); nullopt with the answer set when it is too large or broken.
  std::optional<std::string> read_body(const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& reader, size_t limit) {
    std::string body;
    const auto length = content_length(req);
    const bool chunked = is_chunked(req);
    if (chunked || (length && *length > 0)) {
      if (!chunked && length) {
        if (*length > limit) {
          answer_error(res, 413, "Слишком большой запрос");
          return std::nullopt;
        }
        body.reserve(size_t(*length));
      }
      bool too_large = false;
      const bool complete = reader([&](const char* data, size_t size) {
        if (body.size() + size > limit) {
          too_large = true;
          return false;
        }
        body.append(data, size);
        return true;
      });
      if (too_large) {
        answer_error(res, 413, "Слишком большой запрос");
        return std::nullopt;
      }
      if (!complete) {
        answer_error(res, 400, "Тело запроса получено не полностью");
        return std::nullopt;
      }
    }
    if (t_request) t_request->body_read = true;
    return body;
  }

  void handle_call(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) {
    const std::string name = req.matches[1];
    const ExposedFunction* fn = registry.find(name);
    if (!fn) return answer_error(res, 404, "Неизвестная функция: " + name);
    auto body = read_body(req, res, reader, kMaxRequestBody);
    if (!body) return;
    Json args = Json::array();
    if (!body->empty()) {
      if (!json_nesting_within(*body, kMaxJsonDepth))
        return answer_error(res, 400,
                            "Слишком глубокая вложенность JSON (больше " +
                                std::to_string(kMaxJsonDepth) + " уровней)");
      args = Json::parse(*body, nullptr, false);
      if (args.is_discarded() || !args.is_array())
        return answer_error(res, 400, "Тело запроса должно быть массивом JSON");
    }
    // The text is parsed: a large argument (a base64 attachment) is not kept
    // twice while the call runs.
    body.reset();
    try {
      std::string text = registry.call_text(*fn, std::move(args));
      res.status = 200;
      // set_content() copies; a long list is moved into place instead.
      res.set_content("", 0, "application/json; charset=utf-8");
      res.body = std::move(text);
      // A call leaves freed memory in this worker's malloc arena (megabytes
      // after a long list or a PDF), which glibc keeps; it goes back to the
      // system once the calls are over.
      trimmer.note_call();
    } catch (const BridgeError& e) {
      answer_error(res, 400, e.what());
    }
  }

  void handle_heartbeat(const httplib::Request& req, httplib::Response& res,
                        const httplib::ContentReader& reader) {
    if (!read_body(req, res, reader, kSmallBody)) return;
    {
      std::lock_guard<std::mutex> lock(heartbeat_mutex);
      heartbeat = std::chrono::steady_clock::now();
    }
    res.set_content(json_text(Json{{"version", QUILLORY_VERSION_TEXT}}),
                    "application/json; charset=utf-8");
  }

  void handle_launch(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) {
    const auto body = read_body(req, res, reader, kSmallBody);
    if (!body) return;
    const Json payload = Json::parse(*body, nullptr, false);
    if (!payload.is_object() || !payload.contains("code") || !payload["code"].is_string())
      return answer_error(res, 400, "Ожидается {\"code\": код запуска}");
    const std::string code = payload["code"];
    std::unique_lock<std::mutex> lock(session_mutex);
    if (open_codes.erase(code)) {
      used_codes.insert(code);
      const std::string t = token;
      lock.unlock();
      res.set_header("Cache-Control", "no-store");
      res.set_content(json_text(Json{{"token", t}}), "application/json; charset=utf-8");
      return;
    }
    if (used_codes.count(code)) {
      lock.unlock();
      // The address was opened twice, or someone who read it from the
      // process list tried it. The session is not ended for it: the page
      // that came first keeps working, and a user who finds the page
      // refused restarts the program, which makes a new key anyway.
      log_warning("Код запуска предъявлен повторно и отклонён");
      return answer_error(res, 403, "Код запуска уже использован");
    }
    lock.unlock();
    answer_error(res, 403, "Неизвестный код запуска");
  }

  void serve_page(const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/") return res.set_redirect("/index_new.html");
    if (req.path.find('\0') != std::string::npos)
      return answer_error(res, 400, "Недопустимый путь: " + std::string(req.path.c_str()));
    std::filesystem::path real;
    auto data = read_page_file(html_root, req.path, real);
    if (!data) return answer_error(res, 404, "Не найдено: " + req.path);
    res.set_content(std::move(*data), content_type_of(real).c_str());
  }

  // ---- connections ----

  void accept(socket_t sock) {
    if (stopping) {
      ::close(sock);
      return;
    }
    poller.add(std::make_unique<bridge_internal::Connection>(sock));
  }

  void dispatch(std::unique_ptr<bridge_internal::Connection> c) {
    auto shared = std::make_shared<std::unique_ptr<bridge_internal::Connection>>(std::move(c));
    workers.submit([this, shared] { answer(std::move(*shared)); });
  }

  // Answers one request on a worker, then hands the connection back to the
  // poller to wait for the next, or closes it.
  void answer(std::unique_ptr<bridge_internal::Connection> c) {
    {
      std::lock_guard<std::mutex> lock(busy_mutex);
      busy_sockets.insert(c->fd);
    }
    bridge_internal::ConnectionStream strm(*c, c->since + limits.header_time, limits.io_timeout);
    RequestState state;
    t_request = &state;
    bool closed = false;
    const bool ok = server.answer_one(strm, stopping, closed, [&](httplib::Request& req) {
      state.headers_read = true;
      strm.mark_headers_read();
      const auto length = content_length(req);
      state.body_expected = is_chunked(req) || (length && *length > 0) ||
                            (req.has_header("Content-Length") && !length);
      if (!is_chunked(req)) state.declared_length = length;
    });
    t_request = nullptr;
    {
      std::lock_guard<std::mutex> lock(busy_mutex);
      busy_sockets.erase(c->fd);
    }
    if (stopping || !state.headers_read) return;  // closes
    if (state.body_expected && !state.body_read) {
      // The body we did not want is still on its way: let the client see
      // the answer, discard what it still sends of a body of allowed size
      // (a declared length) or a little (chunked), then close.
      ::shutdown(c->fd, SHUT_WR);
      c->draining = true;
      c->drain_limit =
          state.declared_length
              ? size_t(std::min<uint64_t>(*state.declared_length, kMaxRequestBody + 4096))
              : size_t(4 * 1024 * 1024);
      c->since = bridge_internal::Clock::now();
      c->buffer.clear();
      poller.add(std::move(c));
      return;
    }
    if (!ok || closed) return;  // closes
    strm.keep_unread();
    c->in_request = !c->buffer.empty();
    c->since = bridge_internal::Clock::now();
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

  static constexpr size_t kSmallBody = 64 * 1024;
};

BridgeServer::BridgeServer(const Registry& registry, std::filesystem::path html_root,
                           std::string token, BridgeLimits limits)
    : impl_(std::make_unique<Impl>(registry, std::move(html_root), std::move(token), limits)) {
  auto& s = impl_->server;
  Impl* impl = impl_.get();
  s.on_accept = [impl](socket_t sock) { impl->accept(sock); };
  s.new_task_queue = [] { return new DirectQueue; };
  s.set_payload_max_length(kMaxRequestBody);
  // Our own loop keeps connections open; these only make the Keep-Alive
  // header the library writes tell the truth.
  s.set_keep_alive_max_count(1000000);
  s.set_keep_alive_timeout(
      std::chrono::duration_cast<std::chrono::seconds>(limits.idle_time).count());
  // Answers are small; without this, delayed ACKs add tens of milliseconds
  // to every call on a kept-alive connection.
  s.set_tcp_nodelay(true);
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
  // would let a second copy of the program (or anyone else) share our port.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });
  s.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    return impl->screen(req, res);
  });
  s.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    const bool mail_frame = req.path == kMailFramePath;
    const char* policy = !mail_frame                              ? kContentSecurityPolicy
                         : req.get_param_value("pictures") == "1" ? kMailFramePicturesPolicy
                                                                  : kMailFramePolicy;
    res.set_header("Content-Security-Policy", policy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", mail_frame ? "SAMEORIGIN" : "DENY");
    // The start URL carries a launch code: never send it on.
    res.set_header("Referrer-Policy", "no-referrer");
    if (req.path.rfind("/api/", 0) == 0 || req.path.rfind("/bridge/", 0) == 0)
      res.set_header("Cache-Control", "no-store");
  });
  s.Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->serve_page(req, res);
  });
  // Handlers with a content reader: the body is read only once the handler
  // has decided it wants it.
  s.Post(R"(/api/([A-Za-z0-9_]+))",
         [impl](const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader) { impl->handle_call(req, res, reader); });
  s.Post("/bridge/heartbeat", [impl](const httplib::Request& req, httplib::Response& res,
                                     const httplib::ContentReader& reader) {
    impl->handle_heartbeat(req, res, reader);
  });
  s.Post("/bridge/launch",
         [impl](const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader& reader) { impl->handle_launch(req, res, reader); });
  s.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    if (res.status == 413)
      answer_error(res, 413, "Слишком большой запрос");
    else if (res.status == 404)
      answer_error(res, 404, "Не найдено: " + req.path);
    else if (res.status >= 400)
      answer_error(res, res.status, "Ошибка запроса");
  });
}

BridgeServer::~BridgeServer() { stop(); }

void BridgeServer::start(int port) {
  auto& s = impl_->server;
  int bound = port;
  if (port == 0) {
    bound = s.bind_to_any_port("127.0.0.1");
  } else if (!s.bind_to_port("127.0.0.1", port)) {
    bound = -1;
  }
  if (bound <= 0)
    throw std::runtime_error("Не удалось занять порт " + std::to_string(port) +
                             " на 127.0.0.1 (возможно, программа уже запущена)");
  impl_->port = bound;
  s.raise_backlog(SOMAXCONN);
  impl_->poller.start();
  impl_->trimmer.start();
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !s.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BridgeServer::stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_->stop_connections();
}

int BridgeServer::port() const { return impl_->port; }

std::string BridgeServer::issue_launch_code() {
  std::string code = make_session_token();
  std::lock_guard<std::mutex> lock(impl_->session_mutex);
  impl_->open_codes.insert(code);
  return code;
}

std::optional<std::chrono::steady_clock::time_point> BridgeServer::last_heartbeat() const {
  std::lock_guard<std::mutex> lock(impl_->heartbeat_mutex);
  return impl_->heartbeat;
}

}  // namespace quillory
