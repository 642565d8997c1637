#include "mail/smtp_recorder.h"

#include <cstdlib>
#include <stdexcept>

namespace quillory::testing {
namespace fs = std::filesystem;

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
  const std::string command =
      "/usr/bin/python3 " +
      (fs::path(QUILLORY_SOURCE_DIR) / "tests/mail/parse_message.py").string() + " " +
      (dir / "message.eml").string() + " > " + (dir / "parsed.json").string();
  if (std::system(command.c_str()) != 0)
    throw std::runtime_error("python email не прочитал письмо");
  return Json::parse(read_file(dir / "parsed.json"));
}

}  // namespace quillory::testing
