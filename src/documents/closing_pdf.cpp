// The closing documents of an invoice as print forms: the act of services
// rendered and the universal transfer document (УПД). Both are layouts on
// the print engine; this file only says what stands where.
//
// Every amount is taken once in kopecks per line (the VAT of a line rounded
// half away from zero, as the invoice page rounds it) and every total, the
// VAT per rate and the words are sums of those kopecks, so no printed
// figure disagrees with another.
#include "documents/closing_pdf.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>

#include "documents/number_words.h"
#include "documents/print/document.h"
#include "documents/russian_format.h"
#include "documents/russian_names.h"

namespace quillory {
namespace {

using print::Align;
using print::Cell;
using print::Column;
using print::Style;
using print::Table;
using print::Text;

// ---- Figures ---------------------------------------------------------------

int64_t to_kopecks(double amount) {
  const auto k = kopecks_of(amount);
  // An amount that has no kopeck value stops the whole document instead of being printed as some
  // other figure.
  if (!k) throw std::runtime_error("Сумма в документе слишком велика или не является числом");
  return *k;
}

// Takes kopecks back to rubles for printing only, 150050 becoming 1500.5; sums are done on the
// integers before this point.
std::string money(int64_t kopecks) { return fmt_money(static_cast<double>(kopecks) / 100.0); }

// 22 -> "22 %", 10.5 -> "10,5 %".
std::string rate_text(double rate) {
  // A whole rate is printed without a fraction; any other goes through fmt_decimal, and the loop
  // below turns a point into the Russian decimal comma.
  std::string digits =
      std::fmod(rate, 1.0) == 0.0 ? std::to_string(std::llround(rate)) : fmt_decimal(rate);
  for (char& c : digits)
    if (c == '.') c = ',';
  return digits + " %";
}

// One invoice line as the closing documents print it.
struct LineFigures {
  // Points into the items of the Invoice given to figures_of and owns nothing, so that invoice
  // must outlive the figures.
  const InvoiceItem* item = nullptr;
  bool taxed = true;   // false: «без НДС» (an exempt seller, or a line without the tax)
  int64_t base = 0;    // cost without the tax
  int64_t vat = 0;     // the tax
  int64_t total = 0;   // cost with the tax
  int64_t amount = 0;  // the line's amount as the invoice shows it
};

// What both print forms draw their numbers from. The totals are accumulated line by line in
// figures_of and are not recomputed from the invoice's own totals, which serve there only to set
// vat_on_top.
struct Figures {
  std::vector<LineFigures> lines;
  bool vat_on_top = false;  // VAT charged on top of the prices, not inside them
  int64_t base = 0, vat = 0, total = 0, amount = 0;
  // VAT and costs per rate, highest rate first; only the taxed lines.
  struct PerRate {
    int64_t base = 0, vat = 0, total = 0;
  };
  // A taxed line at 0 % has an entry here too, with zero VAT; an empty map therefore means that no
  // line is taxed, and both forms test it for that.
  std::map<double, PerRate, std::greater<>> per_rate;
  // Tells the УПД that the per-rate sums do not cover all lines, so that it adds a row for the
  // rest.
  bool any_untaxed = false;
};

// Works out each line in kopecks first and then adds the results up. Rounding happens per line, so
// the totals can differ by a kopeck or so from VAT computed on the whole sum, but they match the
// printed lines.
Figures figures_of(const Invoice& inv, const Settings& settings) {
  Figures f;
  // The same test as the invoice's own VAT line; half a kopeck keeps the
  // sums' floating-point noise from deciding.
  f.vat_on_top = inv.total_with_vat - inv.total_amount >= 0.005;
  for (const auto& item : inv.items) {
    LineFigures line;
    line.item = &item;
    // A negative rate marks a line without the tax, while 0 is a real rate and stays taxed. A
    // seller who does not pay VAT makes every line untaxed, whatever rate the line carries.
    line.taxed = settings.vat_payer && item.vat_rate >= 0;
    line.amount = to_kopecks(item.amount);
    // A zero rate makes both formulas below give zero VAT, so untaxed lines need no branch of
    // their own.
    const double rate = line.taxed ? item.vat_rate : 0.0;
    const double a = static_cast<double>(line.amount);
    // For 120000 kopecks at 20 %: on top of the price the tax is 120000 * 20 / 100 = 24000; inside
    // the price it is 120000 * 20 / 120 = 20000. llround does the rounding half away from zero.
    line.vat = std::llround(f.vat_on_top ? a * rate / 100.0 : a * rate / (100.0 + rate));
    // The base is the remainder after the rounded tax, not a second rounding, so base and VAT add
    // up exactly. With the figures above, tax inside gives 100000 + 20000 = 120000, the invoice
    // amount; tax on top gives 120000 + 24000 = 144000.
    line.base = f.vat_on_top ? line.amount : line.amount - line.vat;
    line.total = line.base + line.vat;
    f.base += line.base;
    f.vat += line.vat;
    f.total += line.total;
    f.amount += line.amount;
    if (line.taxed) {
      // The first line at a rate creates its entry with zeros; later lines at the same rate add to
      // it.
      auto& r = f.per_rate[item.vat_rate];
      r.base += line.base;
      r.vat += line.vat;
      r.total += line.total;
    } else {
      f.any_untaxed = true;
    }
    f.lines.push_back(line);
  }
  return f;
}

// ---- Parties ---------------------------------------------------------------

struct Party {
  // The order of these fields matters: seller_of and the consignee line of the УПД header fill a
  // Party by position.
  std::string name, inn, kpp, address, director, position;
};

// The seller comes from the settings alone; an empty position falls back to the default title so
// that the signature block has one.
Party seller_of(const Settings& s) {
  return {
      s.company_name,
      s.company_inn,
      s.company_kpp,
      s.company_address,
      s.company_director,
      s.company_director_position.empty() ? kDefaultDirectorPosition : s.company_director_position};
}

// The buyer as the invoice names it, with the counterparty's card where the
// invoice left a field empty (as the invoice form does for the name and the
// address).
Party buyer_of(const Invoice& inv, const std::optional<Company>& company) {
  // Each field falls back on its own, so a buyer may be named by the invoice and have its КПП
  // taken from the card. With no card, fields the invoice leaves empty stay empty.
  Party p;
  p.name = !inv.buyer_name.empty() ? inv.buyer_name : (company ? company->name : "");
  p.inn = !inv.buyer_inn.empty() ? inv.buyer_inn : (company ? company->inn : "");
  p.kpp = !inv.buyer_kpp.empty() ? inv.buyer_kpp : (company ? company->kpp : "");
  p.address =
      !inv.buyer_address.empty() ? inv.buyer_address : (company ? company->legal_address : "");
  // The signatory is taken from the card alone. Without a card the name is blank, leaving room to
  // write it in, while the position still gets its default.
  p.director = company ? company->director : "";
  p.position = company && !company->director_position.empty() ? company->director_position
                                                              : kDefaultDirectorPosition;
  return p;
}

// "ООО «Ромашка», ИНН 6901000001, КПП 690101001, г. Тверь": the parts
// that are filled, so that no «ИНН ,» stands with nothing after it.
std::string requisites_line(const Party& p) {
  std::string out = p.name;
  // The separator is written before a part and only when something precedes it, so an empty name
  // does not leave a leading comma.
  auto part = [&out](const char* label, const std::string& value) {
    if (value.empty()) return;
    if (!out.empty()) out += ", ";
    out += label;
    out += value;
  };
  part("ИНН ", p.inn);
  part("КПП ", p.kpp);
  // The address carries no label of its own, hence the empty one.
  part("", p.address);
  return out;
}

// Gives «6901000001/690101001» when both are filled, the ИНН alone without a slash when there is
// no КПП, and dashes when neither is known.
std::string inn_kpp(const Party& p) {
  if (p.inn.empty() && p.kpp.empty()) return "--";
  return p.inn + (p.kpp.empty() ? "" : "/" + p.kpp);
}

std::string or_dash(const std::string& value) { return value.empty() ? "--" : value; }

std::string basis_of(const Invoice& inv) {
  // The invoice's own wording of the basis wins; otherwise the invoice itself, by number and date,
  // is the basis. Both the act and the УПД take it from here, so they agree.
  if (!inv.foundation.empty()) return inv.foundation;
  return "Счет № " + inv.number + " от " + fmt_date(inv.date);
}

// ---- The act ---------------------------------------------------------------

constexpr Style kBody{9, 11, Align::kLeft};
constexpr Style kTitle{12, 14, Align::kCenter};
constexpr Style kRight{9, 11, Align::kRight};

constexpr const char* kRenderedInFull =
    "Вышеперечисленные услуги выполнены полностью и в срок. Заказчик претензий по объему, "
    "качеству и срокам оказания услуг не имеет.";

Table act_lines(const Figures& f) {
  Table t;
  // Widths are in millimetres and add up to 170, the same as the two 85 mm signature columns below
  // the table.
  t.columns = {{10, Align::kCenter, print::Wrap::kWords},
               {80},
               {15, Align::kRight},
               {15, Align::kCenter},
               {25, Align::kRight},
               {25, Align::kRight}};
  // Counts the rows at the top that are headings, so the heading row has to be pushed before any
  // line.
  t.header_rows = 1;
  t.rows.push_back({Text().bold("№").fixed(), Text().bold("Наименование работ, услуг").fixed(),
                    Text().bold("Кол-во").fixed(), Text().bold("Ед.").fixed(),
                    Text().bold("Цена").fixed(), Text().bold("Сумма").fixed()});
  int position = 0;
  for (const auto& line : f.lines) {
    const InvoiceItem& item = *line.item;
    // The sum column shows the amount as invoiced. When VAT is charged on top it is without the
    // tax, which the totals under the table then add.
    t.rows.push_back({Text().whole(std::to_string(++position)), Text(item.product_name),
                      Text().whole(fmt_decimal(item.quantity)),
                      Text(item.unit.empty() ? std::string("---") : item.unit),
                      Text().whole(fmt_money(item.price)), Text().whole(money(line.amount))});
  }
  return t;
}

// «В том числе НДС 22 %: …» for each rate the lines carry; «Без налога
// (НДС)» for a seller exempt from the tax or lines that carry none.
std::vector<std::string> act_vat_lines(const Figures& f) {
  std::vector<std::string> out;
  // The map is ordered by descending rate, so with 20 % and 10 % lines the 20 % line is printed
  // first.
  for (const auto& [rate, r] : f.per_rate)
    out.push_back((f.vat_on_top ? "НДС " : "В том числе НДС ") + rate_text(rate) + ": " +
                  money(r.vat));
  // Reached only when no line is taxed. In an invoice that mixes taxed and untaxed lines only the
  // rates are listed.
  if (out.empty()) out.push_back("Без налога (НДС)");
  return out;
}

print::Document act_document(const ClosingDocument& act, const Invoice& inv,
                             const std::optional<Company>& company, const Settings& s) {
  // The figures keep pointers into inv, which is borrowed for the whole call, so they stay valid
  // while the table is built.
  const Figures f = figures_of(inv, s);
  const Party seller = seller_of(s);
  const Party buyer = buyer_of(inv, company);

  print::Document doc;
  doc.title("Акт № " + act.number);
  doc.paragraph(Text().bold("Акт № ").bold(act.number).bold(" от ").bold(fmt_date(act.date)),
                kTitle);
  doc.paragraph(Text("об оказании услуг").fixed(), {9, 11, Align::kCenter});
  doc.space(2);
  doc.rule(1);
  doc.space(4);
  doc.paragraph(Text().bold("Исполнитель: ").add(requisites_line(seller)), kBody);
  doc.space(2);
  doc.paragraph(Text().bold("Заказчик: ").add(requisites_line(buyer)), kBody);
  doc.space(2);
  doc.paragraph(Text().bold("Основание: ").add(basis_of(inv)), kBody);
  doc.space(5);
  doc.table(act_lines(f));
  doc.space(3);

  // Totals, the sentence of acceptance and the signatures stay together:
  // a signature cut off from the sum it signs for is not accepted.
  print::Flow end;
  // The sum of the invoiced amounts, matching the column above. With 1200 rubles at 20 % on top,
  // the block reads 1200, then VAT 240, then 1440 with VAT; with the tax inside, 1200 is already
  // the final sum and the «Всего с НДС» line is left out.
  end.paragraph(Text().bold("Итого: ").bold(money(f.amount)), kRight);
  for (const auto& line : act_vat_lines(f)) end.paragraph(line, kRight);
  if (f.vat_on_top) end.paragraph(Text().bold("Всего с НДС: ").bold(money(f.total)), kRight);
  end.space(4);
  // The amount in figures here and the amount in words below both come from f.total, the sum with
  // the tax, whichever way VAT is charged.
  end.paragraph("Всего оказано услуг " + std::to_string(f.lines.size()) + ", на сумму " +
                    money(f.total) + " руб.",
                kBody);
  end.paragraph(Text().bold(amount_in_words_ru(static_cast<double>(f.total) / 100.0)), kBody);
  end.space(4);
  end.paragraph(Text(kRenderedInFull).fixed(), kBody);
  end.space(2);
  end.rule(1);
  end.space(6);

  Table sign;
  sign.columns = {{85}, {85}};
  // A table is used only to set the two parties side by side, so its lines are not drawn.
  sign.grid = false;
  sign.rows.push_back({Text().bold("ИСПОЛНИТЕЛЬ").fixed(), Text().bold("ЗАКАЗЧИК").fixed()});
  sign.rows.push_back({Text(seller.name), Text(buyer.name)});
  sign.rows.push_back({Text(seller.position), Text(buyer.position)});
  // The leading line break leaves height above the rule for a signature by hand.
  sign.rows.push_back({Text("\n_______________ / ").add(seller.director).add(" /"),
                       Text("\n_______________ / ").add(buyer.director).add(" /")});
  sign.rows.push_back({Text("\nМ.П.").fixed(), Text("\nМ.П.").fixed()});
  end.table(std::move(sign));
  // The block is moved into the document, so everything belonging to it has to be added to end
  // before this call.
  doc.keep_together(std::move(end));
  doc.page_footer(
      [](int page, int pages) {
        // An act that fits on one page gets an empty footer: the page count is worth printing only
        // when sheets could be separated.
        if (pages < 2) return Text();
        return Text("Страница " + std::to_string(page) + " из " + std::to_string(pages));
      },
      kRight);
  return doc;
}

// ---- The УПД ---------------------------------------------------------------

// Codes of the units by ОКЕИ for the units people type; "--" for others.
std::string okei_code(const std::string& unit) {
  // Built once, on the first call, and only read afterwards. The match is exact, including case,
  // which is why spellings with and without the final point are listed separately; a unit typed
  // any other way gets dashes rather than a guessed code.
  static const std::map<std::string, std::string> kCodes = {
      {"шт", "796"},       {"шт.", "796"},  {"усл", "876"},   {"усл.", "876"},   {"усл. ед", "876"},
      {"усл. ед.", "876"}, {"ч", "356"},    {"час", "356"},   {"кг", "166"},     {"г", "163"},
      {"т", "168"},        {"м", "006"},    {"м2", "055"},    {"м²", "055"},     {"м3", "113"},
      {"м³", "113"},       {"л", "112"},    {"компл", "839"}, {"компл.", "839"}, {"упак", "778"},
      {"упак.", "778"},    {"пач", "728"},  {"пач.", "728"},  {"мес", "362"},    {"мес.", "362"},
      {"дн", "359"},       {"день", "359"}, {"сут", "359"},   {"км", "008"},     {"кВт·ч", "245"},
      {"год", "366"},
  };
  const auto it = kCodes.find(unit);
  return it == kCodes.end() ? "--" : it->second;
}

constexpr double kUpdSize = 6;
constexpr double kUpdLeading = 7;
constexpr Style kUpdBody{kUpdSize, kUpdLeading, Align::kLeft};
constexpr Style kUpdSmall{5.5, 6.5, Align::kRight};

// The columns of the счёт-фактура in the order and with the numbers of the
// form; column А (code of the goods) stands left of column 1, where the
// УПД allows a column of its own.
struct UpdColumn {
  // Text and not an integer, since the form has numbers such as «1а» and «А».
  const char* number;
  const char* title;
  // The widths add up to 277 mm, the same as 42 + 235 in the header table and 138.5 * 2 in the
  // signature tables. With the 10 mm side margins that makes 297 mm, so widening one column means
  // narrowing another.
  double width_mm;
  Align align;
};
constexpr UpdColumn kUpdColumns[] = {
    {"А", "Код товара/ работ, услуг", 10, Align::kCenter},
    {"1", "№ п/п", 6, Align::kCenter},
    {"1а",
     "Наименование товара (описание выполненных работ, оказанных услуг), имущественного права", 36,
     Align::kLeft},
    {"1б", "Код вида товара", 9, Align::kCenter},
    {"2", "Единица измерения: код", 10, Align::kCenter},
    {"2а", "Единица измерения: условное обозначение (национальное)", 14, Align::kCenter},
    {"3", "Количество (объем)", 12, Align::kRight},
    {"4", "Цена (тариф) за единицу измерения", 16, Align::kRight},
    {"5", "Стоимость товаров (работ, услуг), имущественных прав без налога - всего", 19,
     Align::kRight},
    {"6", "В том числе сумма акциза", 15, Align::kCenter},
    {"7", "Налоговая ставка", 12, Align::kCenter},
    {"8", "Сумма налога, предъявляемая покупателю", 17, Align::kRight},
    {"9", "Стоимость товаров (работ, услуг), имущественных прав с налогом - всего", 19,
     Align::kRight},
    {"10", "Страна происхождения товара: цифровой код", 11, Align::kCenter},
    {"10а", "Страна происхождения товара: краткое наименование", 13, Align::kCenter},
    {"11",
     "Регистрационный номер декларации на товары или регистрационный номер партии товара, "
     "подлежащего прослеживаемости",
     17, Align::kCenter},
    {"12",
     "Количественная единица измерения товара, используемая в целях осуществления "
     "прослеживаемости: код",
     13, Align::kCenter},
    {"12а", "Количественная единица измерения товара: условное обозначение", 12, Align::kCenter},
    {"13",
     "Количество товара, подлежащего прослеживаемости, в количественной единице измерения "
     "товара, используемой в целях осуществления прослеживаемости",
     16, Align::kCenter},
};
// There are 19 columns now. A line row in upd_lines must supply this many cells, and the spans of
// its total rows must add up to it.
constexpr size_t kUpdColumnCount = std::size(kUpdColumns);

Table upd_lines(const Figures& f) {
  Table t;
  t.size = kUpdSize;
  t.leading = kUpdLeading;
  // Widths and alignments come from the same array as the titles and numbers below, so a column
  // cannot get another column's heading.
  for (const auto& c : kUpdColumns) t.columns.push_back({c.width_mm, c.align});
  // Two heading rows: the titles, then the column numbers of the form.
  t.header_rows = 2;
  std::vector<Cell> titles, numbers;
  for (const auto& c : kUpdColumns) {
    titles.emplace_back(Text(c.title).fixed());
    numbers.emplace_back(Text(c.number).fixed());
  }
  t.rows.push_back(std::move(titles));
  t.rows.push_back(std::move(numbers));

  int position = 0;
  for (const auto& line : f.lines) {
    const InvoiceItem& item = *line.item;
    // The price is derived from the rounded cost, not taken from the invoice, because the invoice
    // price may include VAT. A zero quantity would divide by zero and prints dashes. A cost of
    // 1000 rubles for 3 units does not divide evenly, so the printed price times the quantity may
    // miss the cost slightly.
    const double quantity = item.quantity;
    // Price without the tax: the line's cost without it per unit.
    const std::string price =
        quantity != 0 ? fmt_money(static_cast<double>(line.base) / 100.0 / quantity) : "--";
    // Cells stand in the order of kUpdColumns: thirteen up to column 9, then six dashes for
    // columns 10 to 13, covering origin, registration and traceability. Inserting a column there
    // needs a cell at the same place here.
    std::vector<Cell> row = {
        Text("--"),
        Text().whole(std::to_string(++position)),
        Text(item.product_name),
        Text("--"),
        Text(okei_code(item.unit)),
        Text(item.unit.empty() ? std::string("--") : item.unit),
        Text().whole(fmt_decimal(quantity)),
        Text().whole(price),
        Text().whole(money(line.base)),
        Text("без акциза"),
        Text(line.taxed ? rate_text(item.vat_rate) : std::string("без НДС")),
        Text().whole(line.taxed ? money(line.vat) : std::string("без НДС")),
        Text().whole(money(line.total)),
        Text("--"),
        Text("--"),
        Text("--"),
        Text("--"),
        Text("--"),
        Text("--"),
    };
    t.rows.push_back(std::move(row));
  }

  // Totals under columns 5, 8 and 9; 6 and 7 crossed out as on the form.
  auto total_row = [&](Text label, int64_t base, std::string vat, int64_t total) {
    std::vector<Cell> row;
    // The label spans the eight columns from А to 4, which puts the next cell under column 5.
    row.emplace_back(std::move(label), 8);
    row.emplace_back(Text().whole(money(base)));
    row.emplace_back(Text("X"), 2);
    row.emplace_back(Text().whole(std::move(vat)));
    row.emplace_back(Text().whole(money(total)));
    // The cells before this one take 8 + 1 + 2 + 1 + 1 = 13 columns, so the blank cell covers the
    // remaining 19 - 13 = 6. A column added before column 10 changes both the 13 and the spans
    // above.
    row.emplace_back(Text(""), static_cast<int>(kUpdColumnCount) - 13);
    t.rows.push_back(std::move(row));
  };
  // With no taxed line the tax cell says «без НДС» instead of a zero sum; a document whose only
  // rate is 0 % does print a zero, because its rate has an entry.
  total_row(Text().bold("Всего к оплате (9)"), f.base,
            f.per_rate.empty() ? std::string("без НДС") : money(f.vat), f.total);
  // Several rates: the sum of each, so that the buyer books each rate apart.
  if (f.per_rate.size() + (f.any_untaxed ? 1 : 0) > 1) {
    // The breakdown appears when there are at least two groups, untaxed lines counting as one: 20
    // % with 10 %, or 20 % with untaxed lines. A single group would only repeat the total row.
    for (const auto& [rate, r] : f.per_rate)
      total_row(Text("в том числе по ставке " + rate_text(rate)), r.base, money(r.vat), r.total);
    if (f.any_untaxed) {
      // per_rate leaves untaxed lines out, so their cost is added up here. They carry no tax, so
      // the same sum serves both without and with VAT.
      int64_t base = 0;
      for (const auto& line : f.lines)
        if (!line.taxed) base += line.base;
      total_row(Text("в том числе без НДС"), base, "без НДС", base);
    }
  }
  return t;
}

// The header of the form: the status block on the left, the счёт-фактура
// lines (1) to (8) on the right.
Table upd_header(const ClosingDocument& upd, const Party& seller, const Party& buyer,
                 size_t line_count) {
  Table t;
  t.grid = false;
  t.size = kUpdSize;
  t.leading = kUpdLeading;
  t.columns = {{42}, {235}};
  // A document with no status set is printed as status 1, invoice and transfer document in one.
  const std::string status = std::to_string(upd.upd_status.value_or(1));
  Text left;
  left.bold("Универсальный\nпередаточный\nдокумент\n\n")
      .add("Статус: ")
      .bold(status)
      .add("\n\n1 - счет-фактура и передаточный документ (акт)\n2 - передаточный документ (акт)");
  Text right;
  // Each line of the form ends with its number in brackets and a line break. The consignee line is
  // built from a Party holding only the buyer's name and address, so requisites_line leaves out
  // ИНН and КПП, and dashes appear if both are empty. The shipment line refers to the rows of the
  // table: «1» for a single line, «1-3» for three.
  right.bold("Счет-фактура № ")
      .bold(upd.number)
      .bold(" от ")
      .bold(fmt_date(upd.date))
      .add(" (1)\n")
      .add("Исправление № -- от -- (1а)\n")
      .bold("Продавец: ")
      .add(or_dash(seller.name))
      .add(" (2)\n")
      .add("Адрес: ")
      .add(or_dash(seller.address))
      .add(" (2а)\n")
      .add("ИНН/КПП продавца: ")
      .add(inn_kpp(seller))
      .add(" (2б)\n")
      .add("Грузоотправитель и его адрес: он же (3)\n")
      .add("Грузополучатель и его адрес: ")
      .add(or_dash(requisites_line({buyer.name, "", "", buyer.address, "", ""})))
      .add(" (4)\n")
      .add("К платежно-расчетному документу № -- от -- (5)\n")
      .add("Документ об отгрузке: № п/п 1")
      .add(line_count > 1 ? "-" + std::to_string(line_count) : std::string())
      .add(" № ")
      .add(upd.number)
      .add(" от ")
      .add(fmt_date(upd.date))
      .add(" (5а)\n")
      .add(
          "Счета-фактуры, выставленные при получении оплаты, частичной оплаты в счет "
          "предстоящих поставок: № -- от -- (5б)\n")
      .bold("Покупатель: ")
      .add(or_dash(buyer.name))
      .add(" (6)\n")
      .add("Адрес: ")
      .add(or_dash(buyer.address))
      .add(" (6а)\n")
      .add("ИНН/КПП покупателя: ")
      .add(inn_kpp(buyer))
      .add(" (6б)\n")
      .add("Валюта: наименование, код Российский рубль, 643 (7)\n")
      .add("Идентификатор государственного контракта, договора (соглашения) (при наличии): -- (8)");
  t.rows.push_back({std::move(left), std::move(right)});
  return t;
}

Table upd_invoice_signatures(const Settings& s, const Party& seller) {
  Table t;
  t.grid = false;
  t.size = kUpdSize;
  t.leading = kUpdLeading;
  t.columns = {{138.5}, {138.5}};
  // Where no chief accountant is set, the director's name stands in the accountant's place too.
  const std::string accountant =
      s.company_accountant.empty() ? s.company_director : s.company_accountant;
  t.rows.push_back(
      {Text("Руководитель организации или иное уполномоченное лицо  _______________  ")
           .add(seller.director),
       Text("Главный бухгалтер или иное уполномоченное лицо  _______________  ").add(accountant)});
  // The entrepreneur's fields are part of the form and are printed with dashes, whoever the seller
  // is.
  t.rows.push_back(
      {Text("Индивидуальный предприниматель или иное уполномоченное лицо  _______________  --")
           .fixed(),
       Text("Реквизиты свидетельства о государственной регистрации индивидуального "
            "предпринимателя: --")
           .fixed()});
  return t;
}

Table upd_transfer(const ClosingDocument& upd, const Invoice& inv, const Party& seller,
                   const Party& buyer) {
  Table t;
  t.grid = false;
  t.size = kUpdSize;
  t.leading = kUpdLeading;
  t.columns = {{138.5}, {138.5}};
  // These first two rows concern both parties, so their single cell spans both columns; from the
  // next row on the seller is on the left and the buyer on the right.
  t.rows.push_back({Cell(
      Text("Основание передачи (сдачи) / получения (приемки): ").add(basis_of(inv)).add(" [8]"),
      2)});
  t.rows.push_back({Cell(Text("Данные о транспортировке и грузе: -- [9]").fixed(), 2)});
  // Used twice, for the handover [10] and for the person answering for its registration [13], so
  // both name the same seller's signatory.
  const std::string signed_by = seller.position + "  _______________  " + seller.director;
  t.rows.push_back(
      {Text("Товар (груз) передал / услуги, результаты работ, права сдал [10]\n").add(signed_by),
       Text("Товар (груз) получил / услуги, результаты работ, права принял [15]\n")
           .add(buyer.position)
           .add("  _______________  ")
           .add(buyer.director)});
  // The handover date is the date of the document, while the date of receipt is left as a blank
  // for the buyer to fill in by hand.
  t.rows.push_back({Text("Дата отгрузки, передачи (сдачи): ").add(fmt_date(upd.date)).add(" [11]"),
                    Text("Дата получения (приемки): «___» ____________ 20__ г. [16]").fixed()});
  t.rows.push_back({Text("Иные сведения об отгрузке, передаче: -- [12]").fixed(),
                    Text("Иные сведения о получении, приемке: -- [17]").fixed()});
  t.rows.push_back(
      {Text("Ответственный за правильность оформления факта хозяйственной жизни [13]\n")
           .add(signed_by),
       Text("Ответственный за правильность оформления факта хозяйственной жизни [18]\n")
           .add(buyer.position)
           .add("  _______________  ")
           .add(buyer.director)});
  t.rows.push_back({Text("Наименование экономического субъекта - составителя документа: ")
                        .add(or_dash(seller.name))
                        .add(", ИНН/КПП ")
                        .add(inn_kpp(seller))
                        .add(" [14]"),
                    Text("Наименование экономического субъекта - составителя документа: ")
                        .add(or_dash(buyer.name))
                        .add(", ИНН/КПП ")
                        .add(inn_kpp(buyer))
                        .add(" [19]")});
  t.rows.push_back({Text("М.П.").fixed(), Text("М.П.").fixed()});
  return t;
}

print::Document upd_document(const ClosingDocument& upd, const Invoice& inv,
                             const std::optional<Company>& company, const Settings& s) {
  const Figures f = figures_of(inv, s);
  const Party seller = seller_of(s);
  const Party buyer = buyer_of(inv, company);

  // The page setup is handed to the Document constructor, so orientation and margins are set
  // before doc is created.
  print::PageSetup page;
  page.orientation = print::Orientation::kLandscape;
  page.margin_left_mm = page.margin_right_mm = 10;
  page.margin_top_mm = page.margin_bottom_mm = 8;
  print::Document doc(page);
  doc.title("УПД № " + upd.number);
  doc.paragraph(Text("Приложение № 1 к постановлению Правительства Российской Федерации от 26 "
                     "декабря 2011 г. № 1137")
                    .fixed(),
                kUpdSmall);
  // The line count comes from the same figures that upd_lines numbers, so the row range quoted in
  // the header agrees with the table below it.
  doc.table(upd_header(upd, seller, buyer, f.lines.size()));
  doc.space(2);
  doc.table(upd_lines(f));
  doc.space(2);

  // Both signature tables go into one block, which keeps the invoice signatures on the same page
  // as the transfer part.
  print::Flow end;
  end.table(upd_invoice_signatures(s, seller));
  end.space(1);
  end.rule(0.75);
  end.space(1);
  end.table(upd_transfer(upd, inv, seller, buyer));
  doc.keep_together(std::move(end));
  doc.page_footer(
      [](int page_no, int pages) {
        if (pages < 2) return Text();
        // On three pages this gives «Лист 1 из 3», then «Продолжение. Лист 2 из 3», marking later
        // sheets as parts of one document.
        return Text((page_no > 1 ? "Продолжение. Лист " : "Лист ") + std::to_string(page_no) +
                    " из " + std::to_string(pages));
      },
      kUpdSmall);
  return doc;
}

}  // namespace

// Lays the act out completely before rendering it; an amount that cannot be expressed in kopecks
// throws std::runtime_error during the layout, so no partial file is returned. render_upd_pdf
// works the same way.
std::string render_act_pdf(const ClosingDocument& act, const Invoice& invoice,
                           const std::optional<Company>& company, const Settings& settings) {
  return print::render_pdf(act_document(act, invoice, company, settings));
}

std::string render_upd_pdf(const ClosingDocument& upd, const Invoice& invoice,
                           const std::optional<Company>& company, const Settings& settings) {
  return print::render_pdf(upd_document(upd, invoice, company, settings));
}

std::string closing_document_filename(const ClosingDocument& document) {
  // Any kind other than "upd" is named as an act; number 15 gives «УПД_15.pdf» or «Акт_15.pdf».
  return (document.kind == "upd" ? "УПД_" : "Акт_") + document.number + ".pdf";
}

}  // namespace quillory
