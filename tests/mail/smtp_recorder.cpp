/*
 * Runs an SMTP server as a child process over a temporary directory, which holds its certificates
 * and its record of messages, and parses raw messages through an external Python script.
 */
#include "mail/smtp_recorder.h"

#include <stdexcept>

namespace quillory::testing {
namespace fs = std::filesystem;

// The class declares tmp_ before dir_, so the directory exists when its path is copied here.
SmtpRecorder::SmtpRecorder(bool tls, const std::map<std::string, std::string>& users)
    : dir_(tmp_.path()) {
  make_test_certificates(dir_, "IP:127.0.0.1");
  port_ = free_port();
  start_smtp_recorder(server_, dir_, port_, users, tls);
}

SmtpRecorder::~SmtpRecorder() { server_.stop(); }

std::vector<RecordedMessage> SmtpRecorder::messages() const { return recorded_messages(dir_); }

Json parse_with_python(const std::string& raw) {
  TempDir dir;
  write_file(dir / "message.eml", raw);
  const RunResult r = run_program(
      {"/usr/bin/python3", (fs::path(QUILLORY_SOURCE_DIR) / "tests/mail/parse_message.py").string(),
       (dir / "message.eml").string()});
  if (r.exit_status != 0) throw std::runtime_error("python email не прочитал письмо: " + r.err);
  return Json::parse(r.out);
}

}  // namespace quillory::testing
