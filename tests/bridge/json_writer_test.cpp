// Long lists are written straight to text by JsonWriter; the pages must get
// exactly the bytes json_text() gives for the same values, awkward values
// included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/json_text.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;

// Texts with something to escape, replace or keep as it is.
const std::string kAwkwardTexts[] = {
    "",
    "ООО «Ромашка»",
    "кавычки \" и \\ обратная черта / дробь",
    "управляющие \b\f\n\r\t \x01 \x1f и \x7f",
    std::string("нулевой\0байт", 19),
    "четыре байта: 😀 𝄞",
    "\xff",                          // never valid
    "обрыв \xd0",                    // a sequence cut at the end
    "обрыв \xe2\x82 в середине",     // cut in the middle
    "лишнее \xc0\xaf продолжение",   // overlong form
    "суррогат \xed\xa0\x80",         // UTF-16 surrogate
    "за пределом \xf4\x90\x80\x80",  // above U+10FFFF
    "\x80\x80 одни продолжения",
    "смесь a\xff"
    "b\xc3\xa9\xe2\x82\xac\xf0\x9f\x98",
    "\xc3\xa9\xc3",
};

// Each text gets a writer of its own, so no comma or open bracket of an earlier value can reach
// the result. The text stands alone as a whole JSON document, and take() hands over what was
// written.
std::string writer_text(const std::string& s) {
  JsonWriter w;
  w.value(s);
  return w.take();
}

// The expected side is json_text() itself, so this holds the two ways of writing equal but does
// not say which replacement is right for a broken sequence. A change made to both in the same way
// passes here.
TEST(JsonWriter, TextsGiveTheBytesOfJsonText) {
  for (const auto& s : kAwkwardTexts) EXPECT_EQ(json_text(Json(s)), writer_text(s)) << s;
  // Every single byte, and every byte after a lead byte of each length.
  for (int b = 0; b < 256; ++b) {
    // The count-and-character constructor gives a one-byte string even for b = 0, where a plain C
    // string would come out empty.
    const std::string one(1, char(b));
    EXPECT_EQ(json_text(Json(one)), writer_text(one)) << b;
    // The first three leads lack just one byte, so a b from 0x80 to 0xbf completes the character.
    // After e0, ed and f4 UTF-8 allows only part of that range as the second byte, and the
    // sequence stays unfinished whatever b is.
    for (const char* lead : {"\xd0", "\xe2\x82", "\xf0\x9f\x98", "\xe0", "\xed", "\xf4"}) {
      // The closing x shows where writing resumes after a broken sequence. With d0 and b = 0x90
      // the text is one whole letter and x; with d0 and b = 0x41 the sequence breaks off at a
      // plain A. For b = 0 the zero byte is appended too.
      const std::string s = std::string(lead) + char(b) + "x";
      EXPECT_EQ(json_text(Json(s)), writer_text(s)) << lead << " " << b;
    }
  }
}

