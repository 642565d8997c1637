// The bank exchange text format as banks really write it. The 1C
// description (version 1.03) fixes the keys; real files differ in details
// that must not stop an import: the combined «Плательщик» is written as
// «ИНН 7719617469 ОАО Крокус» by one bank and «7777777777, ООО …» by
// another (so the INN is read from «ПлательщикИНН»), the document kind is
// sometimes left out, and «КонецФайла» arrives in another encoding or not
// at all.
#include "documents/bank_exchange.h"

#include <array>
#include <optional>

#include "util/codepages.h"
#include "util/text.h"

namespace quillory {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kFirstLine = "1CClientBankExchange";
// «Кодировка=» as its bytes in each encoding a file may come in.
constexpr std::string_view kEncodingKeyUtf8 =
    "\xD0\x9A\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x80\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0=";
constexpr std::string_view kEncodingKeyCp1251 = "\xCA\xEE\xE4\xE8\xF0\xEE\xE2\xEA\xE0=";
constexpr std::string_view kEncodingKeyCp866 = "\x8A\xAE\xA4\xA8\xE0\xAE\xA2\xAA\xA0=";

// The value after «Кодировка=» up to the end of its line, lowered ASCII.
std::string encoding_value(std::string_view bytes, size_t at) {
  size_t end = bytes.find_first_of("\r\n", at);
  if (end == std::string_view::npos) end = bytes.size();
  return ascii_lower(trim_ascii(bytes.substr(at, end - at)));
}

// Which encoding the file is in, and its text as UTF-8.
std::pair<std::string, std::string> decode(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom)
    return {"UTF-8", std::string(bytes.substr(kBom.size()))};
  // The key sits in the header; looking at its first few kilobytes is enough.
  const std::string_view head = bytes.substr(0, 8192);
  if (head.find(kEncodingKeyUtf8) != std::string_view::npos) return {"UTF-8", std::string(bytes)};
  std::optional<std::string> value;
  for (std::string_view key : {kEncodingKeyCp1251, kEncodingKeyCp866}) {
    const size_t at = head.find(key);
    if (at != std::string_view::npos) {
      value = encoding_value(bytes, at + key.size());
      break;
    }
  }
  if (value && *value == "dos") return {"DOS", decode_lenient(bytes, CodePage::kCp866)};
  if (!value && is_valid_utf8(bytes)) return {"UTF-8", std::string(bytes)};
  return {"Windows", decode_lenient(bytes, CodePage::kCp1251)};
}

std::string shown(std::string_view line) { return excerpt(trim_space(line), 80); }

[[noreturn]] void refuse(int line_no, std::string_view line, std::string_view what) {
  std::string message = "Файл не похож на выписку банка в формате 1С: строка " +
                        std::to_string(line_no) + " «" + shown(line) + "»";
  if (!what.empty()) message += " — " + std::string(what);
  throw BankExchangeError(message);
}

// «1 500,00», «1500.5», «1500» as kopecks; nullopt when it does not read.
std::optional<int64_t> parse_kopecks(std::string_view text) {
  int64_t whole = 0, cents = 0;
  int cent_digits = -1;  // -1: before the separator
  bool any = false;
  for (char c : trim_space(text)) {
    if (c >= '0' && c <= '9') {
      any = true;
      if (cent_digits < 0) {
        if (whole > (INT64_MAX / 1000)) return std::nullopt;
        whole = whole * 10 + (c - '0');
      } else {
        if (++cent_digits > 2) {
          if (c != '0') return std::nullopt;
          continue;
        }
        cents = cents * 10 + (c - '0');
      }
    } else if ((c == '.' || c == ',') && cent_digits < 0) {
      cent_digits = 0;
    } else if (c == ' ' && cent_digits < 0) {
      continue;
    } else {
      return std::nullopt;
    }
  }
  if (!any) return std::nullopt;
  if (cent_digits == 1) cents *= 10;
  return whole * 100 + cents;
}

// dd.mm.yyyy as YYYY-MM-DD; nullopt for anything else.
std::optional<std::string> parse_date(std::string_view text) {
  text = trim_space(text);
  if (text.size() != 10 || text[2] != '.' || text[5] != '.') return std::nullopt;
  for (size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  const int day = (text[0] - '0') * 10 + (text[1] - '0');
  const int month = (text[3] - '0') * 10 + (text[4] - '0');
  if (day < 1 || day > 31 || month < 1 || month > 12) return std::nullopt;
  return std::string(text.substr(6, 4)) + "-" + std::string(text.substr(3, 2)) + "-" +
         std::string(text.substr(0, 2));
}

// The name in a combined «Плательщик» without the INN some banks put in
// front of it: «ИНН 7719617469 ОАО Крокус», «7777777777, ООО "Ромашка"».
std::string name_without_inn(std::string_view text) {
  text = trim_space(text);
  constexpr std::string_view kInn = "\xD0\x98\xD0\x9D\xD0\x9D";  // «ИНН»
  if (text.substr(0, kInn.size()) == kInn) text = trim_space(text.substr(kInn.size()));
  size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 10 || digits == 12) {
    text = text.substr(digits);
    while (!text.empty() && (text.front() == ',' || text.front() == ' ' || text.front() == ';'))
      text.remove_prefix(1);
  }
  return std::string(trim_space(text));
}

// The keys a document keeps; the rest of a section is read past.
struct Section {
  BankDocument doc;
  std::string payer_combined, payer1, purpose;
  std::array<std::string, 6> purpose_parts;
  std::string amount_text, date_text, received_text;
  int amount_line = 0, date_line = 0, received_line = 0;
  std::string amount_raw, date_raw, received_raw;
};

