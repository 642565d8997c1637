// The contract text made from a template, and re-dating with the text.
#include "documents/contract_text.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "api/contract_generation.h"
#include "documents/contract_rows.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

// The expected text for a contract without a date, built independently of the code under test. It
// uses local time; tm_mon counts from 0 and so indexes the genitive month names directly, and
// tm_year counts from 1900: day 5, month 2, year 125 give "5 марта 2025 г.".
std::string today_in_words() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  static const char* months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                 "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
  return std::to_string(t.tm_mday) + " " + months[t.tm_mon] + " " +
         std::to_string(t.tm_year + 1900) + " г.";
}

TEST(FormatDateRussian, ReadsThreeFormsAndLeavesTheRestAlone) {
  // Year first with dashes, or day first with dots or dashes; day and month may have one digit,
  // and the output drops leading zeros. The year needs four digits, the day must exist in that
  // month (29 February only in a leap year), and extra characters around the date make it
  // unreadable.
  struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"2025-03-05", "5 марта 2025 г."},
      {"05.03.2025", "5 марта 2025 г."},
      {"5-3-2025", "5 марта 2025 г."},
      {"2025-01-28", "28 января 2025 г."},
      {"31.12.1999", "31 декабря 1999 г."},
      {"2024-02-29", "29 февраля 2024 г."},
      {"2025-11-1", "1 ноября 2025 г."},
      {"1.7.2025", "1 июля 2025 г."},
      // Unreadable or impossible: unchanged.
      {"2025-02-30", "2025-02-30"},
      {"2023-02-29", "2023-02-29"},
      {"2025/01/28", "2025/01/28"},
      {"28.01.25", "28.01.25"},
      {"2025-13-01", "2025-13-01"},
      {" 2025-01-28", " 2025-01-28"},
      {"2025-01-28 10:00", "2025-01-28 10:00"},
      {"2025-001-28", "2025-001-28"},
      {"завтра", "завтра"},
      {"0000-01-01", "0000-01-01"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, format_date_russian(c.input)) << c.input;
  // An empty date is not left alone like the unreadable ones: it stands for today.
  EXPECT_EQ(today_in_words(), format_date_russian(""));
}

TEST(TableCellText, KeepsAValueInItsCell) {
  // A bar gets a backslash so that it does not end the cell, and a line break becomes one space
  // because a row is one line of text. A CRLF counts as a single break and gives one space, not
  // two.
  struct {
    const char* value;
    const char* expected;
  } cases[] = {
      {"ООО «Ромашка»", "ООО «Ромашка»"},
      {"ООО «A | B»", "ООО «A \\| B»"},
      {"|a||b|", "\\|a\\|\\|b\\|"},
      {"г. Москва,\nул. Ленина, 1", "г. Москва, ул. Ленина, 1"},
      {"строка\r\nвторая\rтретья", "строка вторая третья"},
      {"C:\\путь\\", "C:\\путь\\"},  // a bare backslash stays as typed
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, table_cell_text(c.value)) << c.value;
}

