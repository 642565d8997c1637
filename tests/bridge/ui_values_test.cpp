/*
 * Checks how JSON values sent by a page become numbers, flags, texts and whole records, and which
 * of them are refused with ConversionError. The tests climb in layers: single values first, then
 * lookups of one key with a default, then record_from_page, which fills a record from an object.
 * Absent, null and malformed are kept apart throughout, because each has its own outcome and it
 * can differ from field to field. The tests share no state and can run in any order.
 */
#include "bridge/ui_values.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(UiValues, RealNumbers) {
  struct {
    Json value;
    double expected;
  } cases[] = {{Json(20), 20.0},       {Json(12.5), 12.5},    {Json("20"), 20.0},
               {Json(" 7.25 "), 7.25}, {Json("1e3"), 1000.0}, {Json(true), 1.0},
               {Json("-3"), -3.0}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, to_real(c.value)) << c.value.dump();

  // "nan", "inf" and "0x10" are forms that strtod accepts, so a conversion resting on it alone
  // would let them through. The decimal comma must be refused whole, not read as 12.
  const Json errors[] = {Json(nullptr), Json(""),     Json("12,50"), Json("abc"),   Json("nan"),
                         Json("inf"),   Json("0x10"), Json::array(), Json::object()};
  for (const auto& e : errors) {
    try {
      to_real(e);
      ADD_FAILURE() << "converted: " << e.dump();
    } catch (const ConversionError& err) {
      // Position 0 means the message has to begin with this text; what follows it is left free.
      EXPECT_EQ(0u, std::string(err.what()).find("Не удалось преобразовать в число")) << err.what();
    }
  }
}

// A real number is cut toward zero, so -7.9 gives -7 where rounding down would give -8. A text is
// stricter: it must be a whole number, apart from spaces around it, and "1.1" is refused.
TEST(UiValues, Integers) {
  struct {
    Json value;
    int64_t expected;
  } cases[] = {{Json(7), 7},   {Json("7"), 7},   {Json(" -3 "), -3},
               {Json(7.9), 7}, {Json(-7.9), -7}, {Json(false), 0}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, to_integer(c.value)) << c.value.dump();
  // Twenty nines exceed the int64_t maximum of 9223372036854775807; the text must be refused, not
  // wrapped or clipped to the limit.
  const Json errors[] = {Json(nullptr), Json(""),  Json("1.1"),
                         Json("7a"),    Json("-"), Json("99999999999999999999"),
                         Json::object()};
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
  // Null is a valid answer for a text and means no value, while to_real and to_integer throw on
  // it.
  EXPECT_FALSE(to_text(Json(nullptr)).has_value());
  EXPECT_THROW(to_text(Json::object()), ConversionError);
}

TEST(UiValues, FieldsOfADataObject) {
  const Json data = {{"price", "12.5"}, {"name", nullptr}, {"flag", 1}};
  EXPECT_EQ(12.5, real_field(data, "price", 0));
  EXPECT_EQ(22.0, real_field(data, "vat_rate", 22));
  EXPECT_TRUE(flag_field(data, "flag", false));
  // The key is present, so its null wins over the default "" and the result is empty.
  // plain_text_field on the same key turns that null into "", and required_text_field throws.
  EXPECT_FALSE(text_field(data, "name", "").has_value());
  EXPECT_EQ("", plain_text_field(data, "name"));
  EXPECT_EQ("x", plain_text_field(data, "other", "x"));
  try {
    required_text_field(data, "name");
    ADD_FAILURE();
  } catch (const ConversionError& e) {
    EXPECT_STREQ("Не заполнено обязательное поле «name»", e.what());
  }
  // Data that is not an object is an error, even though a default is at hand for a missing key.
  EXPECT_THROW(real_field(Json("не объект"), "price", 0), ConversionError);
}

