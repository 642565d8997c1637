/*
 * Runs parse_command_line over tables of argument lists and checks the action, data folder and
 * error text that come back. The environment value is passed in as a parameter, null included, so
 * these tests never have to change the real environment. Accepted input must leave the error
 * empty, while refused input must give the exact message. A last check ties the usage text to the
 * option names.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, ReadsTheOptions) {
  struct {
    std::vector<std::string> args;
    const char* env;
    Action action;
    const char* data_dir;
  } cases[] = {
      {{}, nullptr, Action::kRun, ""},
      {{}, "", Action::kRun, ""},
      {{}, "/srv/q", Action::kRun, "/srv/q"},
      {{"--data-dir", "/a b"}, nullptr, Action::kRun, "/a b"},
      {{"--data-dir=/a"}, nullptr, Action::kRun, "/a"},
      // The option wins over the variable, the last option over earlier ones.
      {{"--data-dir", "/a"}, "/env", Action::kRun, "/a"},
      {{"--data-dir", "/a", "--data-dir", "/b"}, nullptr, Action::kRun, "/b"},
      {{"--help"}, nullptr, Action::kHelp, ""},
      {{"-h"}, nullptr, Action::kHelp, ""},
      {{"--version"}, nullptr, Action::kVersion, ""},
      // Help and version answer at once, whatever follows them.
      {{"--version", "--bogus"}, nullptr, Action::kVersion, ""},
      {{"--help", "--data-dir"}, nullptr, Action::kHelp, ""},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Labels a failure with the arguments only: the three rows without arguments differ in env and
    // share an empty label.
    for (const auto& a : c.args) shown += a + " ";
    const CommandLine cl = parse_command_line(c.args, c.env);
    EXPECT_EQ(c.action, cl.action) << shown;
    // Help and version rows leave the folder unchecked, so their empty data_dir column promises
    // nothing about the result.
    if (c.action == Action::kRun) {
      EXPECT_EQ(c.data_dir, cl.data_dir.string()) << shown;
    }
    EXPECT_EQ("", cl.error) << shown;
  }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowNamingIt) {
  struct {
    std::vector<std::string> args;
    const char* error;
  } errors[] = {
      {{"--bogus"}, "неизвестный параметр «--bogus»"},
      {{"-v"}, "неизвестный параметр «-v»"},
      {{"file.db"}, "лишний аргумент «file.db»"},
      {{"--data-dir"}, "после --data-dir нужно указать каталог"},
      {{"--data-dir", ""}, "после --data-dir нужно указать каталог"},
      {{"--data-dir="}, "после --data-dir нужно указать каталог"},
      // A refusal before --help is still a refusal: nothing after it is read.
      {{"--bogus", "--help"}, "неизвестный параметр «--bogus»"},
  };
  for (const auto& c : errors) {
    const CommandLine cl = parse_command_line(c.args, nullptr);
    EXPECT_EQ(Action::kRefuse, cl.action) << c.error;
    // The whole message is compared, so --data-dir with nothing after it, with an empty value and
    // as "--data-dir=" must all give the same text.
    EXPECT_EQ(c.error, cl.error);
  }
}

TEST(CommandLine, UsageNamesEveryOption) {
  const std::string usage = usage_text();
  for (const char* option : {"--data-dir", "--help", "--version", "QUILLORY_DATA_DIR"})
    EXPECT_NE(std::string::npos, usage.find(option)) << option;
}

}  // namespace
}  // namespace quillory
