// Parsing JSON from outside within its bounds.
#include "models/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillory {
namespace {

// Depth counts the brackets, innermost empty array included: nested(3) is "[[[]]]".
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The keys are numbered so that none repeats: object_of(2) gives {"k0":0,"k1":1}.
std::string object_of(size_t members) {
  std::string text = "{";
  for (size_t i = 0; i < members; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

TEST(OutsideJson, BoundsAndRefusals) {
  JsonLimits small;
  small.max_depth = 3;
  small.max_members = 4;
  // Containers count as values, keys do not. Eleven numbers and their array make 12 and pass; a
  // twelfth number makes 13 and is refused. The array of two four-member objects comes to 1 + 2 +
  // 8 = 11.
  small.max_values = 12;
  struct {
    std::string text;
    const char* refusal;  // "" when the text is taken
    bool syntax;
  } cases[] = {
      {"[1,\"a\",{\"x\":null}]", "", false},
      {nested(3), "", false},
      {nested(4), "Слишком глубокая вложенность JSON (больше 3 уровней)", false},
      {object_of(4), "", false},
      {object_of(5), "В объекте JSON больше 4 полей", false},
      // members are counted per object, values over the whole text
      {"[" + object_of(4) + "," + object_of(4) + "]", "", false},
      {"[1,2,3,4,5,6,7,8,9,10,11]", "", false},
      {"[1,2,3,4,5,6,7,8,9,10,11,12]", "В JSON больше 12 значений", false},
      {"[1,", "Некорректный JSON", true},
      {"{\"a\":1} x", "Некорректный JSON", true},
      {"", "Некорректный JSON", true},
  };
  for (const auto& c : cases) {
    const ParsedJson parsed = parse_outside_json(c.text, small);
    EXPECT_EQ(c.refusal, parsed.refusal) << c.text;
    EXPECT_EQ(c.syntax, parsed.syntax) << c.text;
    // A refused text must leave a discarded value, so no partly read result can be taken for data.
    if (parsed.ok())
      EXPECT_EQ(Json::parse(c.text), parsed.value) << c.text;
    else
      EXPECT_TRUE(parsed.value.is_discarded()) << c.text;
  }
}

// The keys are not in alphabetical order, so an object type that sorts them would give a, m, z and
// fail.
TEST(OutsideJson, KeepsTheOrderOfMembers) {
  const ParsedJson parsed = parse_outside_json(R"({"z":1,"a":2,"m":3})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(R"({"z":1,"a":2,"m":3})", parsed.value.dump());
}

}  // namespace
}  // namespace quillory