void take(Section& s, std::string_view key, std::string_view value, int line_no,
          std::string_view line) {
  const std::string v(trim_space(value));
  s.doc.fields.emplace_back(std::string(key), v);
  if (key == "Номер")
    s.doc.number = v;
  else if (key == "Дата")
    s.date_text = v, s.date_line = line_no, s.date_raw = line;
  else if (key == "ДатаПоступило")
    s.received_text = v, s.received_line = line_no, s.received_raw = line;
  else if (key == "Сумма")
    s.amount_text = v, s.amount_line = line_no, s.amount_raw = line;
  else if (key == "Плательщик")
    s.payer_combined = v;
  else if (key == "Плательщик1")
    s.payer1 = v;
  else if (key == "ПлательщикИНН")
    s.doc.payer_inn = v;
  else if (key == "ПлательщикСчет")
    s.doc.payer_account = v;
  else if (key == "ПлательщикРасчСчет") {
    if (s.doc.payer_account.empty()) s.doc.payer_account = v;
  } else if (key == "Получатель") {
    if (s.doc.payee_name.empty()) s.doc.payee_name = name_without_inn(v);
  } else if (key == "Получатель1")
    s.doc.payee_name = v;
  else if (key == "ПолучательИНН")
    s.doc.payee_inn = v;
  else if (key == "ПолучательСчет")
    s.doc.payee_account = v;
  else if (key == "ПолучательРасчСчет") {
    if (s.doc.payee_account.empty()) s.doc.payee_account = v;
  } else if (key == "НазначениеПлатежа")
    s.purpose = v;
  else if (key.size() == std::string_view("НазначениеПлатежа").size() + 1 &&
           key.substr(0, key.size() - 1) == "НазначениеПлатежа" && key.back() >= '1' &&
           key.back() <= '6')
    s.purpose_parts[size_t(key.back() - '1')] = v;
}

BankDocument finish(Section& s) {
  BankDocument doc = std::move(s.doc);
  if (s.amount_text.empty()) refuse(doc.line, "СекцияДокумент", "в документе нет суммы");
  const auto kopecks = parse_kopecks(s.amount_text);
  if (!kopecks) refuse(s.amount_line, s.amount_raw, "сумма не читается");
  doc.amount_kopecks = *kopecks;
  if (!s.date_text.empty()) {
    const auto date = parse_date(s.date_text);
    if (!date) refuse(s.date_line, s.date_raw, "дата не читается, ожидается ДД.ММ.ГГГГ");
    doc.date = *date;
  }
  if (!s.received_text.empty()) {
    const auto date = parse_date(s.received_text);
    if (!date) refuse(s.received_line, s.received_raw, "дата не читается, ожидается ДД.ММ.ГГГГ");
    doc.received_date = *date;
  }
  doc.payer_name = !s.payer1.empty() ? s.payer1 : name_without_inn(s.payer_combined);
  doc.purpose = s.purpose;
  if (doc.purpose.empty()) {
    for (const std::string& part : s.purpose_parts) {
      if (part.empty()) continue;
      if (!doc.purpose.empty()) doc.purpose += ' ';
      doc.purpose += part;
    }
  }
  return doc;
}

}  // namespace

BankStatement read_bank_statement(std::string_view bytes) {
  BankStatement out;
  auto [encoding, text] = decode(bytes);
  out.encoding = encoding;

  std::vector<std::string_view> lines;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    pos = end + 1;
  }
  size_t last_filled = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (!trim_space(lines[i]).empty()) last_filled = i;

  if (lines.empty() || trim_space(lines[0]) != kFirstLine)
    refuse(1, lines.empty() ? std::string_view() : lines[0],
           "первая строка должна быть «1CClientBankExchange»");

  // The account section («СекцияРасчСчет» … «КонецРасчСчет») holds balances
  // only: its marks are taken and its keys read past, like the header's.
  std::optional<Section> doc;
  bool in_header = true;
  for (size_t i = 1; i < lines.size(); ++i) {
    const int line_no = int(i) + 1;
    const std::string_view line = trim_space(lines[i]);
    if (line.empty()) continue;
    const size_t eq = line.find('=');
    const std::string_view key = trim_space(line.substr(0, eq));
    if (key == "СекцияДокумент") {
      in_header = false;
      if (doc) refuse(line_no, line, "предыдущий документ не закончен строкой «КонецДокумента»");
      doc.emplace();
      doc->doc.line = line_no;
      if (eq != std::string_view::npos)
        doc->doc.kind = std::string(trim_space(line.substr(eq + 1)));
      continue;
    }
    if (eq == std::string_view::npos) {
      if (line == "КонецДокумента") {
        if (!doc) refuse(line_no, line, "конец документа без его начала");
        out.documents.push_back(finish(*doc));
        doc.reset();
      } else if (line == "СекцияРасчСчет" || line == "КонецРасчСчет") {
        in_header = false;
      } else if (line == "КонецФайла") {
        break;
      } else if (i == last_filled && !doc) {
        break;  // «КонецФайла» written in another encoding
      } else {
        refuse(line_no, line, "ожидается «Ключ=Значение» или начало или конец раздела");
      }
      continue;
    }
    if (key.empty()) refuse(line_no, line, "строка без ключа");
    if (doc)
      take(*doc, key, line.substr(eq + 1), line_no, line);
    else if (in_header)
      out.header.emplace_back(std::string(key), std::string(trim_space(line.substr(eq + 1))));
  }
  if (doc)
    refuse(doc->doc.line, lines[size_t(doc->doc.line - 1)],
           "документ не закончен строкой «КонецДокумента»: файл оборван");
  return out;
}

}  // namespace quillory
