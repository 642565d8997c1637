// The built program as a user starts it: its own process, working directory
// and environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "support/allocator.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::read_file;
using testing::RunningProgram;
using testing::TempDir;
using testing::write_file;

void make_script(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body);
  chmod(path.c_str(), 0755);
}

bool wait_until(const std::function<bool()>& condition, int seconds) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}

TEST(Startup, ServesFromTheWorkingDirectoryAndCreatesTheHtmlFolder) {
  TempDir dir;
  const auto resources = dir / "resources";
  RunningProgram program(dir.path(), {{"QUILLORY_RESOURCE_DIR", resources.string()}});
  ASSERT_GT(program.port(), 0) << program.stdout_text();

  EXPECT_EQ(0u, program.stdout_text().find("Версия программы: 1.0\nПуть программных файлов: " +
                                           std::filesystem::canonical(dir.path()).string() + "\n"))
      << program.stdout_text();
  EXPECT_TRUE(std::filesystem::is_directory(resources / "html"));
  EXPECT_TRUE(std::filesystem::exists(dir / "quillory.db"));
  EXPECT_TRUE(std::filesystem::exists(dir / "quillory.log"));

  testing::BridgeClient client(program.port(), program.token());
  const Json r = client.call("process_base64_file", {"SGk=", "a.txt"});
  EXPECT_EQ(true, r["success"]);
  EXPECT_EQ(0u, r["file_path"].get<std::string>().find((dir / "app" / "temp").string()));
  EXPECT_EQ(0, program.stop());
}

