/*
 * Runs a real Dovecot and an aiosmtpd recorder on loopback and reads back what clients sent them.
 * The MailServers constructor fills a temporary directory with certificates, logins, maildirs and
 * configuration, picks ports, launches both servers as child processes and returns once they are
 * ready. From then on that directory is the shared state: messages are dropped into its maildirs,
 * while the raw IMAP logs and the recorder's JSON lines are read from it. Files are handed to uid
 * 65534, so the process needs the right to change owners, normally root.
 */
#include "mail/mail_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "models/json.h"
#include "util/encoding.h"

namespace quillory::testing {
namespace fs = std::filesystem;

namespace {
// Dovecot's static user database runs mail as nobody.
constexpr uid_t kMailUid = 65534;
constexpr gid_t kMailGid = 65534;

// The recursive iterator does not yield its own starting point, so the root is changed separately.
void chown_tree(const fs::path& root) {
  if (chown(root.c_str(), kMailUid, kMailGid) != 0)
    throw std::runtime_error("chown " + root.string());
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (chown(e.path().c_str(), kMailUid, kMailGid) != 0)
      throw std::runtime_error("chown " + e.path().string());
}
}  // namespace

ChildProcess::~ChildProcess() { stop(); }

// Connects the child's stdin and stdout to pipes and leaves stderr shared with the parent. execv
// does not search PATH, so argv[0] must be a full path.
void ChildProcess::start(const std::vector<std::string>& argv) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[1]);
    close(out[0]);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached when execv fails. _exit skips the exit handlers and buffered output copied from the
    // parent, which then sees the child's output end.
    _exit(127);
  }
  // The parent gives up the child's ends; holding on to out[1] would keep read() from ever
  // reporting that the child is gone.
  close(in[0]);
  close(out[1]);
  in_fd_ = in[1];
  out_fd_ = out[0];
}

// Skips other lines until one equals the text in full. Returns false on timeout or when the output
// ends.
bool ChildProcess::wait_for_line(const std::string& line, int timeout_ms) {
  std::string buffer;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char c;
    // Reading one byte at a time leaves whatever follows the line in the pipe.
    if (read(out_fd_, &c, 1) != 1) return false;
    if (c != '\n') {
      buffer += c;
      continue;
    }
    if (buffer == line) return true;
    buffer.clear();
  }
  return false;
}

