#pragma once
// Real mail servers for the tests, on free loopback ports: Dovecot (plain
// IMAP and IMAPS) and aiosmtpd (STARTTLS and AUTH), both with a certificate
// from a throwaway CA made with openssl. The certificate names only the
// address 127.0.0.1, so "localhost" is a wrong host name for it.
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace quillory::testing {

// A child process, ended with SIGTERM (then SIGKILL) on destruction.
class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();
  // Starts argv[0] with the arguments; stdin and stdout are pipes.
  void start(const std::vector<std::string>& argv);
  // Reads stdout until a line equal to `line`; false on EOF or timeout.
  bool wait_for_line(const std::string& line, int timeout_ms);
  void stop();

 private:
  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
};

int free_port();
// True once something accepts TCP connections on 127.0.0.1:port.
bool wait_for_port(int port, int timeout_ms);

struct RecordedMessage {
  std::string mail_from;
  std::vector<std::string> rcpt_tos;
  std::string raw;
};

// The messages an smtp_recorder.py started in `dir` accepted, in order.
std::vector<RecordedMessage> recorded_messages(const std::filesystem::path& dir);

// Starts tests/mail/smtp_recorder.py on 127.0.0.1:port with the
// certificates in `dir` (make_test_certificates), logging to dir/smtp.log
// and recording messages in dir/messages.jsonl; STARTTLS is required before
// AUTH when `tls`.
void start_smtp_recorder(ChildProcess& server, const std::filesystem::path& dir, int port,
                         const std::map<std::string, std::string>& users, bool tls);

class MailServers {
 public:
  // users: login -> password, the same on both servers unless
  // `smtp_users` differs.
  MailServers(const std::map<std::string, std::string>& imap_users,
              const std::map<std::string, std::string>& smtp_users);
  ~MailServers();

  int imap_port() const { return imap_port_; }
  int imaps_port() const { return imaps_port_; }
  int smtp_port() const { return smtp_port_; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  // The maildir of a user, owned by the mail uid.
  std::filesystem::path maildir(const std::string& user) const;
  // Puts a message file in the user's maildir under `name` (cur/ or new/).
  void add_message(const std::string& user, const std::string& name, const std::string& text) const;
  std::string dovecot_log() const { return read_file(dir_ / "dovecot.log"); }
  std::string smtp_log() const { return read_file(dir_ / "smtp.log"); }
  std::vector<RecordedMessage> smtp_messages() const { return recorded_messages(dir_); }
  // Every command the IMAP sessions sent after logging in (Dovecot's rawlog).
  std::string imap_commands() const;

 private:
  TempDir tmp_;
  std::filesystem::path dir_;
  int imap_port_ = 0, imaps_port_ = 0, smtp_port_ = 0;
  ChildProcess dovecot_, smtp_;
};

}  // namespace quillory::testing