TEST(AmountText, IntegerPlainFloatWithADecimalTextAsSent) {
  // The JSON type decides the form: the integer 150000 prints bare, the float 150000.0 keeps its
  // decimal, and a string passes through untouched. Large floats are written out in full, without
  // an exponent.
  struct {
    Json value;
    const char* expected;
  } cases[] = {
      {Json(150000), "150000"},
      {Json(150000.0), "150000.0"},
      {Json(0.1), "0.1"},
      {Json(1234.5), "1234.5"},
      {Json(-3), "-3"},
      {Json("150 000 руб."), "150 000 руб."},
      {Json(1e16), "10000000000000000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, amount_text(c.value)) << c.value.dump();
  // Null has no text form. FailuresStoreNothingAndAreLogged sends the same value through the
  // bridge and expects a failed reply.
  EXPECT_THROW(amount_text(Json(nullptr)), std::exception);
}

// Splits a text so that final empty lines can be compared as well. getline reports nothing after a
// closing newline, so that last empty line is added by hand: "a\nb\n" gives "a", "b" and "", while
// an empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  if (!text.empty() && text.back() == '\n') out.push_back("");
  return out;
}

// Tests make a template with create_template, a contract for company with generate, and read the
// stored text with description. SetUp fills only the counterparty; our own side stays empty until
// a test inserts settings.
class ContractText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The director has no position here, so the generated text has to supply the default one.
    company = testing::insert_company(*fx.db, {.name = "ООО «Ромашка»",
                                               .inn = "7701234567",
                                               .kpp = "770101001",
                                               .ogrn = "1027700000000",
                                               .legal_address = "г. Москва, ул. Ленина, 1",
                                               .bank_name = "ПАО Сбербанк",
                                               .bik = "044525225",
                                               .corr_account = "30101810400000000225",
                                               .settlement_account = "40702810900000000001",
                                               .director = "Иванов И. И."});
  }
  // Positional arguments as a JSON array: a single object or value in braces
  // would otherwise be taken for the whole argument list.
  Json call(const std::string& name, std::initializer_list<Json> args = {}) {
    Json list = Json::array();
    for (const Json& a : args) list.push_back(a);
    return fx.call(name, list);
  }
  // Kept out of SetUp because one test needs our requisites empty. The director's position is left
  // out on purpose, as it is for the counterparty.
  void our_settings() {
    testing::insert_settings(*fx.db, {.company_name = "ООО «Квиллори»",
                                      .company_inn = "7800000001",
                                      .company_kpp = "780001001",
                                      .company_address = "г. Санкт-Петербург",
                                      .company_director = "Петров П. П.",
                                      .bank_name = "АО Банк",
                                      .bank_bik = "044030001",
                                      .bank_corr_account = "30101810000000000001",
                                      .bank_settlement_account = "40702810000000000002",
                                      .contract_format = "Д-{YYYY}-{NNN}",
                                      .contract_city = "г. Санкт-Петербург"});
  }
  int64_t create_template(const Json& data) {
    const Json r = call("create_contract_template", {data});
    EXPECT_EQ(true, r["success"]) << r.dump();
    // A failed creation returns 0 instead of throwing on the absent id; the EXPECT above has
    // reported it by then.
    return r.value("id", int64_t(0));
  }
  Json generate(int64_t tpl, const Json& data) {
    return call("generate_contract_from_template", {tpl, company, data});
  }
  // Reads the text back through get_contract, so the tests see what was stored and not merely what
  // the generator replied.
  std::string description(const Json& result) {
    EXPECT_EQ(true, result["success"]) << result.dump();
    return call("get_contract", {result["id"]})["description"];
  }

  BridgeFixture fx;
  int64_t company = 0;
};

