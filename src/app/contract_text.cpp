// Writing a contract's text from its template.
#include "app/contract_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "app/ui_values.h"

namespace quillory {
namespace {

// Russian dates put the month in the genitive, as in "5 марта". The index is the month number
// minus one.
constexpr const char* kMonthsGenitive[] = {"января", "февраля", "марта",    "апреля",
                                           "мая",    "июня",    "июля",     "августа",
                                           "сентября", "октября", "ноября", "декабря"};

// localtime_r fills a struct of our own instead of the static buffer that localtime shares between
// threads.
std::tm local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

// Centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month range is checked before it is used as an index into the table. For 29 February 2023
// the limit is 28 and the date is refused; for 2024 it is 29.
bool date_exists(int y, int m, int d) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  return d <= days[m - 1] + (m == 2 && is_leap(y) ? 1 : 0);
}

// Reads a run of min..max decimal digits at `pos`; advances `pos`.
bool read_number(std::string_view s, size_t& pos, size_t min_digits, size_t max_digits,
                 int& out) {
  size_t end = pos;
  while (end < s.size() && end - pos < max_digits && s[end] >= '0' && s[end] <= '9') ++end;
  // On too few digits neither `pos` nor `out` changes. Digits beyond the maximum are left unread,
  // and the caller's separator or end check then fails on them.
  if (end - pos < min_digits) return false;
  // The result needs no check: the run holds only digits, and callers ask for at most four, which
  // fit an int.
  std::from_chars(s.data() + pos, s.data() + end, out);
  pos = end;
  return true;
}

// Three readings, tried in order: YYYY-MM-DD, DD.MM.YYYY, DD-MM-YYYY. The
// whole text must match and the date must exist.
bool read_date(std::string_view s, int& y, int& m, int& d) {
  // A failed reading may leave some of y, m and d already set. The next one overwrites them, but
  // after a final false they mean nothing. "5.3.2024" fails here for want of four leading digits
  // and is then read by day_first('.').
  auto year_first = [&](char sep) {
    size_t p = 0;
    // The bound is tested before each separator is read, and the text must end after the last
    // number, so "2024-03-05 10:00" is no date.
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
  return year_first('-') || day_first('.') || day_first('-');
}

// The month must already be within 1 to 12, as it indexes the table unchecked. The year is padded
// to four digits and the day is not: 5, 3 and 987 give "5 марта 0987 г.".
std::string date_in_words(int y, int m, int d) {
  std::string year = std::to_string(y);
  if (year.size() < 4) year.insert(0, 4 - year.size(), '0');
  return std::to_string(d) + " " + kMonthsGenitive[m - 1] + " " + year + " г.";
}

// The search resumes after the inserted text, so a value that contains `what` itself is not
// replaced again without end. `what` must not be empty: an empty text is found at every position
// and the loop would never finish.
void replace_all(std::string& text, const std::string& what, const std::string& with) {
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
}

// The length of the UTF-8 white-space character at the start of `s`, 0 when
// there is none. Matches what Unicode calls white space.
size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  // Plain char may be signed, and the comparisons with bytes above 0x7f would then fail.
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f)) return 1;
  // The two-byte cases are U+0085, next line, and U+00A0, the no-break space.
  if (s.size() >= 2 && c == 0xc2) {
    const auto c1 = static_cast<unsigned char>(s[1]);
    if (c1 == 0x85 || c1 == 0xa0) return 2;
  }
  if (s.size() >= 3) {
    const auto c1 = static_cast<unsigned char>(s[1]);
    const auto c2 = static_cast<unsigned char>(s[2]);
    if (c == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;                // U+1680
    // The bound 0x8a stops just before U+200B, the zero-width space, which is not counted as white
    // space.
    if (c == 0xe2 && c1 == 0x80 && (c2 <= 0x8a || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf))
      return 3;                                                          // U+2000..200A, 2028/9, 202F
    if (c == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;                 // U+205F
    if (c == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;                 // U+3000
  }
  return 0;
}

// The same at the end: steps back over UTF-8 continuation bytes to the lead.
size_t space_at_end(std::string_view s) {
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    const auto lead = static_cast<unsigned char>(tail[0]);
    if (len > 1 && (lead & 0xc0) == 0x80) continue;
    return space_at_start(tail) == len ? len : 0;
  }
  return 0;
}

// Data that is no object, a missing key and a value without text all come back as empty, so
// callers need a single test before taking their default.
std::string text_value(const Json& data, const char* key) {
  if (!data.is_object()) return "";
  const Json* v = find_key(data, key);
  if (!v) return "";
  return to_text(*v).value_or("");
}

}  // namespace