// Can be called again: descriptors and pid are set to -1 once dealt with, so the destructor may
// follow an explicit stop.
void ChildProcess::stop() {
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
  in_fd_ = out_fd_ = -1;
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Up to 100 waits of 50 ms give the child about five seconds to end by itself before SIGKILL.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Binds to port 0, reads back the kernel's choice and closes the socket. The number is not
// reserved afterwards, so two calls may return the same one.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("bind");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool wait_for_port(int port, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    // A fresh socket for each try, since one whose connect failed cannot be relied on for another.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::vector<RecordedMessage> recorded_messages(const fs::path& dir) {
  std::vector<RecordedMessage> out;
  std::istringstream lines(read_file(dir / "messages.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const Json j = Json::parse(line);
    RecordedMessage m;
    m.mail_from = j["mail_from"].get<std::string>();
    m.rcpt_tos = j["rcpt_tos"].get<std::vector<std::string>>();
    // The raw message is base64 inside the JSON, so its line breaks cannot split a record.
    m.raw = decode_base64_lenient(j["raw"].get<std::string>());
    out.push_back(std::move(m));
  }
  return out;
}

void start_smtp_recorder(ChildProcess& server, const fs::path& dir, int port,
                         const std::map<std::string, std::string>& users, bool tls) {
  Json users_json = Json::object();
  for (const auto& [user, password] : users) users_json[user] = password;
  // The arguments are positional, so their order has to match what smtp_recorder.py reads.
  server.start({"/usr/bin/python3",
                (fs::path(QUILLORY_SOURCE_DIR) / "tests/mail/smtp_recorder.py").string(),
                std::to_string(port), (dir / "server.pem").string(), (dir / "server.key").string(),
                users_json.dump(), (dir / "smtp.log").string(), (dir / "messages.jsonl").string(),
                tls ? "tls" : "plain"});
  if (!server.wait_for_line("ready", 15000)) throw std::runtime_error("aiosmtpd не запустился");
}

MailServers::MailServers(const std::map<std::string, std::string>& imap_users,
                         const std::map<std::string, std::string>& smtp_users)
    : dir_(tmp_.path()) {
  // Dovecot's processes run as other users and must reach the files.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const std::string d = dir_.string();
  // Clients connect by address, so the certificate must name the IP and not a host.
  make_test_certificates(dir_, "IP:127.0.0.1");

  imap_port_ = free_port();
  imaps_port_ = free_port();
  // The loops below draw again until all three ports differ.
  smtp_port_ = free_port();
  while (imaps_port_ == imap_port_) imaps_port_ = free_port();
  while (smtp_port_ == imap_port_ || smtp_port_ == imaps_port_) smtp_port_ = free_port();

  std::string passwd;
  for (const auto& [user, password] : imap_users) {
    // The passwd-file format separates fields by colons, so a login or password containing one
    // would be cut short.
    passwd += user + ":{PLAIN}" + password + "::::::\n";
    fs::create_directories(maildir(user) / "cur");
    fs::create_directories(maildir(user) / "new");
    fs::create_directories(maildir(user) / "tmp");
  }
  write_file(dir_ / "passwd", passwd);
  fs::create_directories(dir_ / "home");
  chown_tree(dir_ / "home");
  fs::create_directories(dir_ / "rawlog");
  // Dovecot's mail processes write here as uid 65534, while the directory belongs to the user
  // running the tests.
  fs::permissions(dir_ / "rawlog", fs::perms::all);
  fs::create_directories(dir_ / "run");
  fs::create_directories(dir_ / "state");
  // The home pattern with %u must agree with maildir(), and plaintext logins are allowed for the
  // port without TLS.
  write_file(dir_ / "dovecot.conf",
             "base_dir = " + d +
                 "/run\n"
                 "state_dir = " +
                 d +
                 "/state\n"
                 "log_path = " +
                 d +
                 "/dovecot.log\n"
                 "protocols = imap\n"
                 "listen = 127.0.0.1\n"
                 "ssl = yes\n"
                 "ssl_cert = <" +
                 d +
                 "/server.pem\n"
                 "ssl_key = <" +
                 d +
                 "/server.key\n"
                 "disable_plaintext_auth = no\n"
                 "auth_mechanisms = plain\n"
                 "auth_verbose = yes\n"
                 "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " +
                 d +
                 "/passwd\n}\n"
                 "userdb {\n  driver = static\n  args = uid=65534 gid=65534 home=" +
                 d +
                 "/home/%u\n}\n"
                 "first_valid_uid = 1\n"
                 "mail_location = maildir:~/Maildir\n"
                 "service imap-login {\n"
                 "  inet_listener imap {\n    address = 127.0.0.1\n    port = " +
                 std::to_string(imap_port_) +
                 "\n  }\n"
                 "  inet_listener imaps {\n    address = 127.0.0.1\n    port = " +
                 std::to_string(imaps_port_) +
                 "\n    ssl = yes\n  }\n"
                 "}\n"
                 "protocol imap {\n  rawlog_dir = " +
                 d + "/rawlog\n}\n");
  // -F keeps Dovecot in the foreground, so the pid held by ChildProcess is the master that stop()
  // signals.
  dovecot_.start({"/usr/sbin/dovecot", "-F", "-c", (dir_ / "dovecot.conf").string()});
  if (!wait_for_port(imap_port_, 15000) || !wait_for_port(imaps_port_, 15000))
    throw std::runtime_error("Dovecot не запустился: " + dovecot_log());

  start_smtp_recorder(smtp_, dir_, smtp_port_, smtp_users, true);
}

// Both servers end before the members, the temporary directory among them, are destroyed.
MailServers::~MailServers() {
  smtp_.stop();
  dovecot_.stop();
}

fs::path MailServers::maildir(const std::string& user) const {
  return dir_ / "home" / user / "Maildir";
}

// name includes the subdirectory, such as "new/1000.a". The file changes owner so that Dovecot can
// read and flag it.
void MailServers::add_message(const std::string& user, const std::string& name,
                              const std::string& text) const {
  const fs::path path = maildir(user) / name;
  write_file(path, text);
  if (chown(path.c_str(), kMailUid, kMailGid) != 0)
    throw std::runtime_error("chown " + path.string());
}

// The ".in" files hold what clients sent. Directory order is unspecified, so search the result for
// a command but do not infer the order of sessions from it.
std::string MailServers::imap_commands() const {
  std::string out;
  for (const auto& e : fs::directory_iterator(dir_ / "rawlog"))
    if (e.path().extension() == ".in") out += read_file(e.path());
  return out;
}

}  // namespace quillory::testing
