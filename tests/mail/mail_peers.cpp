// The mail peers of the C++ tests (Dovecot, and an aiosmtpd that records
// what it receives) as a program, so the page tests in node start the very
// same servers instead of a second copy of their configuration.
//
// usage: mail_peers LOGIN PASSWORD
// Prints one JSON line once both servers accept connections:
//   {"imap_port", "imaps_port", "smtp_port", "ca_file"}
// where ca_file is the servers' throwaway CA (for SSL_CERT_FILE). Then answers
// one line per command read from stdin:
//   add NAME FILE  puts FILE into the login's maildir as NAME (cur/… or
//                  new/…)  -> "ok"
//   messages       the messages the SMTP server accepted, as Python's email
//                  package reads them -> a JSON array on one line
// and stops both servers when stdin closes.
#include <iostream>
#include <string>

#include "mail/mail_servers.h"
#include "mail/smtp_recorder.h"

int main(int argc, char** argv) {
  using namespace quillory;
  using namespace quillory::testing;
  if (argc != 3) {
    std::cerr << "usage: mail_peers LOGIN PASSWORD\n";
    return 2;
  }
  try {
    const std::map<std::string, std::string> users{{argv[1], argv[2]}};
    // The SMTP server of MailServers records what it accepts.
    MailServers servers(users, users);
    std::cout << Json{{"imap_port", servers.imap_port()},
                      {"imaps_port", servers.imaps_port()},
                      {"smtp_port", servers.smtp_port()},
                      {"ca_file", servers.ca_file().string()}}
                     .dump()
              << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.rfind("add ", 0) == 0) {
        const auto space = line.find(' ', 4);
        servers.add_message(argv[1], line.substr(4, space - 4), read_file(line.substr(space + 1)));
        std::cout << "ok" << std::endl;
      } else if (line == "messages") {
        Json out = Json::array();
        for (const auto& m : servers.smtp_messages())
          out.push_back({{"mail_from", m.mail_from},
                         {"rcpt_tos", m.rcpt_tos},
                         {"parsed", parse_with_python(m.raw)}});
        std::cout << out.dump() << std::endl;
      } else {
        std::cout << Json{{"error", "неизвестная команда: " + line}}.dump() << std::endl;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "mail_peers: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