// The result is a view into the caller's text and must not outlive it; the contract code copies it
// into a string at once.
std::string_view trim_space(std::string_view text) {
  while (size_t n = space_at_start(text)) text.remove_prefix(n);
  while (size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

// The tm fields count years from 1900 and months from 0, hence the additions. The form is the
// first one read_date tries.
std::string today_iso() {
  const std::tm now = local_now();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", now.tm_year + 1900, now.tm_mon + 1,
                now.tm_mday);
  return buf;
}

// Empty text means today. Text that is no readable date, such as "31.02.2024", comes back
// unchanged, so the contract shows what was entered.
std::string format_date_russian(const std::string& date_str) {
  if (date_str.empty()) {
    const std::tm now = local_now();
    return date_in_words(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
  }
  int y = 0, m = 0, d = 0;
  if (!read_date(date_str, y, m, d)) return date_str;
  return date_in_words(y, m, d);
}

// Names are listed without braces, and one row serves both {name} and {{name}}. Plain names
// describe the counterparty, those beginning with "our_" come from the settings. {requisites} is
// not listed because assemble_contract_text fills it itself.
PlaceholderTable placeholder_table(const Company& company, const Settings& settings,
                                   const std::string& date_in_words, const std::string& number,
                                   const std::string& amount) {
  return {
      {"company_name", company.name},
      {"company_inn", company.inn},
      {"company_kpp", company.kpp},
      {"company_ogrn", company.ogrn},
      {"company_address", company.legal_address},
      {"company_director", company.director},
      {"company_phone", company.phone},
      {"company_email", company.email},
      {"bank_name", company.bank_name},
      {"bank_bik", company.bik},
      {"bank_corr_account", company.corr_account},
      {"bank_settlement_account", company.settlement_account},
      {"date", date_in_words},
      {"number", number},
      {"amount", amount},
      {"our_company_name", settings.company_name},
      {"our_company_inn", settings.company_inn},
      {"our_company_kpp", settings.company_kpp},
      {"our_company_ogrn", settings.company_ogrn},
      {"our_company_address", settings.company_address},
      {"our_company_director", settings.company_director},
      {"our_company_phone", settings.company_phone},
      {"our_company_email", settings.company_email},
      {"our_bank_name", settings.bank_name},
      {"our_bank_bik", settings.bank_bik},
      {"our_bank_corr_account", settings.bank_corr_account},
      {"our_bank_settlement_account", settings.bank_settlement_account},
  };
}

// Names that are not in the table stay in the text with their braces. An empty value removes its
// placeholder.
std::string replace_placeholders(const std::string& text, const PlaceholderTable& table) {
  std::string out = text;
  // Doubled braces first: replacing {name} first would leave {…} around it.
  for (const auto& [name, value] : table) {
    // Once no brace is left no name can match, so the remaining rows are skipped.
    if (out.find('{') == std::string::npos) return out;
    replace_all(out, "{{" + name + "}}", value);
  }
  for (const auto& [name, value] : table) {
    if (out.find('{') == std::string::npos) return out;
    replace_all(out, "{" + name + "}", value);
  }
  return out;
}

// An integer is shown without decimals and a text exactly as typed, so 1500 gives "1500" and "1
// 500,00" stays as it is. Other values go through to_real.
std::string amount_text(const Json& amount) {
  if (amount.is_number_integer()) return amount.dump();
  if (amount.is_string()) return amount.get<std::string>();
  // Shortest text that reads back as the same number, always with a decimal
  // digit, as a stored floating-point amount is shown.
  const double value = to_real(amount);
  char buf[400];
  // Fixed notation keeps large sums free of an exponent. The largest double has 309 digits before
  // the point, which the buffer holds.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string out = ec == std::errc() ? std::string(buf, end) : std::to_string(value);
  // A whole floating-point amount comes out without a point, so 1500.0 would otherwise read
  // "1500".
  if (out.find('.') == std::string::npos) out += ".0";
  return out;
}

// Builds the Markdown in reading order: heading, city and date, title, intro, clauses, a marker
// for the requisites, appendixes. The marker is filled last. All input comes through the
// parameters, with no database access.
std::string assemble_contract_text(const ContractTemplate& tpl, const Company& company,
                                   const Settings& settings, const std::string& number,
                                   const std::string& raw_date, const std::string& amount) {
  // Converted once, so the line under the heading and every {date} in the template show the same
  // words.
  const std::string date_words = format_date_russian(raw_date);
  const std::string city = settings.contract_city.empty() ? "г. Москва" : settings.contract_city;
  const PlaceholderTable table = placeholder_table(company, settings, date_words, number, amount);
  // Body text keeps its outer white space. Titles use the trimming variant below, so a title of
  // blanks alone counts as missing.
  auto replaced = [&](const std::string& t) { return replace_placeholders(t, table); };
  auto replaced_trimmed = [&](const std::string& t) {
    return std::string(trim_space(replace_placeholders(t, table)));
  };

  std::string out;
  out.reserve(4096);
  out += "### ";
  // The fallback heading is built from the number directly, for example "Договор 15".
  out += tpl.name.empty() ? "Договор " + number : replaced(tpl.name);
  out += "\n\n";
  out += " " + city + std::string(88, ' ') + date_words + " \n\n";

  // Emptiness is tested after replacement: a title made only of a placeholder with an empty value
  // is left out, asterisks included.
  if (const std::string title = replaced_trimmed(tpl.title); !title.empty())
    out += "**" + title + "**\n\n";
  if (!tpl.intro.empty()) out += replaced(tpl.intro) + "\n\n";

  int64_t highest = 0;
  bool any_clause = false;
  for (const auto& clause : tpl.clauses) {
    // The first clause sets the value and later ones can only raise it, so clauses need not be in
    // order: 3, 1, 2 give 3.
    highest = any_clause ? std::max(highest, clause.number) : clause.number;
    any_clause = true;
    const std::string title = replaced_trimmed(clause.title);
    const std::string text = replaced(clause.text);
    // The clause's own stored number is printed, not its position. A clause without a title shows
    // no number but still counts towards the highest.
    if (!title.empty()) out += "**" + std::to_string(clause.number) + ". " + title + "**\n\n";
    if (!text.empty()) out += text + "\n\n";
  }
  // Only a marker for now, because the block needs the number that follows the highest clause and
  // must escape placeholder replacement.
  out += "{requisites}\n\n";

  for (const auto& appendix : tpl.appendixes) {
    out += "---\n\n### ";
    // The appendix's title is preferred and its name is the fallback, both judged after
    // replacement and trimming.
    std::string heading = replaced_trimmed(appendix.title);
    if (heading.empty()) heading = replaced_trimmed(appendix.name);
    out += heading + "\n\n";
    if (!appendix.content.empty()) out += replaced(appendix.content) + "\n\n";
  }

  // The parties' requisites, inserted as they are: no placeholders here.
  const Settings& s = settings;
  const Company& c = company;
  std::string req;
  // The section takes the number after the highest clause: clauses 1, 2 and 5 make it 6. Without
  // clauses it is 1.
  req += "**" + std::to_string(any_clause ? highest + 1 : 1) +
         ". АДРЕСА, РЕКВИЗИТЫ И ПОДПИСИ СТОРОН**\n\n";
  // In each row the left cell is our organisation from the settings and the right one the
  // counterparty; swapping them in one row would mix up the parties.
  req += "| Исполнитель: | Заказчик: |\n";
  // Markdown needs this row under the header to treat the lines as a table.
  req += "|---|---|\n";
  req += "| " + s.company_name + " | " + c.name + " |\n";
  req += "| ИНН " + s.company_inn + ", КПП " + s.company_kpp + " | ИНН " + c.inn + ", КПП " +
         c.kpp + " |\n";
  req += "| Место нахождения: " + s.company_address + " | Место нахождения: " +
         c.legal_address + " |\n";
  req += "| р/с № " + s.bank_settlement_account + " | р/с № " + c.settlement_account + " |\n";
  req += "| в " + s.bank_name + " | в " + c.bank_name + " |\n";
  req += "| к/с " + s.bank_corr_account + " | к/с " + c.corr_account + " |\n";
  req += "| БИК " + s.bank_bik + " | БИК " + c.bik + " |\n";
  req += "| | |\n";
  req += "| Генеральный директор | Генеральный директор |\n";
  req += "| " + s.company_director + " | " + c.director + " |\n";
  req += "| | |\n";
  req += "| _____________________ / _______________ | _____________________ / _______________ |\n";
  req += "| м.п. | м.п. |\n\n";
  // Runs after all other replacement, so braces within the parties' data stay as they are. Every
  // {requisites} is filled, including one written in the template's own text.
  replace_all(out, "{requisites}", req);
  return out;
}

// Settles the values missing from the data and leaves the writing to assemble_contract_text.
// Settings are read from the database only when the caller passes none.
std::string generate_contract_text(const Database& db, const ContractTemplate& tpl,
                                   const Company& company, const Json& contract_data,
                                   const std::optional<Settings>& settings) {
  const Settings s = settings ? *settings : db.get_settings();
  // A missing amount is written as "0".
  const Json* amount = contract_data.is_object() ? find_key(contract_data, "amount") : nullptr;
  const std::string amount_str = amount ? amount_text(*amount) : "0";
  std::string number = text_value(contract_data, "number");
  if (number.empty()) number = db.get_next_contract_number();
  std::string date = text_value(contract_data, "date");
  if (date.empty()) date = today_iso();
  return assemble_contract_text(tpl, company, s, number, date, amount_str);
}

// Every check and the whole text come before create_contract, so a failure on the way leaves no
// contract stored. Returns what create_contract gives back.
int64_t generate_contract_from_template(const Database& db, int64_t template_id,
                                        int64_t company_id, const Json& contract_data) {
  // Null is accepted and treated as an empty object; a list, text or number is refused.
  if (!contract_data.is_null() && !contract_data.is_object())
    throw ConversionError("Данные договора должны быть объектом");
  const auto tpl = db.get_contract_template(template_id);
  if (!tpl) throw std::runtime_error("Шаблон " + std::to_string(template_id) + " не найден");
  const auto company = db.get_company(company_id);
  if (!company) throw std::runtime_error("Контрагент " + std::to_string(company_id) + " не найден");
  const Settings settings = db.get_settings();

  // Number and date are settled once, so that the stored contract and its
  // text agree.
  Json values = contract_data.is_object() ? contract_data : Json::object();
  std::string number = text_value(values, "number");
  if (number.empty()) number = db.get_next_contract_number();
  std::string date = text_value(values, "date");
  if (date.empty()) date = today_iso();

  Contract contract;
  contract.company_id = company_id;
  contract.template_id = template_id;
  contract.number = number;
  contract.date = date;
  // The default subject is the template's name as stored, with any placeholders in it left
  // unreplaced.
  contract.subject = plain_text_field(values, "subject", tpl->name);
  contract.amount = real_field(values, "amount", 0.0);  // null or "abc" fails here, before storing
  contract.status = plain_text_field(values, "status", "active");
  contract.start_date = plain_text_field(values, "start_date");
  contract.end_date = plain_text_field(values, "end_date");

  // Written back so that generate_contract_text finds both filled in; with the number missing it
  // would ask the database for one again.
  values["number"] = number;
  values["date"] = date;
  // The full text is kept in the description. The settings already read are passed along, which
  // saves a second read.
  contract.description = generate_contract_text(db, *tpl, *company, values, settings);
  return db.create_contract(contract);
}

}  // namespace quillory
