// The IMAP client's session: a socket of our own, OpenSSL for IMAPS, and
// the answer reader. Our own rather than libcurl's IMAP because curl 7.88
// passes a custom command's answer through a buffer capped at about 300 KiB
// per transfer, and its own FETCH sends BODY[], which flags the message
// \Seen before it is stored. Here a FETCH answer streams through one message
// at a time, however large the range.
#include "mail/internal/imap_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "mail/internal/server_address.h"
#include "mail/mail_error.h"
#include "util/c_handle.h"

namespace quillory::mail::internal {
namespace {

using Clock = std::chrono::steady_clock;

// The same limits as every other mail exchange of the program: half a
// minute to connect, a minute of silence ends the session.
constexpr int kConnectMs = 30'000;
constexpr int kStallMs = 60'000;
constexpr int kLogoutMs = 5'000;
// Debian's hashed directory of the system's trusted roots.
constexpr const char* kSystemCaDir = "/etc/ssl/certs";

[[noreturn]] void fail(const std::string& text) { throw MailError("Ошибка IMAP: " + text); }

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "неизвестная ошибка TLS";
  char buf[256];
  ERR_error_string_n(code, buf, sizeof buf);
  return buf;
}

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = o.fd_;
      o.fd_ = -1;
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

bool is_ip_literal(const std::string& host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// Waits until the socket is ready for `events` or the time is up.
bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc > 0) return true;
    if (rc == 0) return false;
    if (errno != EINTR) return false;
  }
}

Fd connect_with_limit(const std::string& host, int64_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) fail("не удалось найти сервер «" + host + "»: " + gai_strerror(rc));
  CHandle<addrinfo, freeaddrinfo> list(found);
  const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectMs);
  std::string last_error = "нет адресов";
  for (addrinfo* a = list.get(); a; a = a->ai_next) {
    Fd fd(::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol));
    if (fd.get() < 0) {
      last_error = std::strerror(errno);
      continue;
    }
    if (::connect(fd.get(), a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        last_error = std::strerror(errno);
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0 || !wait_for(fd.get(), POLLOUT, static_cast<int>(left))) {
        last_error = "время ожидания подключения истекло";
        continue;
      }
      int err = 0;
      socklen_t len = sizeof err;
      if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        last_error = std::strerror(err != 0 ? err : errno);
        continue;
      }
    }
    // Commands are short and each waits for its answer: no Nagle delay.
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
  }
  fail("не удалось подключиться к " + host + ":" + service + ": " + last_error);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

struct ImapConnection::Impl {
  Fd fd;
  CHandle<SSL_CTX, SSL_CTX_free> ctx;
  CHandle<SSL, SSL_free> ssl;
  ResponseReader reader;
  std::vector<std::string> capabilities;
  std::string bye;  // the server's BYE text, for the error when it hangs up
  int next_tag = 1;
  int stall_ms = kStallMs;
  // Set while a command's answer is being read; a session left in that
  // state (a handler threw, the server failed) gets no LOGOUT.
  bool busy = false;
  bool ended = false;
  bool preauth = false;
  std::function<void()> before_wait;
  std::optional<Clock::time_point> deadline;
  std::string deadline_why;

  // How long the next wait may take: the stall limit, cut short by the
  // deadline; past the deadline the session ends here.
  int wait_ms() {
    if (!deadline) return stall_ms;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    if (left <= 0) fail(deadline_why);
    return static_cast<int>(std::min<long long>(stall_ms, left));
  }

  // False when the server stayed silent for the stall limit; throws when
  // the deadline came first.
  bool wait(short events) {
    const bool ready = wait_for(fd.get(), events, wait_ms());
    if (!ready) wait_ms();
    return ready;
  }

  bool wait_readable() {
    if (before_wait) before_wait();
    return wait(POLLIN);
  }

