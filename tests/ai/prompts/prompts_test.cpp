#include "ai/prompts/prompts.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace quillory::ai {
namespace {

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

TEST(RequisitesPrompt, EightSpacesOfIndentationAndTheMembersInOrder) {
  const auto lines = lines_of(requisites_prompt());
  ASSERT_EQ(22u, lines.size());
  EXPECT_EQ("", lines[0]);
  EXPECT_EQ(
      "        Проанализируй предоставленный документ и извлеки реквизиты организации в JSON "
      "формате.",
      lines[1]);
  EXPECT_EQ("", lines[2]);
  EXPECT_EQ("        {", lines[4]);
  EXPECT_EQ("            \"company_name\": \"полное наименование организации\",", lines[5]);
  EXPECT_EQ("            \"settlement_account\": \"расчетный счет (20 цифр)\"", lines[17]);
  EXPECT_EQ("        }", lines[18]);
  EXPECT_EQ("", lines[19]);
  EXPECT_EQ("        Если какие-то данные отсутствуют - оставляй пустые строки.", lines[20]);
  EXPECT_EQ("        ", lines[21]);  // the final line holds only the indentation
  EXPECT_EQ(requisites_prompt() + "\n\nТекст документа:\nИНН 7707083893",
            requisites_text_prompt("ИНН 7707083893"));
}

TEST(ContractPrompt, InstructionThenTheTextCutAt250000CodePoints) {
  const std::string prompt = contract_prompt("Договор № 1");
  EXPECT_EQ(0u, prompt.rfind("\n    Ты - эксперт по анализу юридических документов.", 0));
  const std::string tail = "    Текст договора для анализа:\n    Договор № 1\n    ";
  EXPECT_EQ(tail, prompt.substr(prompt.size() - tail.size()));
  // trailing spaces of the instruction's lines are part of it
  EXPECT_NE(std::string::npos, prompt.find("его может не быть. \n"));
  EXPECT_NE(std::string::npos,
            prompt.find("- **Заказчик/Покупатель** - это компания-контрагент   \n"));

  const size_t instruction = contract_prompt("").size();
  const std::string long_text = repeat("ж", 300000);  // two bytes a letter
  EXPECT_EQ(instruction + 250000 * 2, contract_prompt(long_text).size());
  EXPECT_EQ(instruction + 2, contract_prompt("я").size());
}

TEST(ContractRefusal, ImagesAndTextsUnder50CodePoints) {
  EXPECT_TRUE(contract_text_refused("text", repeat("ж", 49)));
  EXPECT_FALSE(contract_text_refused("text", repeat("ж", 50)));
  EXPECT_TRUE(contract_text_refused("text", ""));
  EXPECT_TRUE(contract_text_refused("image", repeat("x", 1000)));
}

TEST(BraceSpan, FirstOpeningToLastClosing) {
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
