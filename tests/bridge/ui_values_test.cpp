#include <gtest/gtest.h>

#include "bridge/ui_values.h"

namespace quillory {
namespace {

TEST(UiValues, RealNumbers) {
  struct {
    Json value;
    double expected;
  } cases[] = {{Json(20), 20.0}, {Json(12.5), 12.5}, {Json("20"), 20.0}, {Json(" 7.25 "), 7.25},
               {Json("1e3"), 1000.0}, {Json(true), 1.0}, {Json("-3"), -3.0}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, to_real(c.value)) << c.value.dump();

  const Json errors[] = {Json(nullptr), Json(""), Json("12,50"), Json("abc"), Json("nan"),
                         Json("inf"), Json("0x10"), Json::array(), Json::object()};
  for (const auto& e : errors) {
    try {
      to_real(e);
      ADD_FAILURE() << "converted: " << e.dump();
    } catch (const ConversionError& err) {
      EXPECT_EQ(0u, std::string(err.what()).find("Не удалось преобразовать в число")) << err.what();
    }
  }
}

TEST(UiValues, Integers) {
  struct {
    Json value;
    int64_t expected;
  } cases[] = {{Json(7), 7}, {Json("7"), 7}, {Json(" -3 "), -3}, {Json(7.9), 7}, {Json(-7.9), -7},
               {Json(false), 0}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, to_integer(c.value)) << c.value.dump();
  const Json errors[] = {Json(nullptr), Json(""), Json("1.1"), Json("7a"), Json("-"),
                         Json("99999999999999999999"), Json::object()};
  for (const auto& e : errors) EXPECT_THROW(to_integer(e), ConversionError) << e.dump();
}

TEST(UiValues, FlagsAndTexts) {
  EXPECT_TRUE(to_flag(Json(true)));
  EXPECT_TRUE(to_flag(Json(2)));
  EXPECT_TRUE(to_flag(Json("нет")));  // any non-empty text counts as set
  EXPECT_FALSE(to_flag(Json(0)));
  EXPECT_FALSE(to_flag(Json("")));
  EXPECT_FALSE(to_flag(Json(nullptr)));
  EXPECT_FALSE(to_flag(Json::array()));

  EXPECT_EQ("ООО", to_text(Json("ООО")).value());
  EXPECT_EQ("5", to_text(Json(5)).value());
  EXPECT_FALSE(to_text(Json(nullptr)).has_value());
  EXPECT_THROW(to_text(Json::object()), ConversionError);
}

TEST(UiValues, FieldsOfADataObject) {
  const Json data = {{"price", "12.5"}, {"name", nullptr}, {"flag", 1}};
  EXPECT_EQ(12.5, real_field(data, "price", 0));
  EXPECT_EQ(22.0, real_field(data, "vat_rate", 22));
  EXPECT_TRUE(flag_field(data, "flag", false));
  EXPECT_FALSE(text_field(data, "name", "").has_value());
  EXPECT_EQ("", plain_text_field(data, "name"));
  EXPECT_EQ("x", plain_text_field(data, "other", "x"));
  try {
    required_text_field(data, "name");
    ADD_FAILURE();
  } catch (const ConversionError& e) {
    EXPECT_STREQ("Не заполнено обязательное поле «name»", e.what());
  }
  EXPECT_THROW(real_field(Json("не объект"), "price", 0), ConversionError);
}

}  // namespace
}  // namespace quillory
