// The payment invoice as a print form: the layout of the paper invoice
// described through the print engine, which does the shaping, the page
// breaks and the PDF.
#include "documents/invoice_pdf.h"

#include <set>

#include "documents/number_words.h"
#include "documents/payment_qr.h"
#include "documents/print/document.h"
#include "documents/russian_format.h"

namespace quillory {
namespace {

using print::Align;
using print::Cell;
using print::Column;
using print::Style;
using print::Table;
using print::Text;

constexpr Style kBody{9, 11, Align::kLeft};
constexpr Style kTitle{12, 14, Align::kCenter};
constexpr Style kRight{9, 11, Align::kRight};

constexpr const char* kTerms =
    "Оплата данного счета означает согласие Заказчика с условиями оказания услуг:\n"
    "1. Исполнитель обязуется оказать Заказчику услуги, а Заказчик обязуется их принять и "
    "оплатить.\n"
    "2. Сведения об оказываемых услугах содержатся в настоящем счете.\n"
    "3. Оплата услуг осуществляется Заказчиком путем безналичного перевода денежных средств "
    "на расчетный счет Исполнителя с обязательным указанием в платежном поручении "
    "реквизитов настоящего счета.\n"
    "4. Приемка оказанных услуг осуществляется путем подписания Заказчиком и Исполнителем "
    "акта об оказании услуг.";

constexpr const char* kSignatureLine = " _______________";

std::string vat_line(const Invoice& invoice, const Settings& settings) {
  // A seller exempt from VAT charges none whatever rate a line carries.
  if (!settings.vat_payer) return "Без налога (НДС)";
  std::set<double> rates;
  for (const auto& item : invoice.items) rates.insert(item.vat_rate);
  if (rates.size() == 1 && *rates.begin() <= 0) return "Без налога (НДС) -";
  // VAT charged on top of the total is not "included" in it; half a kopeck
  // keeps the sums' floating-point noise from deciding.
  if (invoice.total_with_vat - invoice.total_amount >= 0.005)
    return "НДС: " + fmt_money(invoice.vat_amount);
  return "В том числе НДС: " + fmt_money(invoice.vat_amount);
}

// Bank details of the own company in the frame of a payment order: the
// bank's name as the user typed it (legal form and town included), no line
// at all when there is none.
Table bank_table(const Settings& s, double width_mm = 160) {
  Table t;
  t.columns = {{width_mm - 25}, {25, Align::kCenter}};
  t.valign = print::VAlign::kMiddle;
  Text bank;
  if (!s.bank_name.empty()) bank.add(s.bank_name).add("\n");
  bank.add("БИК ").add(s.bank_bik).add("\nСч. № ").add(s.bank_corr_account);
  t.rows.push_back({bank, Text("Банк получателя").fixed()});
  t.rows.push_back({Text("ИНН ")
                        .add(s.company_inn)
                        .add(" КПП ")
                        .add(s.company_kpp)
                        .add("\nСч. № ")
                        .add(s.bank_settlement_account)
                        .add("\n")
                        .add(s.company_name),
                    Text("Получатель").fixed()});
  return t;
}

// The bank block, with the payment QR code beside it on the right, where a
// payer looks for the bank details: the code is 36 mm wide with its quiet
// zone, the bank table narrows to leave it room. Without the account, the
// BIK or the bank's name there is no code, and the table keeps its width.
void add_bank_block(print::Document& doc, const Invoice& inv, const Settings& s) {
  const auto qr = payment_qr_text(inv, s);
  if (!qr) {
    doc.table(bank_table(s));
    return;
  }
  constexpr double kQrMm = 36;
  print::Figure code = qr_figure(*qr, kQrMm);
  code.align = Align::kRight;
  code.beside_next = true;
  doc.figure(std::move(code));
  Table bank = bank_table(s, 170 - kQrMm - 4);
  bank.align = Align::kLeft;
  doc.table(std::move(bank));
}

// The lines under a header row repeated on every page.
Table lines_table(const Invoice& inv) {
  Table t;
  t.columns = {{10, Align::kCenter, print::Wrap::kWords},
               {80},
               {15, Align::kCenter},
               {15, Align::kCenter},
               {25, Align::kRight},
               {25, Align::kRight}};
  t.header_rows = 1;
  t.rows.reserve(inv.items.size() + 1);
  t.rows.push_back({Text().bold("№").fixed(), Text().bold("Товары (работы, услуги)").fixed(),
                    Text().bold("Кол-во").fixed(), Text().bold("Ед.").fixed(),
                    Text().bold("Цена").fixed(), Text().bold("Сумма").fixed()});
  int position = 0;
  for (const auto& item : inv.items) {
    t.rows.push_back({Text().whole(std::to_string(++position)), Text(item.product_name),
                      Text().whole(fmt_decimal(item.quantity)),
                      Text(item.unit.empty() ? std::string("---") : item.unit),
                      Text().whole(fmt_money(item.price)), Text().whole(fmt_money(item.amount))});
  }
  return t;
}

print::Document invoice_document(const Invoice& inv, const std::optional<Company>& company,
                                 const Settings& s) {
  print::Document doc;  // A4 portrait, margins 20 mm at the sides and 15 mm above and below
  doc.title("Счет на оплату № " + inv.number);
  add_bank_block(doc, inv, s);
  doc.space(10);
  doc.paragraph(
      Text().bold("Счет на оплату № ").bold(inv.number).bold(" от ").bold(fmt_date(inv.date)),
      kTitle);
  doc.space(5);
  doc.paragraph(Text()
                    .bold("Поставщик (Исполнитель)")
                    .add(": ")
                    .add(s.company_name)
                    .add(", ИНН ")
                    .add(s.company_inn)
                    .add(", КПП ")
                    .add(s.company_kpp)
                    .add(", ")
                    .add(s.company_address)
                    .add(", тел.: ")
                    .add(s.company_phone),
                kBody);
  doc.space(5);
  const std::string buyer_name =
      !inv.buyer_name.empty() ? inv.buyer_name : (company ? company->name : "");
  const std::string buyer_address =
      !inv.buyer_address.empty() ? inv.buyer_address : (company ? company->legal_address : "");
  doc.paragraph(Text()
                    .bold("Покупатель (Заказчик)")
                    .add(": ")
                    .add(buyer_name)
                    .add(", ИНН ")
                    .add(inv.buyer_inn)
                    .add(", КПП ")
                    .add(inv.buyer_kpp)
                    .add(", ")
                    .add(buyer_address),
                kBody);
  // No printed "Основание:" with nothing after it: an invoice without a
  // contract or order behind it simply has no such line.
  if (!inv.foundation.empty()) doc.paragraph(Text("Основание: ").add(inv.foundation), kBody);
  doc.space(5);
  doc.table(lines_table(inv));
  doc.space(5);

  // The totals, the amount in words, the terms and the signatures form one
  // block: a signature alone at the top of a page, cut off from the sum it
  // signs for, is not accepted by a buyer's accountant.
  print::Flow end;
  end.paragraph("Итого: " + fmt_money(inv.total_amount), kRight);
  end.paragraph(vat_line(inv, s), kRight);
  end.paragraph("Всего к оплате: " + fmt_money(inv.total_with_vat), kRight);
  end.space(5);
  end.paragraph("Всего наименований " + std::to_string(inv.items.size()) + ", на сумму " +
                    fmt_money(inv.total_with_vat) + " руб.",
                kBody);
  end.paragraph(amount_in_words_ru(inv.total_with_vat), kBody);
  end.space(5);
  end.paragraph(Text(kTerms).fixed(), kBody);
  end.space(15);

  const std::string accountant =
      s.company_accountant.empty() ? s.company_director : s.company_accountant;
  Table signatures;
  signatures.columns = {{80}, {80}};
  signatures.grid = false;
  signatures.rows.push_back({Text("Руководитель ").add(s.company_director).add(kSignatureLine),
                             Text("Бухгалтер ").add(accountant).add(kSignatureLine)});
  end.table(std::move(signatures));
  doc.keep_together(std::move(end));
  // A long invoice says which sheet is which and how many there are; a
  // one-page invoice prints no number at all.
  doc.page_footer(
      [](int page, int pages) {
        if (pages < 2) return Text();
        return Text("Страница " + std::to_string(page) + " из " + std::to_string(pages));
      },
      kRight);
  return doc;
}

}  // namespace

std::string render_invoice_pdf(const Invoice& invoice, const std::optional<Company>& company,
                               const Settings& settings) {
  return print::render_pdf(invoice_document(invoice, company, settings));
}

}  // namespace quillory