TEST_F(ContractText, GeneratedTextMatchesLineByLine) {
  our_settings();
  // Clauses and appendixes are given out of order, placeholders come in single and double braces,
  // the title has blanks around it, and two placeholders are unknown. The expected lines below
  // show what becomes of each.
  const int64_t tpl = create_template(
      {{"name", "Договор № {number} от {date}"},
       {"title", "  {{company_name}} и {our_company_name}  "},
       {"intro",
        "{our_company_name}, именуемое «Исполнитель», и {company_name} (ИНН {{company_inn}}) "
        "заключили договор:"},
       {"clauses",
        {{{"number", 5}, {"title", "Оплата"}, {"text", "Сумма {amount} руб. Факс {company_fax}."}},
         {{"number", 1}, {"title", "ПРЕДМЕТ"}, {"text", "Оказание услуг.\nСрок — {{date}}."}},
         {{"number", 2},
          {"title", ""},
          {"text", "{company_name} принимает услуги {requisites_x}."}}}},
       {"appendixes",
        {{{"name", "Приложение 2"}, {"title", ""}, {"content", "Смета"}, {"sort_order", 2}},
         {{"name", "Приложение 1"},
          {"title", "ПРИЛОЖЕНИЕ №1"},
          {"content", "Акт к {{number}}"},
          {"sort_order", 1}}}}});
  const Json r =
      generate(tpl, {{"number", "Д-2025-003"}, {"date", "2025-01-28"}, {"amount", 150000}});
  const std::string text = description(r);

  const std::string spaces(88, ' ');
  // Clauses come out by number as 1, 2, 5, and the requisites take the next one, 6. Clause 2 has
  // no title and so no heading line. Unknown placeholders stay as written, and the text
  // "{{date}}." ends in two dots because the date brings its own. The appendixes follow
  // sort_order, each after a line of dashes, and the one without a title gets a single heading.
  const std::vector<std::string> expected = {
      "### Договор № Д-2025-003 от 28 января 2025 г.",
      "",
      " г. Санкт-Петербург" + spaces + "28 января 2025 г. ",
      "",
      "**ООО «Ромашка» и ООО «Квиллори»**",
      "",
      "ООО «Квиллори», именуемое «Исполнитель», и ООО «Ромашка» (ИНН 7701234567) заключили "
      "договор:",
      "",
      "**1. ПРЕДМЕТ**",
      "",
      "Оказание услуг.",
      "Срок — 28 января 2025 г..",
      "",
      "ООО «Ромашка» принимает услуги {requisites_x}.",
      "",
      "**5. Оплата**",
      "",
      "Сумма 150000 руб. Факс {company_fax}.",
      "",
      "**6. АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН**",
      "",
      "| Исполнитель: | Заказчик: |",
      "|---|---|",
      "| ООО «Квиллори» | ООО «Ромашка» |",
      "| ИНН 7800000001, КПП 780001001 | ИНН 7701234567, КПП 770101001 |",
      "| Место нахождения: г. Санкт-Петербург | Место нахождения: г. Москва, ул. Ленина, 1 |",
      "| р/с № 40702810000000000002 | р/с № 40702810900000000001 |",
      "| в АО Банк | в ПАО Сбербанк |",
      "| к/с 30101810000000000001 | к/с 30101810400000000225 |",
      "| БИК 044030001 | БИК 044525225 |",
      "| | |",
      "| Генеральный директор | Генеральный директор |",
      "| Петров П. П. | Иванов И. И. |",
      "| | |",
      "| _____________________ / _______________ | _____________________ / _______________ |",
      "| м.п. | м.п. |",
      "",
      "",
      "",
      "---",
      "",
      "### Приложение 1",
      "",
      "### ПРИЛОЖЕНИЕ №1",
      "",
      "Акт к Д-2025-003",
      "",
      "---",
      "",
      "### Приложение 2",
      "",
      "Смета",
      "",
      "",
  };
  const auto got = lines_of(text);
  // The loop runs to the longer of the two lists and puts "<нет>" for a line that one side lacks,
  // so a missing or extra line is reported without reading past an end.
  for (size_t i = 0; i < std::max(got.size(), expected.size()); ++i)
    EXPECT_EQ(i < expected.size() ? expected[i] : "<нет>", i < got.size() ? got[i] : "<нет>")
        << "line " << i;

  const Json stored = call("get_contract", {r["id"]});
  EXPECT_EQ("2025-01-28", stored["date"]);  // raw, not in words
  // The subject keeps the template's name with its placeholders unfilled; only the text has them
  // replaced.
  EXPECT_EQ("Договор № {number} от {date}", stored["subject"]);
  // The amount was sent as an integer and is stored as a floating-point number, which matters when
  // the text is generated again.
  EXPECT_EQ(150000.0, stored["amount"]);
  EXPECT_EQ(tpl, stored["template_id"]);
  EXPECT_EQ(company, stored["company_id"]);
  EXPECT_EQ("active", stored["status"]);
}

