#pragma once
// What the tests share: a temporary directory, the exposed functions behind a
// real server in this process, a real HTTP client, the built program
// started as a separate process and other programs run to their end.
// Three libraries implement it, so that a test links only the modules it
// tests: quillory_testing_base (files, programs, HTTP; no module of ours),
// quillory_testing_database (the row helpers) and quillory_testing
// (BridgeFixture, which links every module).
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge/registry.h"
#include "bridge/server.h"
#include "database/database.h"
#include "models/json.h"
#include "support/run_program.h"

namespace quillory::testing {

// A fresh directory, removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);  // "" when there is none
// A file of tests/testdata by its relative path; a missing fixture throws
// with its full path, so the failure names what is missing.
std::string read_fixture(const std::string& relative_path);
void write_file(const std::filesystem::path& path, const std::string& content);

// Files of a throwaway certificate authority and a server certificate it
// signed for one name only (made with the openssl program): `alt_name` is
// "DNS:localhost" or "IP:127.0.0.1", so that the other spelling of the same
// address is a name the certificate does not carry. The key is readable by
// every user, for servers that drop to another user.
struct TestCertificates {
  std::filesystem::path ca_cert, server_cert, server_key;
};
TestCertificates make_test_certificates(const std::filesystem::path& dir,
                                        const std::string& alt_name = "DNS:localhost");

// The launch code of a start address ("...?launch=CODE"); "" when none.
std::string launch_code_of(const std::string& url);

// Direct access to a database file, for rows the pages cannot make and for
// checking what was stored. Table names are the test's own constants.
void exec_sql(const Database& db, const std::string& sql);
int64_t count_rows(const Database& db, const std::string& table);
int64_t add_company(const Database& db, const std::string& name);
// `rows` counterparties and as many products with every requisite filled,
// named "Позиция N" in a shuffled order: the reference lists of the
// benchmarks.
void fill_reference_lists(const Database& db, int rows);

// An HTTP answer.
struct Reply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;
  Json json() const;
};

// A client of a bridge on 127.0.0.1:port with the session token.
class BridgeClient {
 public:
  BridgeClient(int port, std::string token);
  // POST /api/name with the arguments; fails the test unless the answer is 200.
  Json call(const std::string& name, const Json& args = Json::array()) const;
  // Any request, for the refusal tests. Headers replace the defaults (Host,
  // Content-Type, X-Quillory-Token); an empty value removes a header.
  Reply request(const std::string& method, const std::string& path, const std::string& body,
                const std::map<std::string, std::string>& headers = {}) const;
  int port() const { return port_; }
  const std::string& token() const { return token_; }

 private:
  int port_;
  std::string token_;
};

// A plain TCP connection to 127.0.0.1:port for what an HTTP client library
// will not send: trickled headers, bodies that never end, raw bytes.
class RawConnection {
 public:
  explicit RawConnection(int port);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  bool connected() const { return fd_ >= 0; }
  // False once the server has closed or reset the connection.
  bool send(const std::string& bytes);
  // Everything that arrives within `timeout_ms` or until the server closes.
  std::string receive(int timeout_ms);
  // The status of the first answer that arrives within `timeout_ms`; 0 if none.
  int status(int timeout_ms);
  // True when the server closes the connection within `timeout_ms`.
  bool closed_within(int timeout_ms);

 private:
  int fd_ = -1;
  std::string received_;
};

// Resident memory of a process in kB: the current (VmRSS) and the peak (VmHWM).
long resident_kb(pid_t pid, const char* field = "VmHWM");

// A database file in a temporary directory, every exposed function registered,
// and a real server on a free port. QUILLORY_APP_DIR points into the
// directory, so temp files and keys stay there, and the session bus is
// unset, so no test ever writes to a real credential store.
class BridgeFixture {
 public:
  BridgeFixture();
  ~BridgeFixture();
  Json call(const std::string& name, const Json& args = Json::array()) const {
    return client->call(name, args);
  }

  TempDir dir;
  std::unique_ptr<Database> db;
  std::unique_ptr<Registry> registry;
  std::unique_ptr<BridgeServer> server;
  std::unique_ptr<BridgeClient> client;
  std::filesystem::path log_path;
};

// The built program as a child process, started in `workdir` with
// QUILLORY_NO_BROWSER=1, a free port and a fixed token unless `env` says
// otherwise, with `args` on its command line. Stopped with SIGTERM on
// destruction.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& workdir,
                 const std::map<std::string, std::string>& env = {}, bool wait_for_url = true,
                 const std::vector<std::string>& args = {});
  ~RunningProgram();
  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  const std::string& token() const { return token_; }
  // The start address the program printed (with its one-time launch code).
  const std::string& url() const { return url_; }
  const std::string& stdout_text() const { return stdout_; }
  // Sends SIGTERM and waits; the exit status.
  int stop();
  // Reads standard output until a line starting with prefix; "" on EOF/timeout.
  std::string wait_for_line(const std::string& prefix, int timeout_ms = 15000);
  bool running();

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int port_ = 0;
  std::string token_;
  std::string url_;
  std::string stdout_;
  size_t consumed_ = 0;
};

}  // namespace quillory::testing
