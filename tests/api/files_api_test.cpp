#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "util/encoding.h"
#include "api/exposed.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

TEST(FileExtension, TakesTheLastDotOfTheLastComponent) {
  struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"scan.PDF", ".PDF"},         {"архив.tar.gz", ".gz"}, {"noext", ""},
      {".env", ""},                 {"..hidden", ""},        {"dir.d/file", ""},
      {"C:/docs/счёт.docx", ".docx"}, {"a.", "."},           {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, file_extension(c.name)) << c.name;
}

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
  BridgeFixture fx;
};

TEST_F(FilesApi, StoresTheFileInTempUnderARandomName) {
  const Json r = fx.call("process_base64_file", {"JVBERi0xLjQK", "scan.PDF"});
  ASSERT_EQ(true, r["success"]) << r.dump();
  EXPECT_EQ("scan.PDF", r["file_name"]);
  const std::filesystem::path path = r["file_path"].get<std::string>();
  EXPECT_EQ(fx.dir / "app" / "temp", path.parent_path());
  EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("[0-9a-f]{32}\\.PDF")))
      << path;
  EXPECT_EQ("%PDF-1.4\n", read_file(path));

  const Json again = fx.call("process_base64_file", {"JVBERi0xLjQK", "scan.PDF"});
  EXPECT_NE(r["file_path"], again["file_path"]);

  const Json plain = fx.call("process_base64_file", {"SGk=", "README"});
  EXPECT_TRUE(std::regex_match(std::filesystem::path(plain["file_path"].get<std::string>())
                                   .filename()
                                   .string(),
                               std::regex("[0-9a-f]{32}")));
  EXPECT_EQ("README", plain["file_name"]);
}

TEST_F(FilesApi, WrongPaddingFailsWithOneLogLine) {
  const Json r = fx.call("process_base64_file", {"SGVsbG8", "a.txt"});
  EXPECT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r["error"].get<std::string>().find("base64"));
  const std::string log = read_file(fx.log_path);
  EXPECT_EQ(1, std::count(log.begin(), log.end(), '\n')) << log;
  EXPECT_NE(std::string::npos, log.find(" - ERROR - Ошибка process_base64_file: ")) << log;

  const Json wrong_type = fx.call("process_base64_file", {Json::object(), "a.txt"});
  EXPECT_EQ(false, wrong_type["success"]);
}

TEST_F(FilesApi, OpensAnExistingFileWithXdgOpen) {
  const Json missing = fx.call("open_file_with_default_app", {"/nonexistent/файл.pdf"});
  EXPECT_EQ(Json({{"success", false}, {"error", "Файл не найден на диске"}}), missing);
  EXPECT_EQ("", read_file(fx.log_path));

  // A stand-in xdg-open that records what it was asked to open.
  const auto bin = fx.dir / "bin";
  std::filesystem::create_directories(bin);
  const auto record = fx.dir / "opened.txt";
  testing::write_file(bin / "xdg-open",
                      "#!/bin/sh\nprintf '%s' \"$1\" > '" + record.string() + "'\n");
  chmod((bin / "xdg-open").c_str(), 0755);
  const std::string old_path = getenv("PATH");
  setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  const auto target = fx.dir / "-счёт.pdf";
  testing::write_file(target, "x");
  const Json r = fx.call("open_file_with_default_app", {target.string()});
  setenv("PATH", old_path.c_str(), 1);
  EXPECT_EQ(Json({{"success", true}}), r);
  EXPECT_EQ(target.string(), read_file(record));
}

}  // namespace
}  // namespace quillory
