#pragma once
// An aiosmtpd server for the sending tests on a free loopback port, with a
// certificate from a throwaway CA (names only 127.0.0.1). It records each
// accepted message and refuses recipients "refuse550@…" (550) and messages
// to "reject554@…" (554).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mail/mail_servers.h"

namespace quillory::testing {

class SmtpRecorder {
 public:
  // `tls`: STARTTLS required before AUTH; otherwise plain SMTP with AUTH.
  SmtpRecorder(bool tls, const std::map<std::string, std::string>& users);
  ~SmtpRecorder();

  int port() const { return port_; }
  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  std::vector<RecordedMessage> messages() const;
  // "AUTH <mechanism> <login> ok|fail" and "QUIT" lines, in order.
  std::string log() const { return read_file(dir_ / "smtp.log"); }

 private:
  TempDir tmp_;
  std::filesystem::path dir_;
  int port_ = 0;
  ChildProcess server_;
};

// The message as Python's email package reads it (tests/mail/parse_message.py).
Json parse_with_python(const std::string& raw);

}  // namespace quillory::testing
