#include "bridge/server.h"

#include <httplib.h>
#include <openssl/crypto.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "util/encoding.h"
#include "bridge/json_text.h"

namespace quillory {
namespace {

// Pages may load only our own scripts and styles and may not be framed.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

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

}  // namespace

std::string make_session_token() { return to_hex(random_bytes(32)); }

struct BridgeServer::Impl {
  const Registry& registry;
  std::filesystem::path html_root;
  std::string token;
  httplib::Server server;
  std::thread thread;
  std::atomic<int> port{0};
  mutable std::mutex heartbeat_mutex;
  std::optional<std::chrono::steady_clock::time_point> heartbeat;

  Impl(const Registry& r, std::filesystem::path root, std::string t)
      : registry(r), html_root(std::move(root)), token(std::move(t)) {}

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

  // Everything that is refused is refused here, before any routing.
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
    if (!is_call) return HR::Unhandled;
    if (req.method != "POST") {
      answer_error(res, 405, "Разрешён только метод POST");
      return HR::Handled;
    }
    if (!equal_in_constant_time(req.get_header_value("X-Quillory-Token"), token)) {
      answer_error(res, 403, "Доступ запрещён: неверный ключ сеанса");
      return HR::Handled;
    }
    if (!is_json_content_type(req.get_header_value("Content-Type"))) {
      answer_error(res, 415, "Ожидается Content-Type: application/json");
      return HR::Handled;
    }
    return HR::Unhandled;
  }

  void handle_call(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    const ExposedFunction* fn = registry.find(name);
    if (!fn) return answer_error(res, 404, "Неизвестная функция: " + name);
    Json args = Json::array();
    if (!req.body.empty()) {
      args = Json::parse(req.body, nullptr, false);
      if (args.is_discarded() || !args.is_array())
        return answer_error(res, 400, "Тело запроса должно быть массивом JSON");
    }
    try {
      Json result = registry.call(*fn, args);
      res.status = 200;
      res.set_content(json_text(result), "application/json; charset=utf-8");
    } catch (const BridgeError& e) {
      answer_error(res, 400, e.what());
    }
  }
};

BridgeServer::BridgeServer(const Registry& registry, std::filesystem::path html_root,
                           std::string token)
    : impl_(std::make_unique<Impl>(registry, std::move(html_root), std::move(token))) {
  auto& s = impl_->server;
  Impl* impl = impl_.get();
  s.set_payload_max_length(kMaxRequestBody);
  // Answers are small; without this, delayed ACKs add tens of milliseconds
  // to every call on a kept-alive connection.
  s.set_tcp_nodelay(true);
  // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
  // would let a second copy of the program (or anyone else) share our port.
  s.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const void*>(&yes), sizeof yes);
  });
  s.set_pre_routing_handler(
      [impl](const httplib::Request& req, httplib::Response& res) { return impl->screen(req, res); });
  s.set_post_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy", kContentSecurityPolicy);
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("X-Frame-Options", "DENY");
    // The start URL carries the session token: never send it on.
    res.set_header("Referrer-Policy", "no-referrer");
    if (req.path.rfind("/api/", 0) == 0) res.set_header("Cache-Control", "no-store");
  });
  s.set_mount_point("/", impl_->html_root.string());
  s.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/index_new.html");
  });
  s.Post(R"(/api/([A-Za-z0-9_]+))", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle_call(req, res);
  });
  s.Post("/bridge/heartbeat", [impl](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard<std::mutex> lock(impl->heartbeat_mutex);
      impl->heartbeat = std::chrono::steady_clock::now();
    }
    res.set_content(json_text(Json{{"version", QUILLORY_VERSION_TEXT}}),
                    "application/json; charset=utf-8");
  });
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
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
  for (int i = 0; i < 5000 && !s.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void BridgeServer::stop() {
  if (!impl_) return;
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int BridgeServer::port() const { return impl_->port; }

std::optional<std::chrono::steady_clock::time_point> BridgeServer::last_heartbeat() const {
  std::lock_guard<std::mutex> lock(impl_->heartbeat_mutex);
  return impl_->heartbeat;
}

}  // namespace quillory