// The placeholders a Russian contract needs besides the plain values: the
// amount in figures and words (with VAT when the contract states it) and
// the directors «в лице» in the genitive with their positions.
TEST_F(ContractText, AmountInWordsAndDirectorsInTheGenitive) {
  // Our director is a woman with a position, the counterparty's a man without one, so both
  // declensions and the default position are covered.
  testing::insert_settings(*fx.db, {.company_name = "ООО «Квиллори»",
                                    .company_director = "Иванова Анна Сергеевна",
                                    .company_director_position = "Директор"});
  const int64_t petrov = testing::insert_company(
      *fx.db, {.name = "ООО «Петров и К»", .director = "Петров Петр Петрович"});
  // The bars only part the pieces, so that one search can check all five placeholders at once.
  const int64_t tpl =
      create_template({{"name", "Договор № {number}"},
                       {"intro",
                        "в лице {company_director_genitive}|в лице {our_company_director_genitive}|"
                        "{amount}|{amount_text}|{{amount_text}}"}});
  // The VAT is part of the amount: amount * rate / (100 + rate). For 1100 at 10% that is 1100 * 10
  // / 110 = 100 roubles. A rate of 0 is a statement of its own, "НДС не облагается", while no rate
  // at all says nothing about VAT.
  struct {
    Json amount, vat_rate;
    const char* amount_plain;
    const char* amount_words;
  } cases[] = {
      {1250000.5, nullptr, "1250000.5",
       "1 250 000,50 руб. (Один миллион двести пятьдесят тысяч рублей 50 копеек)"},
      {1250000.5, 20, "1250000.5",
       "1 250 000,50 руб. (Один миллион двести пятьдесят тысяч рублей 50 копеек), в том числе "
       "НДС 20% — 208 333 рубля 42 копейки"},
      {120000, 0, "120000",
       "120 000,00 руб. (Сто двадцать тысяч рублей 00 копеек), НДС не облагается"},
      {1100, 10, "1100",
       "1 100,00 руб. (Одна тысяча сто рублей 00 копеек), в том числе НДС 10% — 100 рублей 00 "
       "копеек"},
  };
  for (const auto& c : cases) {
    Json data{{"number", "Д-7"}, {"date", "2025-01-28"}, {"amount", c.amount}};
    // The key is left out altogether when no rate is wanted, and the contract must then keep null
    // rather than 0.
    if (!c.vat_rate.is_null()) data["vat_rate"] = c.vat_rate;
    const Json r = call("generate_contract_from_template", {tpl, petrov, data});
    const std::string text = description(r);
    const std::string expected =
        std::string("в лице Генерального директора Петрова Петра Петровича|") +
        "в лице Директора Ивановой Анны Сергеевны|" + c.amount_plain + "|" + c.amount_words + "|" +
        c.amount_words + "\n";
    EXPECT_NE(std::string::npos, text.find(expected)) << data.dump() << "\n" << text;
    EXPECT_EQ(c.vat_rate.is_null() ? Json(nullptr) : Json(c.vat_rate.get<double>()),
              call("get_contract", {r["id"]})["vat_rate"]);
  }

  // Re-dating writes the amount with the VAT the contract keeps.
  const Json r = call("generate_contract_from_template",
                      {tpl, petrov, {{"number", "Д-8"}, {"amount", 1100}, {"vat_rate", 10}}});
  ASSERT_EQ(Json({{"success", true}}),
            call("update_contract_date_with_sync", {r["id"], "2025-03-05"}));
  EXPECT_NE(std::string::npos,
            call("get_contract", {r["id"]})["description"].get<std::string>().find(
                "в том числе НДС 10% — 100 рублей 00 копеек"));
}

