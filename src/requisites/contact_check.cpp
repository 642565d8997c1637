/*
 * Judges a typed e-mail address or phone list by its form alone, with no lookup of a domain or
 * number. Both checks trim the text, accept an empty result, split the rest into pieces and return
 * at the first piece that fails, with a Russian message quoting the trimmed input. The small
 * predicates hold the rules for one piece; the two public functions do the splitting and choose
 * the message.
 */
#include "requisites/contact_check.h"

#include <string>

#include "util/text.h"

namespace quillory {
namespace {

RequisiteCheck good() { return {true, ""}; }
RequisiteCheck bad(std::string message) { return {false, std::move(message)}; }

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A byte of a UTF-8 sequence: the letters of a Cyrillic domain.
bool is_non_ascii(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// A domain label: letters, digits and inner hyphens.
bool good_label(std::string_view label) {
  // The empty test comes first because front() and back() are undefined on an empty view. Sizes
  // count bytes, so a Cyrillic letter uses two of the 63.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
    return false;
  for (char c : label)
    if (!is_ascii_alnum(c) && !is_non_ascii(c) && c != '-') return false;
  return true;
}

bool good_local_part(std::string_view local) {
  if (local.empty() || local.size() > 64 || local.front() == '.' || local.back() == '.' ||
      local.find("..") != std::string_view::npos)
    return false;
  // The characters RFC 5322 allows unquoted in an address (dot-atom).
  static constexpr std::string_view kAllowed = "!#$%&'*+-/=?^_`{|}~.";
  // The dot is in this list because its placement was already settled above: not first, not last,
  // not doubled.
  for (char c : local)
    if (!is_ascii_alnum(c) && !is_non_ascii(c) && kAllowed.find(c) == std::string_view::npos)
      return false;
  return true;
}

std::string quoted(std::string_view s) { return "«" + std::string(s) + "»"; }

// One phone number: digits with separators, then perhaps an extension. A
// piece after a comma may be the extension alone («…-67, доб. 12»).
bool good_number(std::string_view number, bool extension_alone_ok) {
  // The first word found in this order wins, so "доб." must precede "доб": otherwise the dot would
  // stay in the extension and fail the digit test.
  static constexpr std::string_view kExtensions[] = {"доб.", "доб", "ext.", "ext", "д."};
  std::string_view main = number;
  std::string_view extension;
  for (std::string_view word : kExtensions) {
    const auto at = number.find(word);
    if (at != std::string_view::npos) {
      main = number.substr(0, at);
      extension = trim_space(number.substr(at + word.size()));
      if (extension.empty()) return false;
      for (char c : extension)
        if (c < '0' || c > '9') return false;
      break;
    }
  }
  int digits = 0;
  for (size_t i = 0; i < main.size(); ++i) {
    const char c = main[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '+') {
      if (digits > 0) return false;  // a plus only before the country code
    } else if (c != ' ' && c != '-' && c != '(' && c != ')' && c != '.') {
      return false;
    }
  }
  if (digits == 0 && !extension.empty() && extension_alone_ok) return true;
  return digits >= 5 && digits <= 15;
}

}  // namespace

RequisiteCheck check_email_address(std::string_view email) {
  const std::string_view e = trim_space(email);
  if (e.empty()) return good();
  const std::string why = "Адрес электронной почты " + quoted(e) + " ";
  const auto at = e.find('@');
  if (at == std::string_view::npos)
    return bad(why + "без знака @: нужен вид имя@домен.ru, например ivanov@mail.ru");
  if (e.find('@', at + 1) != std::string_view::npos)
    return bad(why + "содержит больше одного @: укажите один адрес");
  for (char c : e)
    if (c == ' ' || c == ',' || c == ';' || c == '<' || c == '>')
      return bad(why + "содержит пробел или знак-разделитель: укажите один адрес без пробелов");
  const std::string_view local = e.substr(0, at);
  const std::string_view domain = e.substr(at + 1);
  if (local.empty()) return bad(why + "без имени до @: нужен вид имя@домен.ru");
  if (domain.empty()) return bad(why + "без домена после @: нужен вид имя@домен.ru");
  if (!good_local_part(local)) return bad(why + "с недопустимыми знаками до @");
  // Without this test the loop below would accept "ivanov@mail", whose domain is a single valid
  // label.
  if (domain.find('.') == std::string_view::npos)
    return bad(why + "без зоны домена после точки: нужен вид имя@домен.ru");
  size_t start = 0;
  while (true) {
    const size_t dot = domain.find('.', start);
    // A count of npos takes the rest of the domain. Both "mail..ru" and "mail.ru." yield an empty
    // label, which good_label refuses.
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!good_label(label)) return bad(why + "с ошибкой в домене " + quoted(domain));
    if (dot == std::string_view::npos) {
      if (label.size() < 2) return bad(why + "с ошибкой в домене " + quoted(domain));
      break;
    }
    start = dot + 1;
  }
  return good();
}

RequisiteCheck check_phone(std::string_view phone) {
  const std::string_view p = trim_space(phone);
  if (p.empty()) return good();
  size_t start = 0;
  // The bound is <= because after a trailing comma start equals p.size(), and the empty last piece
  // must still be examined and refused.
  while (start <= p.size()) {
    const size_t end = p.find_first_of(",;", start);
    const std::string_view one =
        trim_space(p.substr(start, end == std::string_view::npos ? end : end - start));
    // start is 0 only for the first piece, so "доб. 12" alone is refused while "8 (812) 123-45-67,
    // доб. 123" passes: 11 digits, then a piece holding just an extension.
    if (!good_number(one, start > 0))
      return bad("Телефон " + quoted(p) +
                 " не похож на номер: пишите цифрами, например +7 495 123-45-67 или "
                 "8 (812) 123-45-67, доб. 123");
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return good();
}

}  // namespace quillory
