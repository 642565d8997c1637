// The exchange file that 1C:Бухгалтерия hands to a bank client. Keys and
// order follow the format's description (version 1.03): the header, then
// per document the payer's and the payee's accounts, names, INN, KPP and
// banks, then the payment's kind, priority and purpose. The combined
// «Плательщик» / «Получатель» are written the way 1C writes them for a
// commercial payment, «ИНН 7707083893 ООО "Ромашка"».
#include "documents/payment_orders.h"

#include <algorithm>

#include "util/codepages.h"
#include "util/text.h"

namespace quillory {
namespace {

std::string dotted(const std::string& iso) {
  if (iso.size() == 10 && iso[4] == '-' && iso[7] == '-')
    return iso.substr(8, 2) + "." + iso.substr(5, 2) + "." + iso.substr(0, 4);
  return iso;
}

std::string amount_text(int64_t kopecks) {
  std::string cents = std::to_string(kopecks % 100);
  if (cents.size() < 2) cents.insert(0, "0");
  return std::to_string(kopecks / 100) + "." + cents;
}

// A value on one line: breaks and tabs become spaces.
std::string one_line(std::string_view value) {
  std::string out;
  for (char c : trim_space(value)) out.push_back(c == '\r' || c == '\n' || c == '\t' ? ' ' : c);
  return out;
}

// UTF-8 in cp1251, one character at a time so that one character cp1251
// lacks costs a «?» rather than the whole file.
std::string to_cp1251(std::string_view utf8) {
  if (auto whole = encode_strict(utf8, CodePage::kCp1251)) return *whole;
  std::string out;
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    const auto cp = next_code_point(utf8, pos);
    if (pos == start) ++pos;
    if (!cp) {
      out.push_back('?');
      continue;
    }
    std::string one;
    append_utf8(one, *cp);
    const auto encoded = encode_strict(one, CodePage::kCp1251);
    out += encoded ? *encoded : std::string("?");
  }
  return out;
}

class Lines {
 public:
  void add(std::string_view key, std::string_view value = {}, bool bare = false) {
    text_ += key;
    if (!bare) {
      text_ += '=';
      text_ += one_line(value);
    }
    text_ += "\r\n";
  }
  std::string take() { return std::move(text_); }

 private:
  std::string text_;
};

void add_party(Lines& out, const char* side, const PaymentParty& p) {
  const std::string s(side);
  out.add(s + "Счет", p.account);
  out.add(s, "ИНН " + p.inn + " " + p.name);
  out.add(s + "ИНН", p.inn);
  out.add(s + "1", p.name);
  out.add(s + "РасчСчет", p.account);
  out.add(s + "Банк1", p.bank_name);
  out.add(s + "Банк2", "");
  out.add(s + "БИК", p.bik);
  out.add(s + "Корсчет", p.corr_account);
}

}  // namespace

std::string write_payment_orders(const std::vector<PaymentOrder>& orders,
                                 const std::string& created_date, const std::string& created_time) {
  Lines out;
  out.add("1CClientBankExchange", {}, true);
  out.add("ВерсияФормата", "1.03");
  out.add("Кодировка", "Windows");
  out.add("Отправитель", "Quillory");
  out.add("Получатель", "");
  out.add("ДатаСоздания", dotted(created_date));
  out.add("ВремяСоздания", created_time);
  std::string first = created_date, last = created_date;
  for (const PaymentOrder& o : orders) {
    if (o.date < first) first = o.date;
    if (o.date > last) last = o.date;
  }
  out.add("ДатаНачала", dotted(first));
  out.add("ДатаКонца", dotted(last));
  // Each payer account the file pays from, once.
  std::vector<std::string> accounts;
  for (const PaymentOrder& o : orders)
    if (std::find(accounts.begin(), accounts.end(), o.payer.account) == accounts.end())
      accounts.push_back(o.payer.account);
  for (const std::string& account : accounts) out.add("РасчСчет", account);
  out.add("Документ", "Платежное поручение");
  for (const PaymentOrder& o : orders) {
    out.add("СекцияДокумент", "Платежное поручение");
    out.add("Номер", o.number);
    out.add("Дата", dotted(o.date));
    out.add("Сумма", amount_text(o.amount_kopecks));
    add_party(out, "Плательщик", o.payer);
    add_party(out, "Получатель", o.payee);
    out.add("ВидПлатежа", "");
    out.add("ВидОплаты", "01");
    out.add("Код", "0");
    out.add("ПлательщикКПП", o.payer.kpp);
    out.add("ПолучательКПП", o.payee.kpp);
    out.add("Очередность", "5");
    out.add("НазначениеПлатежа", o.purpose);
    out.add("КонецДокумента", {}, true);
  }
  out.add("КонецФайла", {}, true);
  return to_cp1251(out.take());
}

}  // namespace quillory