// The requisites section stands once: where the template writes
// {requisites}, or after the last clause. Its columns carry the roles the
// template names and the directors' positions.
TEST_F(ContractText, RequisitesOnceWithTheTemplatesRolesAndPositions) {
  testing::insert_settings(*fx.db, {.company_name = "ООО «Квиллори»",
                                    .company_director = "Петров П. П.",
                                    .company_director_position = "Директор"});
  // Three places for the section: after the last clause with default roles, inside clause 2 where
  // the placeholder stands, and inside an appendix of a template without clauses. In the second
  // case the text to follow runs into the section's own heading, which proves that nothing stands
  // between the clause title and the section, not even a number.
  struct {
    Json tpl;
    const char* header;
    const char* before;  // text the section must follow
    const char* after;   // text that must follow the section ("" for none)
  } cases[] = {
      {{{"name", "Д"}, {"clauses", {{{"number", 1}, {"title", "Предмет"}, {"text", "Текст."}}}}},
       "| Исполнитель: | Заказчик: |",
       "Текст.",
       ""},
      {{{"name", "Д"},
        {"our_role", "Поставщик"},
        {"company_role", "Покупатель"},
        {"clauses",
         {{{"number", 1}, {"title", "Предмет"}, {"text", "Текст."}},
          {{"number", 2}, {"title", "Подписи"}, {"text", "{requisites}"}},
          {{"number", 3}, {"title", "Прочее"}, {"text", "Последний пункт."}}}}},
       "| Поставщик: | Покупатель: |",
       "**2. Подписи**\n\n**АДРЕСА",
       "**3. Прочее**"},
      {{{"name", "Д"},
        {"our_role", "Арендодатель"},
        {"company_role", "Арендатор"},
        {"appendixes", {{{"name", "Приложение № 1"}, {"content", "Акт.\n\n{{requisites}}"}}}}},
       "| Арендодатель: | Арендатор: |",
       "Акт.",
       ""},
  };
  for (const auto& c : cases) {
    const Json r = generate(create_template(c.tpl), {{"number", "Д-1"}});
    const std::string text = description(r);
    const size_t section = text.find("АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН");
    ASSERT_NE(std::string::npos, section) << text;
    // Searching again from just after the first hit shows that the section is not repeated; the
    // row of seals, its last line, is checked the same way.
    EXPECT_EQ(std::string::npos, text.find("АДРЕСА, РЕКВИЗИТЫ", section + 1)) << text;
    EXPECT_EQ(text.find("| м.п. | м.п. |"), text.rfind("| м.п. | м.п. |")) << text;
    EXPECT_NE(std::string::npos, text.find(c.header)) << text;
    // Our position comes from the settings, the other is the default, since the counterparty has
    // none.
    EXPECT_NE(std::string::npos, text.find("| Директор | Генеральный директор |")) << text;
    EXPECT_LT(text.find(c.before), section) << c.before << "\n" << text;
    if (*c.after) {
      EXPECT_GT(text.find(c.after), section) << text;
    }
    // Neither form of the placeholder may survive, so its bare name is searched for without
    // braces.
    EXPECT_EQ(std::string::npos, text.find("requisites")) << text;
  }
}

