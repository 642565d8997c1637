// The built program as a user starts it: its own process, working directory
// and environment.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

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
  // Stands in for the browser: notes its arguments, keeps the "window"
  // open for a moment, then the user closes it.
  make_script(bin / "chromium", "for a in \"$@\"; do echo \"$a\"; done > '" + args.string() +
                                    "'\nsleep 4\n");
  RunningProgram program(dir.path(),
                         {{"QUILLORY_NO_BROWSER", ""}, {"PATH", bin.string() + ":/usr/bin:/bin"}},
                         false);
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(args); }, 10));
  ASSERT_TRUE(wait_until([&] { return read_file(args).find("--no-default") != std::string::npos; }, 5));
  const std::string a = read_file(args);
  EXPECT_NE(std::string::npos, a.find("--app=http://localhost:")) << a;
  EXPECT_NE(std::string::npos, a.find("/index_new.html?token=program-test-token")) << a;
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
  EXPECT_NE(std::string::npos, read_file(opened).find("/index_new.html?token=program-test-token"));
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
    RunningProgram program(dir.path(), {{"QUILLORY_NO_BROWSER", ""},
                                        {"PATH", bin.string()},
                                        {"QUILLORY_RESOURCE_DIR", ""}});
    ASSERT_GT(program.port(), 0) << c.name << "\n" << program.stdout_text();
    EXPECT_NE(std::string::npos,
              program.stdout_text().find("Адрес программы: http://localhost:" +
                                         std::to_string(program.port()) +
                                         "/index_new.html?token=program-test-token\n"))
        << c.name << "\n" << program.stdout_text();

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
        << c.name << "\n" << read_file(dir / "quillory.log");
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
  EXPECT_NE(std::string::npos, read_file(other / "quillory.log").find("Ошибка запуска: Не удалось занять порт"));
}

}  // namespace
}  // namespace quillory
