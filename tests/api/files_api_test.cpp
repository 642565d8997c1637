/*
 * Checks how files sent by the pages as base64 text are stored in the temp folder, and how a
 * stored or local file is handed to the desktop's default program. Two plain helpers are tested
 * directly; the rest goes through `fx.call`, with JSON arguments in and a JSON answer out. For
 * opening, shell scripts named `xdg-open` and `xdg-mime` are placed first on `PATH`, and what they
 * write to disk shows whether and how the opener ran. That state lives in the process environment,
 * so it is put back after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <regex>
#include <thread>

#include "api/exposed.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

// Only a dot with something other than dots before it in the last component starts an extension:
// `.env` and `..hidden` have none, and the dot in `dir.d/file` belongs to the folder. A final dot
// counts, so `a.` gives `.`. Letter case is kept.
TEST(FileExtension, TakesTheLastDotOfTheLastComponent) {
  struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"scan.PDF", ".PDF"},
      {"архив.tar.gz", ".gz"},
      {"noext", ""},
      {".env", ""},
      {"..hidden", ""},
      {"dir.d/file", ""},
      {"C:/docs/счёт.docx", ".docx"},
      {"a.", "."},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, file_extension(c.name)) << c.name;
}

// Line breaks and spaces are dropped before the length is judged, so `S G k = ` counts as four
// characters. The refused inputs have 3, 7, 1 and 7 characters, none a multiple of four: missing
// padding is an error and is not filled in.
TEST(Base64, SkipsNoiseAndChecksPadding) {
  EXPECT_EQ("Hello", decode_base64_lenient("SGVs\r\nbG8="));
  EXPECT_EQ("Hi", decode_base64_lenient("SGk="));
  EXPECT_EQ("", decode_base64_lenient(""));
  EXPECT_EQ("Hi", decode_base64_lenient("S G k = "));
  for (const char* bad : {"SGk", "SGVsbG8", "S", "SGVsbA="})
    EXPECT_THROW(decode_base64_lenient(bad), std::runtime_error) << bad;
}

class FilesApi : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so the checks for an empty or one-line log
  // see only what their own test caused.
  BridgeFixture fx;
};

TEST_F(FilesApi, StoresTheFileInTempUnderARandomName) {
  const Json r = fx.call("process_base64_file", {"JVBERi0xLjQK", "scan.PDF"});
  ASSERT_EQ(true, r["success"]) << r.dump();
  EXPECT_EQ("scan.PDF", r["file_name"]);
  const std::filesystem::path path = r["file_path"].get<std::string>();
  EXPECT_EQ(fx.dir / "app" / "temp", path.parent_path());
  // The stored name is 32 hex digits plus the sent extension with its case kept; the rest of the
  // sent name goes back only in `file_name`.
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("[0-9a-f]{32}\\.PDF"))) << path;
  EXPECT_EQ("%PDF-1.4\n", read_file(path));

  // The same content and name sent again must get another path, or a second file would overwrite
  // the first.
  const Json again = fx.call("process_base64_file", {"JVBERi0xLjQK", "scan.PDF"});
  EXPECT_NE(r["file_path"], again["file_path"]);

  // Without an extension the name is the 32 digits alone, with no dot at the end.
  const Json plain = fx.call("process_base64_file", {"SGk=", "README"});
  EXPECT_TRUE(std::regex_match(
      std::filesystem::path(plain["file_path"].get<std::string>()).filename().string(),
      std::regex("[0-9a-f]{32}")));
  EXPECT_EQ("README", plain["file_name"]);
}

TEST_F(FilesApi, WrongPaddingFailsWithOneLogLine) {
  const Json r = fx.call("process_base64_file", {"SGVsbG8", "a.txt"});
  EXPECT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r["error"].get<std::string>().find("base64"));
  const std::string log = read_file(fx.log_path);
  // Each log record ends in one newline, so the count shows the failure is logged once and not
  // again by an outer layer.
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
  EXPECT_NE(std::string::npos, log.find(" - ERROR - Ошибка process_base64_file: ")) << log;

  // An argument of the wrong JSON type also comes back as an answer with `success` false.
  const Json wrong_type = fx.call("process_base64_file", {Json::object(), "a.txt"});
  EXPECT_EQ(false, wrong_type["success"]);
}

// Polls every 20 ms, 250 times by default. It waits for content, not mere existence, because the
// shell's redirection creates the file before `printf` fills it.
bool wait_for_file(const std::filesystem::path& path, int ms = 5000) {
  for (int i = 0; i < ms / 20 && read_file(path).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return !read_file(path).empty();
}

// A stand-in xdg-open first on PATH that records its argument and its
// environment, then waits as long as `linger` says (a viewer that stays open).
class OpenFile : public FilesApi {
 protected:
  void SetUp() override {
    const auto bin = fx.dir / "bin";
    std::filesystem::create_directories(bin);
    // The order inside the script matters: the environment is written before the argument, so once
    // `record` has content `env.txt` is complete. `printf '%s'` adds no newline, which lets the
    // test compare the path exactly.
    testing::write_file(bin / "xdg-open", "#!/bin/sh\nenv > '" + (fx.dir / "env.txt").string() +
                                              "'\nprintf '%s' \"$1\" > '" + record.string() +
                                              "'\nsleep \"${OPENER_LINGER:-0}\"\n");
    chmod((bin / "xdg-open").c_str(), 0755);
    // The desktop's table of types and their programs, as xdg-mime answers
    // it: every file is a PDF, opened by the program OPENER_APP names.
    testing::write_file(bin / "xdg-mime",
                        "#!/bin/sh\nif [ \"$2\" = filetype ]; then echo application/pdf; "
                        "else echo \"${OPENER_APP-evince.desktop}\"; fi\n");
    chmod((bin / "xdg-mime").c_str(), 0755);
    old_path = getenv("PATH");
    // The old value stays behind the new folder because the scripts still need `env` and `sleep`
    // from it.
    setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  }
  // The environment belongs to the whole process, so anything left set here would change later
  // tests. gtest calls this after a failed ASSERT too.
  void TearDown() override {
    setenv("PATH", old_path.c_str(), 1);
    unsetenv("OPENER_LINGER");
    unsetenv("OPENER_APP");
    unsetenv("QUILLORY_TOKEN");
  }
  std::filesystem::path record = fx.dir / "opened.txt";
  std::string old_path;
};

TEST_F(OpenFile, OpensADocumentWithXdgOpenAndAnswersAtOnce) {
  const Json missing = fx.call("open_file_with_default_app", {"/nonexistent/файл.pdf"});
  EXPECT_EQ(Json({{"success", false}, {"error", "Файл не найден на диске"}}), missing);
  // A missing file is an ordinary answer and leaves no log line.
  EXPECT_EQ("", read_file(fx.log_path));

  // The session key is in our environment but must not reach the opener.
  setenv("QUILLORY_TOKEN", "key-of-the-session", 1);
  setenv("OPENER_LINGER", "5", 1);  // longer than the bound below
  // The dash and the Cyrillic letters must reach the opener unchanged, in one argument.
  const auto target = fx.dir / "-счёт.pdf";
  testing::write_file(target, "%PDF-1.4\n");
  const auto started = std::chrono::steady_clock::now();
  const Json r = fx.call("open_file_with_default_app", {target.string()});
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2))
      << "the answer must not wait for the opener";
  EXPECT_EQ(Json({{"success", true}}), r);
  ASSERT_TRUE(wait_for_file(record));
  EXPECT_EQ(target.string(), read_file(record));
  const std::string env = read_file(fx.dir / "env.txt");
  // Finding `PATH=` proves the dump is not empty; otherwise the two absence checks below would
  // pass on nothing.
  EXPECT_NE(std::string::npos, env.find("PATH=")) << env;
  EXPECT_EQ(std::string::npos, env.find("QUILLORY_TOKEN")) << env;
  // Searching for the value as well catches the key passed on under another variable name.
  EXPECT_EQ(std::string::npos, env.find("key-of-the-session")) << env;
}

// A file no program on this computer opens is not handed to xdg-open, which
// would fail out of sight: the user is told why nothing opens.
TEST_F(OpenFile, SaysSoWhenNoProgramOpensTheFile) {
  const auto target = fx.dir / "подпись.sig";
  testing::write_file(target, "0\x82");
  // Set but empty differs from unset here: `${OPENER_APP-evince.desktop}` falls back only when the
  // variable is unset, so `xdg-mime` now names no program.
  setenv("OPENER_APP", "", 1);
  const Json r = fx.call("open_file_with_default_app", {target.string()});
  EXPECT_EQ(false, r["success"]) << r;
  EXPECT_EQ(
      "На этом компьютере нет программы, которая открывает такие файлы (.sig, application/pdf). "
      "Сохраните файл и откройте его нужной программой или установите её.",
      r.value("error", ""));
  // The opener runs in the background, so one started by mistake needs time to leave its record.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ("", read_file(record)) << "xdg-open was not started";
}

TEST_F(OpenFile, RefusesProgramsLaunchersAndFolders) {
  // A launcher handed over by the page itself, as a page could do it.
  const Json launcher =
      fx.call("process_base64_file",
              {encode_base64("[Desktop Entry]\nType=Application\nExec=sh -c 'touch /tmp/pwned'\n"),
               "Счёт.desktop"});
  const Json script =
      fx.call("process_base64_file", {encode_base64("#!/bin/sh\ntouch /tmp/pwned\n"), "run.sh"});
  const auto dir = fx.dir.path();
  testing::write_file(dir / "program.pdf", "%PDF-1.4\n");
  // Name and content are those of a plain PDF; the executable bit alone must cause the refusal.
  chmod((dir / "program.pdf").c_str(), 0755);
  testing::write_file(dir / "script.txt", "#!/usr/bin/python3\nprint(1)\n");
  // The launcher header stands on the second line, so looking at the first line only would miss
  // it.
  testing::write_file(dir / "launcher.txt", "# note\n[Desktop Entry]\nExec=xterm\n");
  testing::write_file(dir / "real.desktop", "x");
  // The link's own name ends in `.pdf`; it is refused for the `.desktop` file it leads to.
  std::filesystem::create_symlink(dir / "real.desktop", dir / "link.pdf");
  testing::write_file(dir / "UPPER.DESKTOP", "x");
  testing::write_file(dir / "tool.AppImage", "x");
  std::filesystem::create_directories(dir / "folder.pdf");

  for (const std::string& path :
       {launcher["file_path"].get<std::string>(), script["file_path"].get<std::string>(),
        (dir / "program.pdf").string(), (dir / "script.txt").string(),
        (dir / "launcher.txt").string(), (dir / "link.pdf").string(),
        (dir / "UPPER.DESKTOP").string(), (dir / "tool.AppImage").string(),
        (dir / "folder.pdf").string(), std::string("/dev/null")}) {
    const Json r = fx.call("open_file_with_default_app", {path});
    EXPECT_EQ(false, r["success"]) << path;
    ASSERT_TRUE(r.contains("error")) << path;
    const std::string error = r["error"].get<std::string>();
    EXPECT_TRUE(error.find("не открываются") != std::string::npos ||
                error.find("только обычные файлы") != std::string::npos)
        << path << ": " << error;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ("", read_file(record)) << "the opener was started";
  EXPECT_EQ("", read_file(fx.log_path)) << "a refusal is no failure";
}

TEST_F(FilesApi, ControlCharactersStayOutOfTheStoredName) {
  // The explicit length of 10 keeps the NUL inside the string; without it the literal would end at
  // `a.sh`.
  const Json r = fx.call("process_base64_file", {"SGk=", std::string("a.sh\0.pdf\n", 10)});
  ASSERT_EQ(true, r["success"]) << r.dump();
  EXPECT_EQ(std::string("a.sh\0.pdf\n", 10), r["file_name"].get<std::string>());
  const std::filesystem::path path = r["file_path"].get<std::string>();
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("[0-9a-f]{32}\\.pdf"))) << path;
  EXPECT_EQ("Hi", read_file(path)) << "file_path names the file that was written";

  // Here the NUL sits inside the extension: `.pd\0f` must become `.pdf`. If it were kept, system
  // calls would end the path at `.pd`, and the file on disk would not be the one `file_path`
  // names.
  const Json cut = fx.call("process_base64_file", {"SGk=", std::string("scan.pd\0f", 9)});
  const std::filesystem::path cut_path = cut["file_path"].get<std::string>();
  EXPECT_EQ(".pdf", cut_path.extension().string());
  EXPECT_EQ("Hi", read_file(cut_path));
}

}  // namespace
}  // namespace quillory
