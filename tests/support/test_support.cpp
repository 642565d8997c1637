/*
 * Gives tests temporary files, raw TCP connections, a client for the bridge, the built program as
 * a child process and short-lived TLS certificates. RunningProgram forks the binary with its
 * standard output on a pipe, reads the printed address from it and learns the port there;
 * BridgeClient can then talk HTTP to that port. RawConnection works below HTTP, so a test can send
 * partial or malformed bytes and see what comes back and when the socket closes. The timed waits
 * run against a steady-clock deadline, so data arriving in small pieces does not extend them.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quillory::testing {

TempDir::TempDir() {
  // mkdtemp writes the final name over the X's in place, so it needs a writable string, which then
  // holds the real path.
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillory-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened reads as an empty string; read_fixture throws instead.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string read_fixture(const std::string& relative_path) {
  const std::filesystem::path path = std::filesystem::path(QUILLORY_TESTDATA_DIR) / relative_path;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("нет файла тестовых данных: " + path.string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::filesystem::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

std::string launch_code_of(const std::string& url) {
  const auto at = url.find("launch=");
  if (at == std::string::npos) return "";
  // Takes what follows the 7 characters of "launch=" up to the next &, #, space or line end:
  // "/?launch=abc&x=1" gives "abc". When no such character follows, the count is huge and substr
  // stops at the end of the string.
  return url.substr(at + 7, url.find_first_of("&#\n ", at + 7) - (at + 7));
}

RawConnection::RawConnection(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection does not throw: fd_ becomes -1, send() then returns false, and the
  // reading methods find nothing because poll ignores a negative descriptor.
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawConnection::send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
    // peer into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

// Collects until the time is up or the peer closes, so on a connection kept open it takes the full
// timeout. It returns only the bytes of this call, while received_ keeps everything for status().
std::string RawConnection::receive(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::string got;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) break;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  received_ += got;
  return got;
}

int RawConnection::status(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Bytes read by earlier calls count, so the status may be known without waiting. As the search
  // starts at the front of received_, later answers on the same connection are not seen.
  while (received_.find("\r\n") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    received_.append(buf, size_t(n));
  }
  if (received_.rfind("HTTP/1.1 ", 0) != 0) return 0;
  // Skips the 9 characters of "HTTP/1.1 ", so "HTTP/1.1 404 Not Found" gives 404; atoi stops at
  // the space.
  return std::atoi(received_.c_str() + 9);
}

bool RawConnection::closed_within(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // Data still on its way is read and kept, since the end of the stream shows only after it. A
  // reset counts as closed just as an orderly end does.
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, int(left)) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return true;
    received_.append(buf, size_t(n));
  }
}

long resident_kb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // The colon keeps a field from matching a longer name that begins the same. For "VmRSS:  5120
  // kB" atol skips the blanks and stops before the unit, giving 5120; a missing field or process
  // gives -1.
  const std::string prefix = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Throws when the body is not JSON, an empty body included.
Json Reply::json() const { return Json::parse(body); }

BridgeClient::BridgeClient(int port, std::string token) : port_(port), token_(std::move(token)) {}

Reply BridgeClient::request(const std::string& method, const std::string& path,
                            const std::string& body,
                            const std::map<std::string, std::string>& headers) const {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_tcp_nodelay(true);  // as a browser does; no Nagle wait between headers and body
  cli.set_read_timeout(std::chrono::seconds(120));
  std::map<std::string, std::string> h = {{"Host", "127.0.0.1:" + std::to_string(port_)},
                                          {"X-Quillory-Token", token_},
                                          {"Content-Type", "application/json"}};
  // The caller's headers replace the defaults, and an empty value leaves the header out:
  // {"X-Quillory-Token", ""} sends a request without a token. Names must be spelled as above to
  // replace a default, because this map is case-sensitive.
  for (const auto& [k, v] : headers) h[k] = v;
  httplib::Headers hh;
  std::string content_type = "application/json";
  for (const auto& [k, v] : h) {
    if (k == "Content-Type") {
      // httplib takes the content type as an argument of its own, so it is kept out of the header
      // list to avoid sending it twice.
      content_type = v;
      continue;
    }
    if (!v.empty()) hh.emplace(k, v);
  }
  // Any method other than GET and PUT goes out as POST; GET ignores the body.
  httplib::Result r = method == "GET"   ? cli.Get(path.c_str(), hh)
                      : method == "PUT" ? cli.Put(path.c_str(), hh, body, content_type.c_str())
                                        : cli.Post(path.c_str(), hh, body, content_type.c_str());
  Reply reply;
  // Without an HTTP answer, as on a refused connection or a timeout, the reply keeps its default
  // values.
  if (!r) return reply;
  reply.status = r->status;
  reply.body = r->body;
  for (const auto& [k, v] : r->headers) reply.headers[k] = v;
  return reply;
}

Json BridgeClient::call(const std::string& name, const Json& args) const {
  Reply r = request("POST", "/api/" + name, args.dump());
  EXPECT_EQ(200, r.status) << name << ": " << r.body;
  // EXPECT_EQ records the failure but lets the test go on, so callers get null here.
  if (r.status != 200) return Json(nullptr);
  return Json::parse(r.body);
}

RunningProgram::RunningProgram(const std::filesystem::path& workdir,
                               const std::map<std::string, std::string>& env, bool wait_for_url,
                               const std::vector<std::string>& args) {
  std::map<std::string, std::string> e = {{"QUILLORY_NO_BROWSER", "1"},
                                          {"QUILLORY_PORT", "0"},
                                          {"QUILLORY_TOKEN", "program-test-token"},
                                          {"QUILLORY_APP_DIR", (workdir / "app").string()}};
  // The test's values win over the defaults; an empty one removes the variable in the child.
  for (const auto& [k, v] : env) e[k] = v;
  token_ = e["QUILLORY_TOKEN"];
  // Built before fork(): the child only calls what is safe there.
  std::vector<char*> argv{const_cast<char*>(QUILLORY_BINARY)};
  // These pointers refer to the strings in args, which outlive the execv call in the child's copy
  // of memory.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    // Only standard output goes to the pipe; standard error stays the one of the test.
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    // _exit ends the child without running the exit handlers and buffer flushes inherited from the
    // test process.
    if (chdir(workdir.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : e) {
      if (v.empty())
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    execv(QUILLORY_BINARY, argv.data());
    _exit(127);
  }
  // The parent must give up its write end, or reading would never reach end of file after the
  // program exits.
  close(fds[1]);
  out_fd_ = fds[0];
  if (wait_for_url) {
    std::string line = wait_for_line("Адрес программы: ");
    // When no address line came, line is empty and min keeps substr within range, leaving url_
    // empty.
    url_ = line.substr(std::min(line.size(), std::string("Адрес программы: ").size()));
    const auto host = line.find("localhost:");
    if (host != std::string::npos) port_ = std::atoi(line.c_str() + host + 10);
    // Without a fixed token, the test trades the launch code as a page does.
    if (token_.empty() && port_ > 0) {
      BridgeClient client(port_, "");
      Reply r =
          client.request("POST", "/bridge/launch", Json{{"code", launch_code_of(url_)}}.dump());
      if (r.status == 200) token_ = r.json().value("token", "");
    }
  }
}

// Returns the first whole line after consumed_ that starts with the prefix, or "" on timeout or
// end of output. A match also uses up the lines before it; a failed wait moves nothing, so those
// lines can still be found with another prefix. A line without its newline yet stays in stdout_
// until the rest arrives.
std::string RunningProgram::wait_for_line(const std::string& prefix, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    size_t pos = consumed_;
    while (true) {
      const auto nl = stdout_.find('\n', pos);
      if (nl == std::string::npos) break;
      std::string line = stdout_.substr(pos, nl - pos);
      pos = nl + 1;
      if (line.rfind(prefix, 0) == 0) {
        consumed_ = pos;
        return line;
      }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return "";
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, int(left)) <= 0) return "";
    char buf[4096];
    const ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) return "";
    stdout_.append(buf, size_t(n));
  }
}

bool RunningProgram::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // With WNOHANG, waitpid gives 0 only while the child has not ended.
  return waitpid(pid_, &status, WNOHANG) == 0;
}

int RunningProgram::stop() {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  // Marks the program as gone, so a second call, such as the destructor's after an explicit
  // stop(), returns -1 at once.
  pid_ = -1;
  if (out_fd_ >= 0) {
    // What the program wrote before it ended is still in the pipe and is added to stdout_ before
    // the descriptor is closed.
    char buf[4096];
    ssize_t n;
    while ((n = read(out_fd_, buf, sizeof buf)) > 0) stdout_.append(buf, size_t(n));
    close(out_fd_);
    out_fd_ = -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

RunningProgram::~RunningProgram() { stop(); }

TestCertificates make_test_certificates(const std::filesystem::path& dir,
                                        const std::string& alt_name) {
  std::filesystem::create_directories(dir);
  TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  // "DNS:localhost" gives "localhost". Without a colon, find returns npos, adding 1 wraps it to 0,
  // and the whole string is used.
  const std::string name = alt_name.substr(alt_name.find(':') + 1);
  write_file(dir / "ext.cnf", "subjectAltName=" + alt_name + "\nbasicConstraints=CA:FALSE\n");
  // The order matters: the CA key and certificate come first, then the server key with its signing
  // request, then the signature that needs them all. The file names are relative and resolve
  // through workdir below.
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
       "ca.pem", "-days", "2", "-subj", "/CN=Quillory test CA"},
      {"openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
       "server.csr", "-subj", "/CN=" + name},
      {"openssl", "x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
       "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf"},
  };
  RunOptions in_dir;
  in_dir.workdir = dir;
  for (const auto& step : steps) {
    const RunResult r = run_program(step, in_dir);
    if (r.exit_status != 0)
      throw std::runtime_error("openssl could not make the test certificates in " + dir.string() +
                               ": " + r.err);
  }
  // Replaces the key file's mode with 0644, so a process running as another user can read it as
  // well.
  std::filesystem::permissions(dir / "server.key", std::filesystem::perms::owner_read |
                                                       std::filesystem::perms::owner_write |
                                                       std::filesystem::perms::group_read |
                                                       std::filesystem::perms::others_read);
  return c;
}

}  // namespace quillory::testing
