// Properties of the program's exposed functions as the groups register
// them: the pages call nothing that is not registered, and the README lists
// exactly what is.
#include "api/exposed.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <stdexcept>

#include "bridge/registry.h"
#include "shell/log.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::read_file;
using testing::TempDir;

// The registry of the program, filled by the one list of groups.
class ExposedFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    log_init("/dev/null");
    db = std::make_unique<Database>((dir / "quillory.db").string());
    register_exposed_functions(registry, *db);
  }

  TempDir dir;
  std::unique_ptr<Database> db;
  Registry registry;
};

// The names of program functions a page script calls: the quoted names in
// the first argument of call(...) and run(...), a choice between two names
// included (run(v.id ? 'update_x' : 'create_x', data)).
std::set<std::string> names_called_by(const std::string& script) {
  static const std::regex kCall(R"(\b(?:call|run)\(([^,)]*))");
  static const std::regex kName(R"(['"]([A-Za-z_][A-Za-z0-9_]*)['"])");
  std::set<std::string> names;
  for (std::sregex_iterator c(script.begin(), script.end(), kCall), end; c != end; ++c) {
    const std::string first = (*c)[1];
    for (std::sregex_iterator n(first.begin(), first.end(), kName); n != end; ++n)
      names.insert((*n)[1]);
  }
  return names;
}

TEST_F(ExposedFunctions, EveryNameThePagesCallIsRegistered) {
  const std::filesystem::path scripts = std::filesystem::path(QUILLORY_SOURCE_DIR) / "html" / "js";
  size_t files = 0, calls = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(scripts)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".js") continue;
    ++files;
    for (const std::string& name : names_called_by(read_file(entry.path()))) {
      ++calls;
      EXPECT_NE(nullptr, registry.find(name))
          << entry.path().lexically_relative(scripts).string() << " calls " << name;
    }
  }
  // The scan itself must see the pages, and read the forms they use.
  EXPECT_GT(files, 0u);
  EXPECT_GT(calls, 0u);
  const std::set<std::string> sample = names_called_by(
      "await run(v.id ? 'update_email_task' : 'create_email_task', data);"
      " call(\"get_settings\"); run('get_companies'); x.run(); function call(name, ...args) {}");
  EXPECT_EQ((std::set<std::string>{"create_email_task", "get_companies", "get_settings",
                                   "update_email_task"}),
            sample);
}

// The function list of the README: the names in its «Открытые функции»
// section, one `name(arguments)` a line.
std::set<std::string> readme_function_names() {
  const std::string readme = read_file(std::filesystem::path(QUILLORY_SOURCE_DIR) / "README.md");
  const auto start = readme.find("\n## Открытые функции\n");
  if (start == std::string::npos) return {};
  const auto stop = readme.find("\n## ", start + 1);
  const std::string section = readme.substr(start, stop - start);
  static const std::regex kEntry(R"(\n\* `([A-Za-z_][A-Za-z0-9_]*)\()");
  std::set<std::string> names;
  for (std::sregex_iterator m(section.begin(), section.end(), kEntry), end; m != end; ++m)
    names.insert((*m)[1]);
  return names;
}

TEST_F(ExposedFunctions, TheReadmeListsEveryRegisteredFunctionAndNoOther) {
  const std::set<std::string> listed = readme_function_names();
  ASSERT_FALSE(listed.empty()) << "README.md has no section «Открытые функции»";
  std::set<std::string> registered;
  for (const ExposedFunction& fn : registry.functions()) {
    registered.insert(fn.name);
    EXPECT_EQ(1u, listed.count(fn.name)) << fn.name << " is missing from README.md";
  }
  for (const std::string& name : listed)
    EXPECT_EQ(1u, registered.count(name)) << name << " is listed in README.md but not registered";
}

TEST_F(ExposedFunctions, RegisteringTheGroupsTwiceThrows) {
  EXPECT_THROW(register_exposed_functions(registry, *db), std::logic_error);
}

}  // namespace
}  // namespace quillory