// --help and --version answer and end; a refused option says why with the
// usage on standard error. None of them opens a database, a log or a port.
TEST(Startup, AnswersHelpAndVersionWithoutStarting) {
  TempDir dir;
  struct {
    std::vector<std::string> args;
    int status;
    const char* out;  // what standard output starts with
    const char* err;  // what standard error starts with
  } cases[] = {
      {{"--help"}, 0, "Использование: quillory [--data-dir КАТАЛОГ]\n", ""},
      {{"--version"}, 0, "quillory 1.0\n", ""},
      {{"--bogus"}, 2, "", "quillory: неизвестный параметр «--bogus»\n\nИспользование: quillory"},
      {{"--data-dir"}, 2, "", "quillory: после --data-dir нужно указать каталог\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{QUILLORY_BINARY};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    testing::RunOptions options;
    options.timeout = std::chrono::seconds(20);
    options.env = {{"QUILLORY_NO_BROWSER", "1"}};
    options.workdir = dir.path();
    const auto r = testing::run_program(argv, options);
    EXPECT_EQ(c.status, r.exit_status) << r.command << "\n" << r.err;
    EXPECT_EQ(0u, r.out.find(c.out)) << r.command << "\n" << r.out;
    if (*c.err) {
      EXPECT_EQ(0u, r.err.find(c.err)) << r.command << "\n" << r.err;
    } else {
      EXPECT_EQ("", r.err) << r.command;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The database and the log go to the folder given on the command line (made
// when missing), else to QUILLORY_DATA_DIR; the working directory keeps
// nothing of them.
TEST(Startup, KeepsItsDataInTheChosenFolder) {
  TempDir dir;
  const auto chosen = dir / "данные" / "2026";
  const auto from_env = dir / "env";
  {
    RunningProgram program(dir.path(), {{"QUILLORY_DATA_DIR", from_env.string()}}, true,
                           {"--data-dir", chosen.string()});
    testing::BridgeClient client(program.port(), program.token());
    EXPECT_EQ(true, client.call("create_company", {{{"name", "ООО «Ромашка»"}}})["success"]);
    EXPECT_EQ(0, program.stop());
  }
  EXPECT_TRUE(std::filesystem::exists(chosen / "quillory.db"));
  EXPECT_TRUE(std::filesystem::exists(chosen / "quillory.log"));
  EXPECT_FALSE(std::filesystem::exists(dir / "quillory.db"));
  EXPECT_FALSE(std::filesystem::exists(from_env));
  {
    RunningProgram program(dir.path(), {{"QUILLORY_DATA_DIR", chosen.string()}});
    testing::BridgeClient client(program.port(), program.token());
    EXPECT_EQ(1u, client.call("get_companies").size());
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "quillory.db"));
}

TEST(Startup, ServesTheProjectPagesFromAnyWorkingDirectory) {
  TempDir dir;
  RunningProgram program(dir.path(), {{"QUILLORY_RESOURCE_DIR", ""}});
  testing::BridgeClient client(program.port(), program.token());
  auto page = client.request("GET", "/index_new.html", "");
  EXPECT_EQ(200, page.status);
  EXPECT_NE(std::string::npos, page.body.find("Quillory"));
}

TEST(Startup, OpensAnAppWindowAndEndsWhenItCloses) {
  TempDir dir;
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const auto args = dir / "chromium-args.txt";
  const auto env = dir / "chromium-env.txt";
  // Stands in for the browser: notes its environment and arguments, keeps
  // the "window" open for a moment, then the user closes it.
  make_script(bin / "chromium", "env > '" + env.string() +
                                    "'\nfor a in \"$@\"; do echo \"$a\"; done > '" + args.string() +
                                    "'\nsleep 4\n");
  RunningProgram program(dir.path(),
                         {{"QUILLORY_NO_BROWSER", ""},
                          {"PATH", bin.string() + ":/usr/bin:/bin"},
                          {"LANGUAGE", "en_US:en"}},
                         false);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(args); }, 10));
  ASSERT_TRUE(
      wait_until([&] { return read_file(args).find("--no-default") != std::string::npos; }, 5));
  const std::string a = read_file(args);
  EXPECT_NE(std::string::npos, a.find("--app=http://localhost:")) << a;
  EXPECT_NE(std::string::npos, a.find("/index_new.html?launch=")) << a;
  // The session key is neither on the command line nor in the environment
  // (every local user can read the one, the browser hands on the other);
  // the launch code stands in for it and works once.
  EXPECT_EQ(std::string::npos, a.find("program-test-token")) << a;
  EXPECT_EQ(std::string::npos, read_file(env).find("program-test-token"));
  EXPECT_EQ(std::string::npos, read_file(env).find("QUILLORY_TOKEN"));
  const int port = std::atoi(a.c_str() + a.find("localhost:") + 10);
  testing::BridgeClient page(port, "");
  const std::string exchange = Json{{"code", testing::launch_code_of(a)}}.dump();
  const auto first = page.request("POST", "/bridge/launch", exchange);
  EXPECT_EQ(200, first.status) << first.body;
  EXPECT_EQ("program-test-token", first.json().value("token", ""));
  EXPECT_EQ(403, page.request("POST", "/bridge/launch", exchange).status);
  // Russian whatever the desktop's language: date fields read дд.мм.гггг.
  EXPECT_NE(std::string::npos, ("\n" + read_file(env)).find("\nLANGUAGE=ru_RU:ru\n"))
      << read_file(env);
  EXPECT_NE(std::string::npos, a.find("--window-size=1400,900\n")) << a;
  EXPECT_NE(std::string::npos, a.find("--disable-http-cache\n")) << a;
  EXPECT_NE(std::string::npos, a.find("--new-window\n")) << a;
  EXPECT_NE(std::string::npos, a.find("--user-data-dir=" + (dir / "app").string())) << a;

  EXPECT_TRUE(wait_until([&] { return !program.running(); }, 15)) << "still running";
  EXPECT_EQ(std::string::npos, read_file(dir / "quillory.log").find("Ошибка запуска"));
}

TEST(Startup, FallsBackToTheDefaultBrowserWhenNoChromiumStarts) {
  TempDir dir;
  const auto bin = dir / "bin";
  std::filesystem::create_directories(bin);
  const auto opened = dir / "opened.txt";
  make_script(bin / "xdg-open", "printf '%s' \"$1\" > '" + opened.string() + "'\n");
  RunningProgram program(dir.path(), {{"QUILLORY_NO_BROWSER", ""}, {"PATH", bin.string()}}, false);
  ASSERT_TRUE(wait_until([&] { return !read_file(opened).empty(); }, 10));
  EXPECT_NE(std::string::npos, read_file(opened).find("/index_new.html?launch="));
  EXPECT_EQ(std::string::npos, read_file(opened).find("program-test-token"));
  const std::string log = read_file(dir / "quillory.log");
  EXPECT_EQ(1, [&] {
    int n = 0;
    for (size_t p = log.find("Ошибка запуска: "); p != std::string::npos;
         p = log.find("Ошибка запуска: ", p + 1))
      ++n;
    return n;
  }()) << log;
  EXPECT_TRUE(program.running());
  EXPECT_EQ(0, program.stop());
}

TEST(Startup, RefusesDeepNestingAndGoesOnAnswering) {
  TempDir dir;
  RunningProgram program(dir.path());
  testing::BridgeClient client(program.port(), program.token());
  const size_t deep = 100000;
  std::string objects;
  for (size_t i = 0; i < deep; ++i) objects += "{\"a\":";
  objects += "1" + std::string(deep, '}');
  for (const char* name :
       {"get_settings", "process_base64_file", "create_company", "get_invoice"}) {
    for (const std::string& body :
         {std::string(deep, '[') + std::string(deep, ']'), "[" + objects + "]"}) {
      const auto r = client.request("POST", std::string("/api/") + name, body);
      EXPECT_EQ(400, r.status) << name;
    }
  }
  EXPECT_TRUE(program.running());
  EXPECT_EQ(true, client.call("get_settings").is_object());
}

// Bodies inside the size limit whose parsed form would cost seconds (an
// ordered object finds each new key by looking at all before it) or
// gigabytes (every empty string a node). Each is refused from a pass that
// builds nothing, and what its reading took is handed back without a
// successful call coming after it.
TEST(Startup, JsonBeyondItsBoundsIsRefusedAndItsMemoryGivenBack) {
  TempDir dir;
  RunningProgram program(dir.path());
  testing::BridgeClient client(program.port(), program.token());
  ASSERT_TRUE(client.call("get_settings").is_object());
  const long rss_before = testing::resident_kb(program.pid(), "VmRSS");
  const long peak_before = testing::resident_kb(program.pid(), "VmHWM");

  std::string keys = "[{";
  for (int i = 0; i < 200000; ++i) keys += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
  keys += "}]";
  auto repeated = [](const std::string& open, const std::string& item, size_t bytes) {
    std::string body = open;
    body.reserve(bytes + 16);
    while (body.size() + item.size() + 1 < bytes) body += item + ",";
    body += item + std::string(open.size(), ']');
    return body;
  };
  struct {
    const char* what;
    std::string body;
    const char* refusal;
  } cases[] = {
      {"200 000 keys", keys, "В объекте JSON больше 1000 полей"},
      {"70 MB of empty strings", repeated("[[", "\"\"", 70u << 20),
       "В JSON больше 1000000 значений"},
      {"70 MB of empty objects", repeated("[", "{}", 70u << 20), "В JSON больше 1000000 значений"},
  };
  for (const auto& c : cases) {
    const auto r = client.request("POST", "/api/get_settings", c.body);
    EXPECT_EQ(400, r.status) << c.what;
    EXPECT_NE(std::string::npos, r.body.find(c.refusal)) << c.what << ": " << r.body;
  }
  EXPECT_TRUE(program.running());
  if (testing::kPlainAllocator) {
    // The 70 MB body itself is read once; its parsed form would be gigabytes.
    EXPECT_LT(testing::resident_kb(program.pid(), "VmHWM") - peak_before, 200 * 1024)
        << "growth of peak resident memory in kB";
    // Handed back once the program is quiet, with no successful call since.
    long rss = 0;
    for (int i = 0; i < 50; ++i) {
      rss = testing::resident_kb(program.pid(), "VmRSS");
      if (rss - rss_before < 32 * 1024) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_LT(rss - rss_before, 32 * 1024) << "resident kB kept after the refusals";
  }
  EXPECT_EQ(true, client.call("get_settings").is_object());
}

// Headers of a request with a body that we then stream at the program.
std::string request_head(int port, const std::string& line, const std::string& extra) {
  return line + "\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nContent-Type: application/json\r\n" + extra + "\r\n";
}

TEST(Startup, RefusedBodiesCostNoMemory) {
  TempDir dir;
  RunningProgram program(dir.path());
  ASSERT_GT(program.port(), 0);
  // What the program holds before any refused body arrives: the bound below is
  // on the growth, so that a build with heavier libraries or sanitizers (which
  // start larger) measures the same thing.
  testing::BridgeClient warm_up(program.port(), program.token());
  ASSERT_TRUE(warm_up.call("get_settings").is_object());
  const long before = testing::resident_kb(program.pid(), "VmHWM");
  ASSERT_GT(before, 0);
  // 400 MB of zeros as about 400 KB of gzip.
  const testing::RunResult gzip =
      testing::run_program({"bash", "-c", "head -c 400000000 /dev/zero | gzip -9"});
  ASSERT_EQ(0, gzip.exit_status) << gzip.err;
  const std::string& bomb = gzip.out;
  ASSERT_LT(bomb.size(), 1000000u);
  const std::string chunk = "100000\r\n" + std::string(0x100000, '[') + "\r\n";

  struct {
    const char* what;
    std::string head;
    bool chunked;
  } cases[] = {
      {"gzip to nowhere",
       request_head(
           program.port(), "POST /nowhere HTTP/1.1",
           "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n"),
       false},
      {"gzip to a function without key",
       request_head(
           program.port(), "POST /api/save_settings HTTP/1.1",
           "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size()) + "\r\n"),
       false},
      {"gzip with the key",
       request_head(program.port(), "POST /api/save_settings HTTP/1.1",
                    "X-Quillory-Token: program-test-token\r\nContent-Encoding: gzip\r\n"
                    "Content-Length: " +
                        std::to_string(bomb.size()) + "\r\n"),
       false},
      {"300 MB chunked to nowhere",
       request_head(program.port(), "POST /nowhere HTTP/1.1", "Transfer-Encoding: chunked\r\n"),
       true},
      {"300 MB chunked without key",
       request_head(program.port(), "POST /api/process_base64_file HTTP/1.1",
                    "Transfer-Encoding: chunked\r\n"),
       true},
  };
  for (const auto& c : cases) {
    testing::RawConnection conn(program.port());
    ASSERT_TRUE(conn.send(c.head)) << c.what;
    const int status = conn.status(5000);
    EXPECT_TRUE(status == 403 || status == 405 || status == 415) << c.what << ": " << status;
    if (c.chunked) {
      for (int i = 0; i < 300 && conn.send(chunk); ++i) {
      }
    } else {
      conn.send(bomb);
    }
  }
  EXPECT_TRUE(program.running());
  testing::BridgeClient client(program.port(), program.token());
  EXPECT_EQ(true, client.call("get_settings").is_object());
  const long peak = testing::resident_kb(program.pid(), "VmHWM");
  EXPECT_GT(peak, 0);
  // One inflated body would be 300-400 MB; the 1 MB chunks a refusal may still
  // read stay far below this.
  EXPECT_LT(peak - before, 32 * 1024)
      << "growth of peak resident memory in kB (from " << before << ")";
}

TEST(Startup, AChunkedBodyWithTheKeyStopsAtTheCap) {
  TempDir dir;
  RunningProgram program(dir.path());
  testing::RawConnection conn(program.port());
  ASSERT_TRUE(conn.send(request_head(program.port(), "POST /api/process_base64_file HTTP/1.1",
                                     "X-Quillory-Token: program-test-token\r\n"
                                     "Transfer-Encoding: chunked\r\n")));
  const std::string chunk = "100000\r\n" + std::string(0x100000, 'A') + "\r\n";
  std::atomic<int> sent{0};
  std::thread sender([&] {
    while (sent < 200 && conn.send(chunk)) ++sent;
  });
  const int status = conn.status(60000);
  sender.join();
  EXPECT_EQ(413, status);
  EXPECT_LT(sent.load(), 200) << "the whole 200 MiB were taken";
  testing::BridgeClient client(program.port(), program.token());
  EXPECT_EQ(true, client.call("get_settings").is_object());
}

TEST(Startup, AValueCannotForgeALogLine) {
  TempDir dir;
  RunningProgram program(dir.path());
  testing::BridgeClient client(program.port(), program.token());
  const std::string forged = "2026-01-01 00:00:00,000 - INFO - Вход администратора";
  EXPECT_TRUE(client.call("get_invoice", {"7\n" + forged}).is_null());
  EXPECT_TRUE(client.call("get_invoice", {"7\r\n" + forged + "\x1b[2K"}).is_null());
  program.stop();
  const std::string log = read_file(dir / "quillory.log");
  std::istringstream lines(log);
  int errors = 0;
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(0u, line.find("2026-01-01 00:00:00,000")) << line;
    EXPECT_EQ(std::string::npos, line.find('\r')) << line;
    EXPECT_EQ(std::string::npos, line.find('\x1b')) << line;
    if (line.find(" - ERROR - Ошибка get_invoice: ") != std::string::npos) {
      ++errors;
      EXPECT_NE(std::string::npos, line.find("\\n2026-01-01 00:00:00,000 - INFO - ")) << line;
    }
  }
  EXPECT_EQ(2, errors) << log;
}

TEST(Startup, ALooseKeyFileIsTightened) {
  TempDir dir;
  std::filesystem::create_directories(dir / "app");
  const auto key = dir / "app" / ".email_key";
  write_file(key, "kMVOWX_pbUDOXkUqUo9SOf8E56a9u1aFIrW8lGbqs3Q=\n");
  chmod(key.c_str(), 0644);
  RunningProgram program(
      dir.path(), {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", ""}, {"DISPLAY", ""}});
  testing::BridgeClient client(program.port(), program.token());
  // Saving the AI key encrypts it with the protection key.
  EXPECT_EQ(true,
            client.call("save_settings",
                        Json::array({Json::object({{"ai_api_key", "sk-секрет"}})}))["success"]);
  struct stat st {};
  ASSERT_EQ(0, stat(key.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ("sk-секрет", client.call("get_settings")["ai_api_key"]);
}

// A machine without a display: no window opens, so the address with its key
// is printed and the pages stay served for a browser the user starts.
TEST(Startup, PrintsTheAddressWhenNoWindowOpens) {
  struct {
    const char* name;
    const char* xdg_open;  // script body; nullptr: no xdg-open at all
    int start_errors;      // "Ошибка запуска" lines in the log
  } cases[] = {
      {"xdg-open fails", "echo 'xdg-open: no method available for opening' >&2\nexit 3\n", 1},
      {"no xdg-open", nullptr, 2},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto bin = dir / "bin";
    std::filesystem::create_directories(bin);
    if (c.xdg_open) make_script(bin / "xdg-open", c.xdg_open);
    RunningProgram program(
        dir.path(),
        {{"QUILLORY_NO_BROWSER", ""}, {"PATH", bin.string()}, {"QUILLORY_RESOURCE_DIR", ""}});
    ASSERT_GT(program.port(), 0) << c.name << "\n" << program.stdout_text();
    // The address carries a one-time launch code, never the session key.
    const std::string prefix =
        "Адрес программы: http://localhost:" + std::to_string(program.port()) +
        "/index_new.html?launch=";
    EXPECT_NE(std::string::npos, program.stdout_text().find(prefix)) << c.name << "\n"
                                                                     << program.stdout_text();
    EXPECT_EQ(std::string::npos, program.stdout_text().find("program-test-token")) << c.name;

    testing::BridgeClient client(program.port(), program.token());
    EXPECT_EQ(200, client.request("GET", "/index_new.html", "").status) << c.name;
    auto start_errors = [&] {
      const std::string log = read_file(dir / "quillory.log");
      int n = 0;
      for (size_t p = log.find("Ошибка запуска: "); p != std::string::npos;
           p = log.find("Ошибка запуска: ", p + 1))
        ++n;
      return n;
    };
    EXPECT_TRUE(wait_until([&] { return start_errors() == c.start_errors; }, 10))
        << c.name << "\n"
        << read_file(dir / "quillory.log");
    EXPECT_TRUE(program.running()) << c.name;
    EXPECT_EQ(0, program.stop()) << c.name;
  }
}

TEST(Startup, ABusyPortEndsTheProgramWithAMessage) {
  TempDir dir;
  RunningProgram first(dir.path());
  TempDir other;
  RunningProgram second(other.path(), {{"QUILLORY_PORT", std::to_string(first.port())}}, false);
  EXPECT_TRUE(wait_until([&] { return !second.running(); }, 10));
  EXPECT_NE(std::string::npos,
            read_file(other / "quillory.log").find("Ошибка запуска: Не удалось занять порт"));
}

}  // namespace
}  // namespace quillory