// The ready templates are offered while the database holds none of them,
// added once, and each makes a whole contract: the number in its title,
// every placeholder filled, one requisites section with its own roles.
TEST_F(ContractText, StarterTemplatesAreOfferedOnceAndMakeWholeContracts) {
  our_settings();
  const Json offer = call("get_starter_templates_offer");
  // The offer is a list of names; one of them is used below to create a template.
  ASSERT_EQ(3u, offer.size()) << offer.dump();
  EXPECT_EQ(Json({{"success", true}, {"added", 3}}), call("add_starter_templates"));
  EXPECT_EQ(Json::array(), call("get_starter_templates_offer"));
  EXPECT_EQ(Json({{"success", true}, {"added", 0}}), call("add_starter_templates"));

  // One kept (even renamed away) is enough to stop the offer.
  const Json templates = call("get_contract_templates");
  ASSERT_EQ(3u, templates.size());
  for (const Json& t : templates) {
    const std::string name = t["name"];
    // The name must begin with the number's placeholder for the generated title to begin with the
    // number.
    EXPECT_EQ(0u, name.find("Договор № {number}")) << name;
    const Json r = generate(t["id"], {{"number", "Д-2025-003"},
                                      {"date", "2025-01-28"},
                                      {"amount", 1250000.5},
                                      {"vat_rate", 20}});
    const std::string text = description(r);
    EXPECT_EQ(0u, text.find("### Договор № Д-2025-003")) << text;
    // All values these templates ask for are supplied by the data, the settings and the
    // counterparty, so no brace may be left in the text.
    EXPECT_EQ(std::string::npos, text.find('{')) << name << "\n" << text;
    // Only the surname is declined; initials stay as they are.
    EXPECT_NE(std::string::npos, text.find("в лице Генерального директора Петрова П. П."));
    EXPECT_NE(std::string::npos, text.find("в лице Генерального директора Иванова И. И."));
    EXPECT_NE(std::string::npos, text.find("1 250 000,50 руб. (Один миллион"));
    EXPECT_NE(std::string::npos, text.find("| " + t["our_role"].get<std::string>() + ": | " +
                                           t["company_role"].get<std::string>() + ": |"))
        << text;
    const size_t section = text.find("АДРЕСА, РЕКВИЗИТЫ");
    EXPECT_EQ(text.rfind("АДРЕСА, РЕКВИЗИТЫ"), section);
    // The search starts at the requisites, so the appendix has to come after them.
    EXPECT_NE(std::string::npos, text.find("### Приложение № 1", section)) << text;
  }
  for (const Json& t : templates) call("delete_contract_template", {t["id"]});
  EXPECT_EQ(3u, call("get_starter_templates_offer").size());
  // A single template bearing one of the offered names is enough to empty the whole offer, even
  // when it was made by hand.
  create_template({{"name", offer[1]}});
  EXPECT_EQ(Json::array(), call("get_starter_templates_offer"));
}

TEST_F(ContractText, BareTemplateUsesTheProposedNumberAndEmptyRequisites) {
  const int64_t tpl = create_template({{"name", ""}});
  // Asked for before generating, because the stored contract moves the proposal on.
  const std::string proposed = call("get_next_contract_number");
  const Json r = generate(tpl, Json::object());
  const std::string text = description(r);
  const Json stored = call("get_contract", {r["id"]});
  const std::string number = stored["number"];
  EXPECT_EQ(proposed, number);
  const auto lines = lines_of(text);
  ASSERT_GT(lines.size(), 12u);
  // Without a template name the title falls back to "Договор" and the number.
  EXPECT_EQ("### Договор " + number, lines[0]);
  // Neither a date nor a city is given, so today's date and "г. Москва" are used.
  EXPECT_EQ(" г. Москва" + std::string(88, ' ') + today_in_words() + " ", lines[2]);
  EXPECT_EQ("**1. АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН**", lines[4]);
  // Our side is empty but keeps its cells and labels, so both columns stay in step. The section is
  // number 1, as there are no clauses before it.
  EXPECT_EQ("|  | ООО «Ромашка» |", lines[8]);
  EXPECT_EQ("| ИНН , КПП  | ИНН 7701234567, КПП 770101001 |", lines[9]);
  EXPECT_EQ("| р/с №  | р/с № 40702810900000000001 |", lines[11]);
  EXPECT_EQ("", stored["subject"]);
  EXPECT_EQ(0.0, stored["amount"]);
  // The next proposal follows the stored one.
  EXPECT_NE(number, call("get_next_contract_number"));
}

