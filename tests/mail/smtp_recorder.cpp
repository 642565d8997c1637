#include "mail/smtp_recorder.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "util/encoding.h"

namespace quillory::testing {
namespace fs = std::filesystem;

SmtpRecorder::SmtpRecorder(bool tls, const std::map<std::string, std::string>& users)
    : dir_(tmp_.path()) {
  const std::string command =
      "cd " + dir_.string() +
      " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Quillory Test CA'"
      " -keyout ca.key -out ca.pem >/dev/null 2>&1"
      " && openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1'"
      " -keyout server.key -out server.csr >/dev/null 2>&1"
      " && printf 'subjectAltName=IP:127.0.0.1\\nbasicConstraints=CA:FALSE\\n' > ext.cnf"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
      " -days 2 -extfile ext.cnf -out server.pem >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl не создал сертификат");
  port_ = free_port();
  Json users_json = Json::object();
  for (const auto& [user, password] : users) users_json[user] = password;
  server_.start({"/usr/bin/python3",
                 (fs::path(QUILLORY_SOURCE_DIR) / "tests/mail/smtp_recorder.py").string(),
                 std::to_string(port_), (dir_ / "server.pem").string(),
                 (dir_ / "server.key").string(), users_json.dump(), (dir_ / "smtp.log").string(),
                 (dir_ / "messages.jsonl").string(), tls ? "tls" : "plain"});
  if (!server_.wait_for_line("ready", 15000)) throw std::runtime_error("aiosmtpd не запустился");
}

SmtpRecorder::~SmtpRecorder() { server_.stop(); }

std::vector<RecordedMessage> SmtpRecorder::messages() const {
  std::vector<RecordedMessage> out;
  std::istringstream lines(read_file(dir_ / "messages.jsonl"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    const Json j = Json::parse(line);
    RecordedMessage m;
    m.mail_from = j["mail_from"].get<std::string>();
    m.rcpt_tos = j["rcpt_tos"].get<std::vector<std::string>>();
    m.raw = decode_base64_lenient(j["raw"].get<std::string>());
    out.push_back(std::move(m));
  }
  return out;
}

Json parse_with_python(const std::string& raw) {
  TempDir dir;
  write_file(dir / "message.eml", raw);
  const std::string command = "/usr/bin/python3 " +
                              (fs::path(QUILLORY_SOURCE_DIR) / "tests/mail/parse_message.py").string() +
                              " " + (dir / "message.eml").string() + " > " +
                              (dir / "parsed.json").string();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("python email не прочитал письмо");
  return Json::parse(read_file(dir / "parsed.json"));
}

}  // namespace quillory::testing
