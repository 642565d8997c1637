// Writing a contract's text from its template.
#include "documents/contract_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "documents/number_words.h"
#include "documents/russian_format.h"
#include "documents/russian_names.h"
#include "util/text.h"

namespace quillory {
namespace {

// localtime_r fills the caller's own struct, so concurrent callers share no static buffer as they
// would with localtime. The fields keep the C conventions: tm_year counts from 1900 and tm_mon
// from 0, which both callers correct before printing.
std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Reads a run of min..max decimal digits at `pos`; advances `pos`.
bool read_number(std::string_view s, size_t& pos, size_t min_digits, size_t max_digits, int& out) {
  // The scan stops at max_digits even when more digits follow. A surplus digit is left at `pos`,
  // where the caller's test for a separator or for the end of the text rejects it.
  size_t end = pos;
  while (end < s.size() && end - pos < max_digits && s[end] >= '0' && s[end] <= '9') ++end;
  // With too few digits, neither `pos` nor `out` is touched.
  if (end - pos < min_digits) return false;
  std::from_chars(s.data() + pos, s.data() + end, out);
  pos = end;
  return true;
}

// Three readings, tried in order: YYYY-MM-DD, DD.MM.YYYY, DD-MM-YYYY. The
// whole text must match and the date must exist.
bool read_date(std::string_view s, int& y, int& m, int& d) {
  // Each step relies on the one before: `p < s.size()` must hold before `s[p++]` is read, and the
  // last test on `p` refuses trailing text. For "2025-01-28", `p` moves through 4, 5, 7, 8 and 10.
  // A failed attempt may leave y, m and d partly filled, which does no harm because a later
  // successful one sets all three.
  auto year_first = [&](char sep) {
    size_t p = 0;
    return read_number(s, p, 4, 4, y) && p < s.size() && s[p++] == sep &&
           read_number(s, p, 1, 2, m) && p < s.size() && s[p++] == sep &&
           read_number(s, p, 1, 2, d) && p == s.size() && date_exists(y, m, d);
  };
  auto day_first = [&](char sep) {
    size_t p = 0;
    return read_number(s, p, 1, 2, d) && p < s.size() && s[p++] == sep &&
           read_number(s, p, 1, 2, m) && p < s.size() && s[p++] == sep &&
           read_number(s, p, 4, 4, y) && p == s.size() && date_exists(y, m, d);
  };
  // No text fits two readings: year_first needs four digits before its separator, day_first takes
  // at most two. "2025-01-28" tried as day first reads 20 and then meets "2" where "-" is due.
  return year_first('-') || day_first('.') || day_first('-');
}

}  // namespace

std::string table_cell_text(std::string_view value) {
  std::string out;
  // The four spare bytes cover a few escaped bars; a value with more of them only makes the string
  // grow.
  out.reserve(value.size() + 4);
  for (size_t i = 0; i < value.size(); ++i) {
    const char ch = value[i];
    if (ch == '|') {
      out += "\\|";
    } else if (ch == '\r' || ch == '\n') {
      // A line break would end the table row; one blank stands for it.
      if (ch == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      // "\r\n" counts as one break because the "\n" was skipped above, so "a\r\nb" gives "a b",
      // while "a\n\nb" gets two blanks.
      out += ' ';
    } else {
      out += ch;
    }
  }
  return out;
}

std::string today_iso() {
  const std::tm now = local_now();
  // The widths in the format are minimums. Even three ints of 11 characters each, two dashes and
  // the terminating zero come to 36 bytes, so the result is never cut.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  return buf;
}

std::string format_date_russian(const std::string& date_str) {
  if (date_str.empty()) {
    const std::tm now = local_now();
    return date_in_words_ru(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  }
  int y = 0, m = 0, d = 0;
  // read_date may have set some of the three numbers before failing, so they are used only after
  // it succeeds.
  if (!read_date(date_str, y, m, d)) return date_str;
  return date_in_words_ru(y, m, d);
}

std::string amount_in_words_text(double amount, std::optional<double> vat_rate) {
  // The rounded parts serve the VAT sum below, which therefore starts from whole kopecks.
  // placeholder_table makes the same test before calling, so this exception does not reach
  // contract assembly.
  const auto rounded = round_to_kopecks(amount);
  if (!rounded) throw std::invalid_argument("Сумма договора не может быть записана прописью");
  std::string out = fmt_money(amount) + " руб. (" + amount_in_words_ru(amount) + ")";
  if (!vat_rate) return out;
  // A missing rate and a zero rate differ: the first adds nothing about VAT, the second states
  // that none is charged. A negative rate is treated like zero, which also keeps the divisor below
  // above 100.
  if (*vat_rate <= 0) return out + ", НДС не облагается";
  // VAT inside the amount: amount × rate / (100 + rate), in whole kopecks
  // of the amount as printed.
  const double kopecks = (double(rounded->roubles) * 100 + rounded->kopecks);
  // For 1 250 000,50 at 20% this is 125000050 × 20 / 120 = 20833341.67, rounded to 20833342
  // kopecks, that is 208333 roubles and 42 kopecks. The operands carry no sign, since a negative
  // amount is marked only in `rounded->negative`, so the cast to unsigned is valid.
  const auto vat_kopecks =
      static_cast<uint64_t>(std::llround(kopecks * *vat_rate / (100 + *vat_rate)));
  const uint64_t vat_roubles = vat_kopecks / 100, vat_rest = vat_kopecks % 100;
  std::string rate = fmt_decimal(*vat_rate);
  // A whole rate such as "20.0" is printed as "20". This must run before the point becomes a
  // comma, or the ".0" ending would no longer match.
  if (rate.size() > 2 && rate.compare(rate.size() - 2, 2, ".0") == 0) rate.resize(rate.size() - 2);
  replace_all(rate, ".", ",");
  // «208 333 рубля 42 копейки»: no abbreviation at the end, so that the
  // template's own full stop after the placeholder does not double one.
  std::string roubles = fmt_money(double(vat_roubles));
  // Only whole roubles were passed in, so the cut removes a zero fraction; the real kopecks follow
  // separately from `vat_rest`.
  roubles.resize(roubles.size() - 3);  // ",00"
  // Exactly two digits and the terminating zero: `vat_rest` is a remainder of 100 and cannot need
  // more.
  char rest[3];
  std::snprintf(rest, sizeof rest, "%02u", unsigned(vat_rest));
  return out + ", в том числе НДС " + rate + "% — " + (rounded->negative ? "-" : "") + roubles +
         " " + plural_ru(vat_roubles, "рубль", "рубля", "рублей") + " " + rest + " " +
         plural_ru(vat_rest, "копейка", "копейки", "копеек");
}

PlaceholderTable placeholder_table(const Company& company, const Settings& settings,
                                   const std::string& date_in_words, const ContractValues& values) {
  // The typed text is the fallback both when there is no number and when the number cannot be
  // rounded to kopecks. Checking the rounding here keeps amount_in_words_text from throwing.
  std::string amount_words = values.amount;
  if (values.amount_value && round_to_kopecks(*values.amount_value))
    amount_words = amount_in_words_text(*values.amount_value, values.vat_rate);
  // Order matters, because replace_placeholders applies the entries one after another to the same
  // text: a value that itself contains the placeholder of a later entry has it replaced too. Names
  // are matched with both braces, so {amount} and {amount_text} cannot be confused. {requisites}
  // is deliberately absent and survives until assemble_contract_text fills it.
  return {
      {"company_name", company.name},
      {"company_inn", company.inn},
      {"company_kpp", company.kpp},
      {"company_ogrn", company.ogrn},
      {"company_address", company.legal_address},
      {"company_director_genitive", director_genitive(company.director_position, company.director)},
      {"company_director", company.director},
      {"company_phone", company.phone},
      {"company_email", company.email},
      {"bank_name", company.bank_name},
      {"bank_bik", company.bik},
      {"bank_corr_account", company.corr_account},
      {"bank_settlement_account", company.settlement_account},
      {"date", date_in_words},
      {"number", values.number},
      {"amount_text", amount_words},
      {"amount", values.amount},
      {"our_company_name", settings.company_name},
      {"our_company_inn", settings.company_inn},
      {"our_company_kpp", settings.company_kpp},
      {"our_company_ogrn", settings.company_ogrn},
      {"our_company_address", settings.company_address},
      {"our_company_director_genitive",
       director_genitive(settings.company_director_position, settings.company_director)},
      {"our_company_director", settings.company_director},
      {"our_company_phone", settings.company_phone},
      {"our_company_email", settings.company_email},
      {"our_bank_name", settings.bank_name},
      {"our_bank_bik", settings.bank_bik},
      {"our_bank_corr_account", settings.bank_corr_account},
      {"our_bank_settlement_account", settings.bank_settlement_account},
  };
}

std::string replace_placeholders(const std::string& text, const PlaceholderTable& table) {
  std::string out = text;
  // Doubled braces first: replacing {name} first would leave {…} around it.
  for (const auto& [name, value] : table) {
    // Every pattern begins with "{", so once none is left the text is finished. The test is
    // repeated for each entry because a replaced value may remove the last brace or bring in a new
    // one.
    if (out.find('{') == std::string::npos) return out;
    replace_all(out, "{{" + name + "}}", value);
  }
  for (const auto& [name, value] : table) {
    if (out.find('{') == std::string::npos) return out;
    replace_all(out, "{" + name + "}", value);
  }
  return out;
}

namespace {

// Looks at the raw template fields that assemble_contract_text writes out. Searching for the
// single-brace form is enough, as "{{requisites}}" contains it. A new printed field must be added
// here as well, or a marker in it would go unnoticed and the table would be added a second time.
bool writes_requisites(const ContractTemplate& tpl) {
  auto has = [](const std::string& t) { return t.find("{requisites}") != std::string::npos; };
  if (has(tpl.name) || has(tpl.title) || has(tpl.intro)) return true;
  for (const auto& c : tpl.clauses)
    if (has(c.title) || has(c.text)) return true;
  for (const auto& a : tpl.appendixes)
    if (has(a.name) || has(a.title) || has(a.content)) return true;
  return false;
}

// A position made only of blanks counts as not filled in, so the signature row is never left
// without one.
std::string position_or_default(const std::string& position) {
  const std::string_view typed = trim_space(position);
  return typed.empty() ? kDefaultDirectorPosition : std::string(typed);
}

}  // namespace

std::string assemble_contract_text(const ContractTemplate& tpl, const Company& company,
                                   const Settings& settings, const ContractValues& values) {
  const std::string& number = values.number;
  const std::string date_words = format_date_russian(values.raw_date);
  const std::string city = settings.contract_city.empty() ? "г. Москва" : settings.contract_city;
  // Built once and captured by reference in both lambdas, so all parts of the contract are filled
  // from the same values.
  const PlaceholderTable table = placeholder_table(company, settings, date_words, values);
  auto replaced = [&](const std::string& t) { return replace_placeholders(t, table); };
  // Trimming after replacement lets a heading whose placeholders turn out blank count as empty,
  // which the tests below use to avoid printing bare "**" or "###" marks.
  auto replaced_trimmed = [&](const std::string& t) {
    return std::string(trim_space(replace_placeholders(t, table)));
  };

  std::string out;
  out.reserve(4096);
  // The heading is the template's name as the user wrote it: a template
  // that leaves out {number} gets no number of ours.
  out += "### ";
  out += tpl.name.empty() ? "Договор " + number : replaced(tpl.name);
  out += "\n\n";
  out += " " + city + std::string(88, ' ') + date_words + " \n\n";

  if (const std::string title = replaced_trimmed(tpl.title); !title.empty())
    out += "**" + title + "**\n\n";
  if (!tpl.intro.empty()) out += replaced(tpl.intro) + "\n\n";

  int64_t highest = 0;
  bool any_clause = false;
  for (const auto& clause : tpl.clauses) {
    // The first clause sets the value outright, so the initial 0 cannot win over it. Clauses need
    // not be in order: numbers 1, 5, 3 give 5.
    highest = any_clause ? std::max(highest, clause.number) : clause.number;
    any_clause = true;
    const std::string title = replaced_trimmed(clause.title);
    const std::string text = replaced(clause.text);
    // A clause without a title prints its text without a number, yet its number still counts
    // towards `highest`.
    if (!title.empty()) out += "**" + std::to_string(clause.number) + ". " + title + "**\n\n";
    if (!text.empty()) out += text + "\n\n";
  }
  // A template that places the requisites itself gets them there only:
  // a second table after the last clause would be signed twice.
  if (!writes_requisites(tpl)) out += "{requisites}\n\n";

  for (const auto& appendix : tpl.appendixes) {
    // Written before the headings are tested, so an appendix with neither name nor title still
    // begins on its own sheet.
    out += "---\n\n";
    // «Приложение № 1» and its title («Спецификация») are two lines of the
    // appendix's head; either may be left empty.
    const std::string name = replaced_trimmed(appendix.name);
    const std::string title = replaced_trimmed(appendix.title);
    if (!name.empty()) out += "### " + name + "\n\n";
    // The comparison uses the replaced and trimmed forms, so the same heading entered in both
    // fields is printed once.
    if (!title.empty() && title != name) out += "### " + title + "\n\n";
    if (!appendix.content.empty()) out += replaced(appendix.content) + "\n\n";
  }

  // The parties' requisites, inserted as they are: no placeholders here,
  // but each value made fit for its table cell.
  const Settings& s = settings;
  const Company& c = company;
  // Every record value in the rows below must pass through this, and every row must keep two
  // cells, ours on the left and theirs on the right.
  const auto v = [](const std::string& value) { return table_cell_text(value); };
  const std::string our_role = tpl.our_role.empty() ? "Исполнитель" : tpl.our_role;
  const std::string their_role = tpl.company_role.empty() ? "Заказчик" : tpl.company_role;
  std::string req;
  // Placed by the template, the section sits under the template's own
  // heading and takes no clause number of ours.
  const bool placed = writes_requisites(tpl);
  // After clauses up to 7 the heading reads "8."; with no clauses at all it reads "1.".
  req += "**" + (placed ? "" : std::to_string(any_clause ? highest + 1 : 1) + ". ") +
         "АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН**\n\n";
  req += "| " + v(our_role) + ": | " + v(their_role) + ": |\n";
  req += "|---|---|\n";
  req += "| " + v(s.company_name) + " | " + v(c.name) + " |\n";
  req += "| ИНН " + v(s.company_inn) + ", КПП " + v(s.company_kpp) + " | ИНН " + v(c.inn) +
         ", КПП " + v(c.kpp) + " |\n";
  req += "| Место нахождения: " + v(s.company_address) +
         " | Место нахождения: " + v(c.legal_address) + " |\n";
  req += "| р/с № " + v(s.bank_settlement_account) + " | р/с № " + v(c.settlement_account) + " |\n";
  req += "| в " + v(s.bank_name) + " | в " + v(c.bank_name) + " |\n";
  req += "| к/с " + v(s.bank_corr_account) + " | к/с " + v(c.corr_account) + " |\n";
  req += "| БИК " + v(s.bank_bik) + " | БИК " + v(c.bik) + " |\n";
  req += "| | |\n";
  req += "| " + v(position_or_default(s.company_director_position)) + " | " +
         v(position_or_default(c.director_position)) + " |\n";
  req += "| " + v(s.company_director) + " | " + v(c.director) + " |\n";
  req += "| | |\n";
  req += "| _____________________ / _______________ | _____________________ / _______________ |\n";
  req += "| м.п. | м.п. |\n\n";
  // Doubled braces first, as with every other placeholder.
  replace_all(out, "{{requisites}}", req);
  // Comes after all placeholder passes, so braces inside a party's name or address are printed as
  // typed. Both the template's own marker and the one added after the clauses are filled here.
  replace_all(out, "{requisites}", req);
  return out;
}

}  // namespace quillory