// Records from a page's object along their field tables: absent keys take
// the defaults, present keys are taken as sent (null included), unknown keys
// and the keys the database fills are ignored.
TEST(UiValues, RecordsFromAPage) {
  const Product empty = record_from_page<Product>(Json::object());
  EXPECT_EQ(22.0, empty.vat_rate) << "a product saved without a rate gets 22";
  EXPECT_EQ("none", empty.periodicity_type);
  EXPECT_FALSE(empty.is_according_to_contract);

  const Product p = record_from_page<Product>({{"id", 5},
                                               {"name", "Услуга"},
                                               {"unit", nullptr},
                                               {"price", "12.5"},
                                               {"vat_rate", "0"},
                                               {"is_according_to_contract", "да"},
                                               {"created_at", "2020-01-01"},
                                               {"unknown", 1}});
  // The page sent both values, yet they stay empty, so a page cannot choose an id or a creation
  // time this way.
  EXPECT_FALSE(p.id.has_value());
  EXPECT_FALSE(p.created_at.has_value());
  EXPECT_EQ("Услуга", p.name);
  EXPECT_EQ("", p.unit);
  EXPECT_EQ(12.5, p.price);
  // A rate sent as "0" stays 0 and is not mistaken for a missing one, which would give 22.
  EXPECT_EQ(0.0, p.vat_rate);
  EXPECT_TRUE(p.is_according_to_contract);

  const Contract c = record_from_page<Contract>(
      {{"number", "Д-1"}, {"subject", nullptr}, {"template_id", nullptr}, {"company_id", "7"}});
  // Null is kept for the subject, which is optional, but becomes 0 for template_id just below.
  EXPECT_FALSE(c.subject.has_value());
  // The fallback differs from the expected default on purpose: with value_or("") an empty optional
  // would pass as well. The status and amount checks work the same way.
  EXPECT_EQ("", c.date.value_or("?"));
  EXPECT_EQ("active", c.status.value_or("?"));
  EXPECT_EQ(0.0, c.amount.value_or(-1));
  EXPECT_EQ(0, c.template_id);
  EXPECT_EQ(7, c.company_id);

  const InvoiceItem item = record_from_page<InvoiceItem>(
      {{"product_name", "Товар"}, {"product_id", nullptr}, {"invoice_id", 3}});
  // The default rate of an invoice item is 20, unlike the 22 of a product.
  EXPECT_EQ(20.0, item.vat_rate);
  EXPECT_FALSE(item.product_id.has_value());
  EXPECT_FALSE(item.invoice_id.has_value()) << "the parent id is the store's";

  const Settings s = record_from_page<Settings>({{"ai_auto_suggest", 0}});
  EXPECT_FALSE(s.ai_auto_suggest);
  EXPECT_EQ(kLocalLmStudioAddress, s.ai_endpoint_lmstudio);
  EXPECT_EQ("Д-{YYYY}-{NNN}", s.contract_format);
}

// Each case names a record type, data with a bad value and a part of the message that must appear.
// An amount of null is refused although a subject of null is accepted, so null is judged field by
// field.
TEST(UiValues, RecordsFromAPageRefuseBadValues) {
  struct {
    const char* record;
    Json data;
    const char* message;
  } cases[] = {
      {"company", {{"name", nullptr}}, "Не заполнено обязательное поле «name»"},
      {"contract", {{"number", nullptr}}, "Не заполнено обязательное поле «number»"},
      {"contract", {{"number", "1"}, {"amount", nullptr}}, "Не удалось преобразовать в число"},
      {"contract", {{"number", "1"}, {"amount", "abc"}}, "«abc»"},
      {"product", {{"price", ""}}, "Не удалось преобразовать в число"},
      {"product", {{"price", "12,50"}}, "«12,50»"},
      {"contact", {{"company_id", "1.5"}}, "Не удалось преобразовать в целое число"},
      {"item", {{"product_name", "x"}, {"quantity", nullptr}}, "пустое значение"},
      {"item", {{"product_name", nullptr}}, "«product_name»"},
      {"clause", {{"number", "1.1"}}, "«1.1»"},
      {"template", {{"name", nullptr}}, "«name»"},
      {"company", Json::array(), "Ожидался объект"},
  };
  for (const auto& c : cases) {
    const std::string record = c.record;
    try {
      // The record type is a template argument, fixed at compile time, so the name in the table is
      // matched by hand. A conversion that throws leaves the chain at once; if none throws, or a
      // name matches no line, ADD_FAILURE is reached. A new record type needs its own line here.
      if (record == "company") record_from_page<Company>(c.data);
      if (record == "contract") record_from_page<Contract>(c.data);
      if (record == "product") record_from_page<Product>(c.data);
      if (record == "contact") record_from_page<Contact>(c.data);
      if (record == "item") record_from_page<InvoiceItem>(c.data);
      if (record == "clause") record_from_page<ContractTemplateClause>(c.data);
      if (record == "template") record_from_page<ContractTemplate>(c.data);
      ADD_FAILURE() << record << " " << c.data.dump();
    } catch (const ConversionError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message))
          << record << " " << c.data.dump() << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace quillory
