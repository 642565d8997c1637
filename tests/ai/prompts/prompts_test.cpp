/*
 * Reads the prompts back as a model would get them and checks their wording, layout and limits.
 * For the prompts that demand JSON, demanded_shape cuts out the embedded sample with brace_span
 * and parses it, so the tests can check member names and value types, while expect_indented checks
 * the whitespace around it. The contract tests measure sizes in bytes to show that the limits
 * count code points. demanded_shape relies on brace_span, so a fault there also shows up in the
 * requisites and invoice tests.
 */
#include "ai/prompts/prompts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "models/json.h"

namespace quillory::ai {
namespace {

// Keeps empty lines, and the piece after the last line break is pushed even when empty: "\na\n  "
// gives "", "a" and "  ". expect_indented needs both ends to check a prompt's first and last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(text.substr(start, nl - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The JSON sample a prompt shows the model, read back from the prompt.
Json demanded_shape(const std::string& prompt) {
  const auto span = brace_span(prompt);
  // No braces gives null and malformed JSON gives a discarded value instead of an exception.
  // Neither is an object, so the callers' is_object() assertion catches both.
  if (!span) return Json();
  return Json::parse(span->begin(), span->end(), nullptr, /*allow_exceptions=*/false);
}

// Every line but the first (empty) starts with `indent` spaces or is empty,
// and the last holds only the indentation.
void expect_indented(const std::string& prompt, size_t indent) {
  const auto lines = lines_of(prompt);
  // A fatal assertion leaves only this helper, and the calling test goes on.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("", lines.front());
  EXPECT_EQ(std::string(indent, ' '), lines.back());
  for (const auto& line : lines) {
    if (!line.empty()) {
      EXPECT_EQ(std::string(indent, ' '), line.substr(0, indent)) << line;
    }
  }
}

TEST(RequisitesPrompt, DemandsTheCardsMembersAsTextEightSpacesIn) {
  const Json shape = demanded_shape(requisites_prompt());
  ASSERT_TRUE(shape.is_object()) << requisites_prompt();
  // The members the companies page takes from the answer.
  for (const char* key :
       {"company_name", "inn", "kpp", "ogrn", "address", "phone", "email", "director", "accountant",
        "bank_name", "bik", "corr_account", "settlement_account"}) {
    // Must come before the lookup: shape is const, and operator[] on a const Json may not be given
    // a missing key.
    ASSERT_TRUE(shape.contains(key)) << key;
    EXPECT_TRUE(shape[key].is_string()) << key;
  }
  expect_indented(requisites_prompt(), 8);
  // The text variant is the same prompt, closing indentation included, followed by a blank line, a
  // heading and the document unchanged.
  EXPECT_EQ(requisites_prompt() + "\n\nТекст документа:\nИНН 7707083893",
            requisites_text_prompt("ИНН 7707083893"));
}

TEST(InvoicePrompt, DemandsTheInvoiceShapeTwelveSpacesIn) {
  for (const bool attached : {false, true}) {
    const std::string prompt = invoice_prompt(attached);
    const Json shape = demanded_shape(prompt);
    ASSERT_TRUE(shape.is_object()) << prompt;
    // The members the invoices page takes from the answer, numbers as
    // numbers.
    for (const char* key : {"organization_name", "inn", "kpp", "ogrn", "address", "phone",
                            "bank_name", "bik", "checking_account", "corr_account"})
      EXPECT_TRUE(shape["requisites"][key].is_string()) << key;
    for (const char* key : {"invoice_number", "invoice_date"})
      EXPECT_TRUE(shape[key].is_string()) << key;
    ASSERT_TRUE(shape["items"].is_array());
    // One sample item is expected, and the check guards the [0] below.
    ASSERT_EQ(1u, shape["items"].size());
    const Json& item = shape["items"][0];
    for (const char* key : {"name", "unit"}) EXPECT_TRUE(item[key].is_string()) << key;
    // A quoted sample such as "0" would fail here.
    for (const char* key : {"quantity", "price", "amount", "vat_rate"})
      EXPECT_TRUE(item[key].is_number()) << key;
    for (const char* key : {"total_amount", "total_vat", "total_with_vat"})
      EXPECT_TRUE(shape[key].is_number()) << key;
    EXPECT_TRUE(shape["has_vat"].is_boolean());
    expect_indented(prompt, 12);
  }
  // GigaChat gets the file attached, the others an image: the wording says
  // which, and nothing else differs.
  const auto image = lines_of(invoice_prompt(false));
  const auto file = lines_of(invoice_prompt(true));
  ASSERT_EQ(image.size(), file.size());
  EXPECT_NE(std::string::npos, image[1].find("изображение"));
  EXPECT_NE(std::string::npos, file[1].find("приложенный файл"));
  for (size_t i = 2; i < image.size(); ++i) EXPECT_EQ(image[i], file[i]) << "line " << i;
}

TEST(ContractPrompt, InstructionThenTheTextCutAt250000CodePoints) {
  const std::string prompt = contract_prompt("Договор № 1");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(0u, prompt.rfind("\n    Ты - эксперт по анализу юридических документов.", 0));
  const std::string tail = "    Текст договора для анализа:\n    Договор № 1\n    ";
  EXPECT_EQ(tail, prompt.substr(prompt.size() - tail.size()));
  // trailing spaces of the instruction's lines are part of it
  EXPECT_NE(std::string::npos, prompt.find("его может не быть. \n"));
  EXPECT_NE(std::string::npos,
            prompt.find("- **Заказчик/Покупатель** - это компания-контрагент   \n"));

  // The size with an empty text is the baseline, leaving only the document's own bytes in the
  // differences below.
  const size_t instruction = contract_prompt("").size();
  const std::string long_text = repeat("ж", 300000);  // two bytes a letter
  // 300000 letters are 600000 bytes, and the cut leaves 250000 letters, or 500000 bytes. A limit
  // counted in bytes would leave half of that.
  EXPECT_EQ(instruction + 250000 * 2, contract_prompt(long_text).size());
  EXPECT_EQ(instruction + 2, contract_prompt("я").size());
}

TEST(ContractRefusal, ImagesAndTextsUnder50CodePoints) {
  // 49 letters are 98 bytes, so a limit of 50 counted in bytes would wrongly accept this text.
  EXPECT_TRUE(contract_text_refused("text", repeat("ж", 49)));
  EXPECT_FALSE(contract_text_refused("text", repeat("ж", 50)));
  EXPECT_TRUE(contract_text_refused("text", ""));
  // Long enough to pass as text, so the refusal comes from the type alone.
  EXPECT_TRUE(contract_text_refused("image", repeat("x", 1000)));
}

TEST(BraceSpan, FirstOpeningToLastClosing) {
  // The span is cut without checking that it is JSON: the third case returns prose along with the
  // object. In the last case the only closing brace stands before the opening one, which leaves no
  // span.
  struct {
    const char* answer;
    const char* span;  // nullptr: none
  } cases[] = {
      {"```json\n{\"a\": 1}\n```", "{\"a\": 1}"},
      {"Вот ответ: {\"a\": {\"b\": 2}} — готово", "{\"a\": {\"b\": 2}}"},
      {"prose {with brace} then {\"a\": 1}", "{with brace} then {\"a\": 1}"},
      {"no json", nullptr},
      {"} before {", nullptr},
  };
  for (const auto& c : cases) {
    const auto span = brace_span(c.answer);
    if (c.span) {
      ASSERT_TRUE(span) << c.answer;
      EXPECT_EQ(c.span, *span) << c.answer;
    } else {
      EXPECT_FALSE(span) << c.answer;
    }
  }
}

}  // namespace
}  // namespace quillory::ai