TEST_F(ContractText, FailuresStoreNothingAndAreLogged) {
  const int64_t tpl = create_template({{"name", "Т"}});
  // Null in the error column means that only failure is required, not a certain wording. The
  // amounts fail for different reasons: null has no text form, and "сто" is text but not a number.
  struct {
    Json args;
    const char* error;
  } cases[] = {
      {{999, company, Json::object()}, "Шаблон 999 не найден"},
      {{tpl, 999, Json::object()}, "Контрагент 999 не найден"},
      {{tpl, company, {{"amount", nullptr}}}, nullptr},
      {{tpl, company, {{"amount", "сто"}}}, nullptr},
  };
  for (const auto& c : cases) {
    // The arguments are already a complete JSON array, so they go to the bridge directly and not
    // through the call helper.
    const Json r = fx.call("generate_contract_from_template", c.args);
    EXPECT_EQ(false, r["success"]) << c.args.dump();
    ASSERT_TRUE(r["error"].is_string()) << r.dump();
    if (c.error) {
      EXPECT_EQ(c.error, r["error"]);
    }
  }
  // None of the four attempts may leave a contract behind, not even those whose template and
  // counterparty exist.
  EXPECT_EQ(Json::array(), call("get_contracts_with_template"));
  EXPECT_NE(std::string::npos,
            read_file(fx.log_path)
                .find("ERROR - Ошибка generate_contract_from_template: Шаблон 999 не найден"));
}

TEST_F(ContractText, RedatingRegeneratesTemplateContractsOnly) {
  const int64_t tpl = create_template(
      {{"name", "Договор от {date}"}, {"clauses", {{{"number", 1}, {"text", "Сумма {amount}."}}}}});
  const Json r = generate(tpl, {{"number", "Д-1"}, {"date", "2025-01-28"}, {"amount", 150000}});
  const int64_t id = r["id"];
  EXPECT_NE(std::string::npos, description(r).find("Сумма 150000."));

  // Hand edits of the text go; the stored amount is a floating-point number.
  Json c = call("get_contract", {id});
  // The edit is stored first so that the re-dating has something to overwrite.
  c["description"] = "правка вручную";
  ASSERT_EQ(Json({{"success", true}}), call("update_contract", {c}));
  ASSERT_EQ(Json({{"success", true}}), call("update_contract_date_with_sync", {id, "05.03.2025"}));
  c = call("get_contract", {id});
  // The date is stored in the form it was sent, while the title shows it in words.
  EXPECT_EQ("05.03.2025", c["date"]);
  const std::string text = c["description"];
  EXPECT_EQ(0u, text.find("### Договор от 5 марта 2025 г.\n")) << text;
  // The first text said 150000 because the request carried an integer. This one takes the amount
  // from the database, where it is a float, and so shows 150000.0.
  EXPECT_NE(std::string::npos, text.find("Сумма 150000.0.")) << text;
  EXPECT_EQ(tpl, c["template_id"]);

  // This contract has no template, so there is nothing to generate its text from, and re-dating
  // must leave the text as the user wrote it.
  const int64_t plain =
      call("create_contract",
           {{{"company_id", company}, {"number", "Р-1"}, {"description", "мой текст"}}})["id"];
  ASSERT_EQ(Json({{"success", true}}),
            call("update_contract_date_with_sync", {plain, "2025-04-01"}));
  c = call("get_contract", {plain});
  EXPECT_EQ("2025-04-01", c["date"]);
  EXPECT_EQ("мой текст", c["description"]);

  // A template that is gone: only the date changes.
  ASSERT_EQ(Json({{"success", true}}), call("delete_contract_template", {tpl}));
  // The call still succeeds without the template, and the text keeps the previous date in its
  // title.
  ASSERT_EQ(Json({{"success", true}}), call("update_contract_date_with_sync", {id, "2026-01-01"}));
  EXPECT_EQ(text, call("get_contract", {id})["description"]);

  // As with the export, an unknown contract is answered with an error and not logged, whereas a
  // failed generation is.
  const std::string log_before = read_file(fx.log_path);
  EXPECT_EQ(Json({{"success", false}, {"error", "Договор не найден"}}),
            call("update_contract_date_with_sync", {9999, "2025-01-01"}));
  EXPECT_EQ(log_before, read_file(fx.log_path));
}

}  // namespace
}  // namespace quillory