// The texts are compared, not the numbers: 20 and 20.0 are equal as values but would fail here if
// the two sides wrote them differently. NaN and the infinities are included because JSON has no
// number for them.
TEST(JsonWriter, NumbersGiveTheBytesOfJsonText) {
  const double reals[] = {0.0,
                          -0.0,
                          20.0,
                          22.0,
                          1500.5,
                          0.1,
                          1.0 / 3,
                          2500.83,
                          1e15,
                          1e16,
                          1e17,
                          1e21,
                          1e-4,
                          1e-5,
                          -1.5e-7,
                          1e300,
                          5e-324,
                          123456789.125,
                          std::numeric_limits<double>::max(),
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (double d : reals) {
    JsonWriter w;
    w.value(d);
    EXPECT_EQ(json_text(Json(d)), w.take()) << d;
  }
  // The lowest value, -9223372036854775808, has no positive counterpart in int64_t, so code that
  // negates a number before writing its digits would overflow on it.
  const int64_t integers[] = {
      0, -1, 7, 10000, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()};
  for (int64_t n : integers) {
    JsonWriter w;
    w.value(n);
    EXPECT_EQ(json_text(Json(n)), w.take()) << n;
  }
}

TEST(JsonWriter, NestingAndCommasGiveTheBytesOfJsonText) {
  JsonWriter w;
  w.begin_object();
  w.key("пусто");
  w.begin_array();
  w.end_array();
  w.key("список");
  w.begin_array();
  w.value(true);
  w.value(false);
  w.null();
  // An empty optional has to read the same as null(), hence two nullptr in a row in the expected
  // list. The filled one after it is written as the bare number.
  w.value(std::optional<int64_t>());
  w.value(std::optional<double>(20.0));
  // An empty object directly before a filled one: the comma belongs between them and not inside
  // the first, so closing a level must bring back the comma state of the list around it.
  w.begin_object();
  w.end_object();
  w.begin_object();
  w.key("a\"b");
  w.value("в");
  w.end_object();
  w.end_array();
  w.key("последний");
  w.value(int64_t(1));
  w.end_object();
  // The order of keys counts, since bytes are compared. Sorted, "последний" would come first, so
  // this holds only while Json keeps keys in the order they were added.
  const Json expected = {
      {"пусто", Json::array()},
      {"список", {true, false, nullptr, nullptr, 20.0, Json::object(), {{"a\"b", "в"}}}},
      {"последний", 1}};
  EXPECT_EQ(json_text(expected), w.take());
}

// Records with awkward values in every kind of field.
std::vector<Company> awkward_companies() {
  std::vector<Company> out;
  int64_t id = 1;
  for (const auto& s : kAwkwardTexts) {
    Company c;
    c.id = id++;
    c.name = s;
    c.inn = "7701234567";
    // With the address part behind it, a sequence cut at the end of s now breaks in the middle of
    // the text, against the @.
    c.email = s + "@пример.рф";
    c.created_at = s;
    out.push_back(c);
  }
  out.push_back(Company{});  // every optional null
  return out;
}

std::vector<Product> awkward_products() {
  std::vector<Product> out;
  const double prices[] = {0.0, 20.0, 1500.5, 0.1, 1e16, -3.25, 123456789012.75};
  // Starts ten below the maximum to get numbers of full length. The seven prices use max - 10 to
  // max - 4, so id++ does not overflow; more than ten prices would need a lower start.
  int64_t id = std::numeric_limits<int64_t>::max() - 10;
  for (double p : prices) {
    Product pr;
    pr.id = id++;
    // out.size() is the index of the product being built, 0 to 6 here, so the names run from the
    // empty text to "\xff". The remainder keeps the index in range if prices outgrow the texts.
    pr.name = kAwkwardTexts[out.size() % std::size(kAwkwardTexts)];
    pr.price = p;
    // Dividing by 7 gives long fractions, such as 2.857142857142857 for 20, where a difference in
    // rounding or digit count would show.
    pr.vat_rate = p / 7;
    pr.is_according_to_contract = out.size() % 2 == 0;
    out.push_back(pr);
  }
  out.push_back(Product{});
  return out;
}

std::vector<Contact> awkward_contacts() {
  std::vector<Contact> out;
  for (const auto& s : kAwkwardTexts) {
    Contact c;
    c.name = s;
    c.company_id = int64_t(out.size());
    out.push_back(c);
  }
  out.push_back(Contact{});
  return out;
}

// One side builds Json objects and then turns them into text, the other writes from the records
// directly. Names, order and nulls of the fields must therefore agree in both; a field added to
// only one of them fails here.
TEST(JsonWriter, RecordListsGiveTheBytesOfTheirJsonForms) {
  const auto companies = awkward_companies();
  EXPECT_EQ(json_text(to_dict_list(companies)), records_json_text(companies));
  const auto products = awkward_products();
  EXPECT_EQ(json_text(to_dict_list(products)), records_json_text(products));
  const auto contacts = awkward_contacts();
  EXPECT_EQ(json_text(to_dict_list(contacts)), records_json_text(contacts));
  EXPECT_EQ("[]", records_json_text(std::vector<Company>{}));
}

// The lists through the real server, from rows with awkward values in the
// file: the bytes on the wire are the JSON form of the records read back.
TEST(JsonWriter, ListAnswersOnTheWireAreTheJsonFormOfTheRows) {
  BridgeFixture fx;
  for (const auto& s : kAwkwardTexts) {
    Company c;
    c.name = s;
    c.director = s;
    const int64_t id = fx.db->companies().create(c);
    Product p;
    p.name = s;
    p.price = 1500.5;
    p.vat_rate = 20.0;
    fx.db->products().create(p);
    Contact k;
    k.name = s;
    k.company_id = id;
    fx.db->contacts().create(k);
  }
  // This row goes in by SQL because it needs a null price and rate. The expected text comes from
  // the same row read through list(), so the test does not fix what a null is read as.
  testing::exec_sql(*fx.db,
                    "INSERT INTO products (name, price, vat_rate) VALUES ('пусто', NULL, NULL)");
  // Each company was given exactly one contact, so whichever company is listed first, the answer
  // by company has one row to compare.
  const auto company_id = fx.db->companies().list().front().id.value();
  struct {
    const char* function;
    Json args;
    std::string expected;
  } cases[] = {
      {"get_companies", Json::array(), json_text(to_dict_list(fx.db->companies().list()))},
      {"get_products", Json::array(), json_text(to_dict_list(fx.db->products().list()))},
      {"get_contacts", Json::array(), json_text(to_dict_list(fx.db->contacts().list()))},
      {"get_contacts_by_company", Json::array({company_id}),
       json_text(to_dict_list(fx.db->contacts().by_company(company_id)))},
  };
  for (const auto& c : cases) {
    const auto reply = fx.client->request("POST", std::string("/api/") + c.function, c.args.dump());
    EXPECT_EQ(200, reply.status) << c.function;
    // The body is compared unparsed, so even a difference in spacing or key order fails.
    EXPECT_EQ(c.expected, reply.body) << c.function;
  }
}

}  // namespace
}  // namespace quillory