  void start_tls(const std::string& host) {
    ctx.reset(SSL_CTX_new(TLS_client_method()));
    if (!ctx) fail("не удалось начать TLS: " + openssl_error());
    SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
    // The system's roots, plus a company's own CA from SSL_CERT_FILE.
    if (const char* extra = std::getenv("SSL_CERT_FILE"); extra && *extra) {
      if (SSL_CTX_load_verify_locations(ctx.get(), extra, nullptr) != 1)
        fail(std::string("не удалось прочитать сертификаты из ") + extra + ": " + openssl_error());
      SSL_CTX_load_verify_locations(ctx.get(), nullptr, kSystemCaDir);
      ERR_clear_error();
    } else if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) {
      fail("не удалось прочитать системные сертификаты: " + openssl_error());
    }
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    ssl.reset(SSL_new(ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), fd.get()) != 1)
      fail("не удалось начать TLS: " + openssl_error());
    // The name (or address) the user typed must be the one the certificate
    // names; SNI carries names only (RFC 6066 forbids addresses there).
    if (is_ip_literal(host)) {
      if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str()) != 1)
        fail("недопустимый адрес сервера " + host);
    } else {
      if (SSL_set1_host(ssl.get(), host.c_str()) != 1 ||
          SSL_set_tlsext_host_name(ssl.get(), host.c_str()) != 1)
        fail("недопустимое имя сервера " + host);
    }
    for (;;) {
      ERR_clear_error();
      const int rc = SSL_connect(ssl.get());
      if (rc == 1) break;
      const int err = SSL_get_error(ssl.get(), rc);
      if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
        if (!wait_for(fd.get(), err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, stall_ms))
          fail("сервер не завершил установку TLS-соединения вовремя");
        continue;
      }
      const long verify = SSL_get_verify_result(ssl.get());
      if (verify != X509_V_OK)
        fail(std::string("сертификат сервера не прошёл проверку: ") +
             X509_verify_cert_error_string(verify));
      fail("не удалось установить TLS-соединение: " + openssl_error());
    }
  }

  // Some bytes from the server; 0 when it closed the connection.
  size_t read_some(char* buf, size_t size) {
    for (;;) {
      if (ssl) {
        size_t n = 0;
        ERR_clear_error();
        if (SSL_read_ex(ssl.get(), buf, size, &n) == 1) return n;
        const int err = SSL_get_error(ssl.get(), 0);
        if (err == SSL_ERROR_ZERO_RETURN) return 0;
        if (err == SSL_ERROR_WANT_READ) {
          if (!wait_readable()) fail("сервер не отвечает");
          continue;
        }
        if (err == SSL_ERROR_WANT_WRITE) {
          if (!wait(POLLOUT)) fail("сервер не отвечает");
          continue;
        }
        // A peer that vanishes without close_notify: the same as a close;
        // the reader tells whether an answer was cut short.
        if (err == SSL_ERROR_SYSCALL || err == SSL_ERROR_SSL) {
          const unsigned long code = ERR_peek_error();
          if (code == 0 || ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
            ERR_clear_error();
            return 0;
          }
        }
        fail("ошибка TLS при чтении: " + openssl_error());
      }
      const ssize_t n = ::recv(fd.get(), buf, size, 0);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait_readable()) fail("сервер не отвечает");
        continue;
      }
      if (errno == ECONNRESET) return 0;
      fail(std::string("ошибка чтения: ") + std::strerror(errno));
    }
  }

  void write_all(std::string_view data) {
    while (!data.empty()) {
      if (ssl) {
        size_t n = 0;
        ERR_clear_error();
        if (SSL_write_ex(ssl.get(), data.data(), data.size(), &n) == 1) {
          data.remove_prefix(n);
          continue;
        }
        const int err = SSL_get_error(ssl.get(), 0);
        if (err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE) {
          if (!wait(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
            fail("сервер не принимает данные");
          continue;
        }
        fail("ошибка TLS при отправке: " + openssl_error());
      }
      const ssize_t n = ::send(fd.get(), data.data(), data.size(), MSG_NOSIGNAL);
      if (n >= 0) {
        data.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (!wait(POLLOUT)) fail("сервер не принимает данные");
        continue;
      }
      fail(std::string("ошибка отправки: ") + std::strerror(errno));
    }
  }

  ImapResponse read_response() {
    char buf[64 * 1024];
    try {
      for (;;) {
        if (auto r = reader.next()) {
          // A server that floods answers never waits, so the deadline is
          // also looked at between responses.
          if (deadline && Clock::now() >= *deadline) fail(deadline_why);
          note(*r);
          return std::move(*r);
        }
        const size_t n = read_some(buf, sizeof buf);
        if (n == 0) {
          reader.finish();
          fail(bye.empty() ? "сервер закрыл соединение" : "сервер закрыл соединение: " + bye);
        }
        reader.feed(std::string_view(buf, n));
      }
    } catch (const ResponseError& e) {
      fail(e.what());
    }
  }

  // Remembers what the session needs from any untagged answer.
  void note(const ImapResponse& r) {
    if (r.kind == ResponseKind::kContinuation) return;
    const std::string status = r.status();
    if (status == "BYE" && r.kind == ResponseKind::kUntagged) bye = r.status_text();
    std::string_view list;
    const std::string head = upper(r.text.substr(0, std::min<size_t>(r.text.size(), 13)));
    if (head == "* CAPABILITY " || head == "* CAPABILITY") {
      list = std::string_view(r.text).substr(std::min<size_t>(r.text.size(), 13));
    } else if (!status.empty()) {
      const std::string rest = r.status_text();
      if (upper(rest.substr(0, std::min<size_t>(rest.size(), 12))) == "[CAPABILITY ") {
        const size_t at = r.text.find('[');
        const size_t close = r.text.find(']', at);
        if (at != std::string::npos && close != std::string::npos)
          list = std::string_view(r.text).substr(at + 12, close - at - 12);
      }
    }
    if (list.empty()) return;
    capabilities.clear();
    std::istringstream words{std::string(list)};
    std::string w;
    while (words >> w) capabilities.push_back(upper(w));
  }

  std::string tag() { return "Q" + std::to_string(next_tag++); }

  // Reads until the tagged answer of `tag`; continuation requests end the
  // wait too (answered true) when `until_continuation`.
  bool await(const std::string& t, const std::string& word, const Handler& on_untagged,
             bool until_continuation = false) {
    size_t untagged = 0;
    for (;;) {
      ImapResponse r = read_response();
      if (r.kind == ResponseKind::kContinuation) {
        if (until_continuation) return true;
        continue;
      }
      if (r.kind == ResponseKind::kUntagged) {
        if (++untagged > kMaxUntagged)
          fail("сервер прислал на команду " + word + " больше " + std::to_string(kMaxUntagged) +
               " ответов: столько не бывает даже в ящике на миллион писем");
        if (on_untagged) on_untagged(r);
        continue;
      }
      if (r.tag != t) continue;  // an answer to nothing we sent: ignored
      // The command is over, refused or not: the session may still log out.
      busy = false;
      const std::string status = r.status();
      if (status == "OK") return false;
      if (word == "LOGIN") fail("вход не удался (ответ сервера: " + r.status_text() + ")");
      fail("сервер отказал в команде " + word + " (ответ сервера: " + status + " " +
           r.status_text() + ")");
    }
  }
};

ImapConnection::ImapConnection(const std::string& host, int64_t port, bool use_ssl)
    : impl_(std::make_unique<Impl>()) {
  url_authority("IMAP", host, port);  // refuses an empty or odd host, a wrong port
  impl_->fd = connect_with_limit(host, port);
  if (use_ssl) impl_->start_tls(host);
  impl_->busy = true;
  ImapResponse greeting = impl_->read_response();
  const std::string status = greeting.status();
  if (status == "BYE") fail("сервер отказал в соединении: " + greeting.status_text());
  if (status != "OK" && status != "PREAUTH") fail("непонятное приветствие сервера");
  impl_->preauth = status == "PREAUTH";
  impl_->busy = false;
  if (impl_->capabilities.empty()) command("CAPABILITY");
}

ImapConnection::~ImapConnection() { logout(); }

void ImapConnection::login(const std::string& user, const std::string& password) {
  if (impl_->preauth) return;
  if (offers("LOGINDISABLED"))
    fail("сервер не разрешает вход без шифрования; включите SSL в настройках ящика");
  // A quoted string carries printable 7-bit text; other bytes go as a
  // literal (RFC 3501 section 4.3). CR, LF and NUL cannot travel in either
  // form of a LOGIN argument that servers accept, so they are refused here.
  for (const std::string* s : {&user, &password})
    for (char c : *s)
      if (c == '\r' || c == '\n' || c == '\0')
        fail("логин или пароль содержит недопустимый символ (перевод строки или нулевой байт)");
  const bool literal_plus = offers("LITERAL+") || offers("LITERAL-");
  Impl& s = *impl_;
  const std::string t = s.tag();
  s.busy = true;
  std::string pending = t + " LOGIN";
  for (const std::string* arg : {&user, &password}) {
    if (auto q = quoted(*arg)) {
      pending += " " + *q;
      continue;
    }
    if (literal_plus) {
      pending += " {" + std::to_string(arg->size()) + "+}\r\n" + *arg;
      continue;
    }
    pending += " {" + std::to_string(arg->size()) + "}\r\n";
    s.write_all(pending);
    if (!s.await(t, "LOGIN", {}, /*until_continuation=*/true)) fail("сервер не принял литерал");
    pending = *arg;
  }
  s.write_all(pending + "\r\n");
  s.await(t, "LOGIN", {});
  s.busy = false;
  // The capabilities of a logged-in session differ (UNSELECT, for one).
  command("CAPABILITY");
}

void ImapConnection::command(const std::string& text, const Handler& on_untagged) {
  Impl& s = *impl_;
  const std::string t = s.tag();
  const std::string word = text.substr(0, text.find(' '));
  s.busy = true;
  s.write_all(t + " " + text + "\r\n");
  s.await(t, upper(word) == "UID" ? upper(text.substr(0, text.find(' ', 4))) : upper(word),
          on_untagged);
  s.busy = false;
}

void ImapConnection::set_deadline(Clock::time_point at, std::string why) {
  impl_->deadline = at;
  impl_->deadline_why = std::move(why);
}

void ImapConnection::set_before_wait(std::function<void()> hook) {
  impl_->before_wait = std::move(hook);
}

bool ImapConnection::offers(const std::string& name) const {
  const std::string wanted = upper(name);
  for (const auto& c : impl_->capabilities)
    if (c == wanted) return true;
  return false;
}

void ImapConnection::logout() noexcept {
  if (!impl_ || impl_->ended) return;
  impl_->ended = true;
  if (impl_->busy) return;
  try {
    impl_->before_wait = nullptr;
    impl_->deadline.reset();
    impl_->stall_ms = kLogoutMs;
    command("LOGOUT");
  } catch (...) {
    // The server may hang up before its tagged OK; the session is over
    // either way.
  }
}

}  // namespace quillory::mail::internal
