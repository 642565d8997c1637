// Documents by e-mail: the letter a document's «Отправить по почте» (or an
// owed invoice's «Напомнить») opens in the compose page, and the sendings a
// document's page shows. The letter is only proposed here; send_email sends
// it and records the sending (mail_send_api.cpp).
#include <algorithm>
#include <cstdio>

#include "api/document_files.h"
#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "documents/contract_text.h"  // replace_placeholders, today_iso
#include "documents/russian_format.h"
#include "util/encoding.h"
#include "util/text.h"

namespace quillory {
namespace {

// Proposes a letter for a stored document and lists the sendings recorded for one. The document's
// kind selects a builder, which renders the file, loads the record and fills a table of
// placeholder values. The handler then picks the mail template, puts the values into its subject
// and body, and answers with the recipients and the attachment. The placeholder names set by the
// builders must match those used in the templates.
const Param kKind{"kind", ParamKind::kText};
const Param kDocumentId{"document_id", ParamKind::kRowId, std::nullopt, "номер документа"};
const Param kPurpose{"purpose", ParamKind::kText, Json("document")};

// 12.03.2026 for 2026-03-12, as letters and 1С write a date; anything else as it is.
std::string short_date(const std::string& iso) {
  int y = 0, m = 0, d = 0;
  // Text after the day is dropped, so 2026-03-12T10:00 gives 12.03.2026, while 2026-3-1 has under
  // ten characters and comes back unchanged. The field widths hold the result to ten characters,
  // which fits the buffer.
  if (iso.size() < 10 || std::sscanf(iso.c_str(), "%4d-%2d-%2d", &y, &m, &d) != 3) return iso;
  char out[16];
  std::snprintf(out, sizeof out, "%02d.%02d.%04d", d, m, y);
  return out;
}

// The figure alone: the template says «руб.» itself, so that a sentence
// ending on the sum does not end on «руб..».
std::string money(double roubles) { return fmt_money(roubles); }

// What the page needs to open the compose form on a document's letter.
struct Letter {
  DocumentFile file;
  // Empty when the counterparty is not found; the letter is still proposed, with an empty name and
  // no addresses.
  std::optional<Company> company;
  PlaceholderTable values;
};

// Call this after the builder has assigned `values`: that assignment replaces the whole table and
// would drop the two entries added here.
void add_parties(Letter& letter, const Settings& settings) {
  letter.values.emplace_back("company_name", letter.company ? letter.company->name : "");
  letter.values.emplace_back("our_company_name", settings.company_name);
}

// The invoice's letter; its due date and what is still owed come from the
// receivables, the one place that knows both.
std::optional<Letter> invoice_letter(const Database& db, int64_t invoice_id) {
  auto file = invoice_pdf_file(db, invoice_id);
  const auto invoice = db.invoices().get_invoice(invoice_id);
  if (!file || !invoice) return std::nullopt;
  Letter letter{std::move(*file), db.companies().get(invoice->company_id), {}};
  ReceivablesFilter filter;
  filter.company_id = invoice->company_id;
  // The invoice's own due date and full total stand unless the receivables list this invoice.
  std::string due = invoice->due_date;
  double debt = invoice->total_with_vat;
  for (const Receivable& r : db.payments().receivables(filter, today_iso())) {
    if (r.invoice.id != invoice->id) continue;
    due = r.due_date;
    // The subtraction is done in whole kopecks to avoid rounding errors of fractions: 1000.10 less
    // 300.05 is 100010 - 30005 = 70005, which gives 700.05.
    debt = double(to_kopecks(invoice->total_with_vat) - r.paid_kopecks) / 100.0;
  }
  // An overpaid invoice shows no debt: 1000 billed and 1200 paid leaves -200, which is written as
  // 0.
  letter.values = {{"number", invoice->number},
                   {"date", short_date(invoice->date)},
                   {"total", money(invoice->total_with_vat)},
                   {"due_date", short_date(due)},
                   {"debt", money(debt > 0 ? debt : 0.0)}};
  add_parties(letter, db.settings().get_settings());
  return letter;
}

std::optional<Letter> closing_letter(const Database& db, int64_t closing_id) {
  auto file = closing_pdf_file(db, closing_id);
  const auto print = db.closing_documents().get_for_print(closing_id);
  if (!file || !print) return std::nullopt;
  const auto& [doc, inv] = *print;
  // Counterparty and settings come from the print record, so the letter needs no lookups of its
  // own for them. The total below is likewise the invoice's.
  Letter letter{std::move(*file), inv.company, {}};
  letter.values = {{"document", doc.kind == "upd" ? "УПД" : "Акт"},
                   {"number", doc.number},
                   {"date", short_date(doc.date)},
                   {"total", money(inv.invoice.total_with_vat)},
                   {"invoice_number", inv.invoice.number}};
  add_parties(letter, inv.settings);
  return letter;
}

std::optional<Letter> contract_letter(const Database& db, int64_t contract_id) {
  auto file = contract_docx_file(db, contract_id);
  const auto contract = db.contracts().get_contract(contract_id);
  if (!file || !contract) return std::nullopt;
  Letter letter{std::move(*file), db.companies().get(contract->company_id), {}};
  // A contract may lack a date or an amount: the date then stays empty, as short_date returns
  // short text untouched, and the total is written as 0.
  letter.values = {{"number", contract->number},
                   {"date", short_date(contract->date.value_or(""))},
                   {"total", money(contract->amount.value_or(0.0))}};
  add_parties(letter, db.settings().get_settings());
  return letter;
}

// The counterparty's address first, then its contacts' ones, each once.
Json addresses_of(const Database& db, const std::optional<Company>& company) {
  Json out = Json::array();
  if (!company) return out;
  std::vector<std::string> seen;
  auto add = [&](const std::string& email, const std::string& label) {
    // Trimming comes before the comparison, so a stray space does not produce a second entry.
    // Letter case does count. The first label wins: a contact sharing the counterparty's address
    // is not listed again.
    const std::string e(trim_ascii(email));
    if (e.empty() || std::find(seen.begin(), seen.end(), e) != seen.end()) return;
    seen.push_back(e);
    out.push_back(Json{{"email", e}, {"label", label}});
  };
  // The order matters, because the handler proposes the first address as the recipient.
  add(company->email, company->name);
  // The id is read without a check, so the company must be one loaded from the database.
  for (const Contact& c : db.contacts().by_company(*company->id))
    add(c.email, c.position.empty() ? c.name : c.name + ", " + c.position);
  return out;
}

}  // namespace

void add_document_mail_api(Registry& registry, Database& db) {
  registry.add({"prepare_document_email", {kKind, kDocumentId, kPurpose}, OnFailure::kResult},
               [&db](const Args& a) -> Json {
                 const std::string kind = a.text("kind").value_or("");
                 const int64_t id = a.row_id("document_id");
                 const std::string purpose = a.text("purpose").value_or("document");
                 if (purpose != "document" && purpose != "reminder")
                   return failure_result("Неизвестная цель письма: «" + purpose + "»");
                 // Only the invoice's letter fills "due_date" and "debt", the values a reminder
                 // speaks of.
                 if (purpose == "reminder" && kind != "invoice")
                   return failure_result("Напоминание об оплате отправляется только по счёту");
                 std::optional<Letter> letter;
                 if (kind == "invoice")
                   letter = invoice_letter(db, id);
                 else if (kind == "closing")
                   letter = closing_letter(db, id);
                 else if (kind == "contract")
                   letter = contract_letter(db, id);
                 else
                   return failure_result("Неизвестный вид документа: «" + kind + "»");
                 // Builders return nothing for a missing record, so an unknown kind and a missing
                 // document get different messages.
                 if (!letter) return failure_result("Документ не найден: возможно, его удалили");

                 // A reminder differs from the plain invoice letter only in its template; the
                 // values and the attached file are built the same way.
                 const std::string template_kind = purpose == "reminder" ? "reminder" : kind;
                 const auto tpl = db.mail_tasks().document_template(template_kind);
                 const Json addresses = addresses_of(db, letter->company);
                 // Without a template the subject and body are empty, yet the addresses and the
                 // attachment are still given. The attachment's "size" counts the file's own
                 // bytes, not the longer base64 text: 3000 bytes are sent as 4000 characters.
                 return Json{
                     {"success", true},
                     {"document_kind", kind},
                     {"document_id", id},
                     {"purpose", purpose},
                     {"company_id", letter->company ? Json(*letter->company->id) : Json(nullptr)},
                     {"company_name", letter->company ? letter->company->name : ""},
                     {"to", addresses.empty() ? "" : addresses[0]["email"].get<std::string>()},
                     {"addresses", addresses},
                     {"template_name", tpl ? tpl->name : ""},
                     {"subject", tpl ? replace_placeholders(tpl->subject, letter->values) : ""},
                     {"body", tpl ? replace_placeholders(tpl->body, letter->values) : ""},
                     {"attachment", Json{{"name", letter->file.name},
                                         {"size", letter->file.bytes.size()},
                                         {"data", encode_base64(letter->file.bytes)}}}};
               });
  registry.add(
      {"get_document_sendings", {kKind, kDocumentId}, OnFailure::kEmptyList}, [&db](const Args& a) {
        // The kind is not checked here as it is above; an absent one reaches the store as empty
        // text.
        return list_text(
            db.document_mail().sendings(a.text("kind").value_or(""), a.row_id("document_id")));
      });
}

}  // namespace quillory
