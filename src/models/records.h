#pragma once
// The records that every layer passes around. Plain values with the
// defaults of their tables; to_dict() gives the JSON form the pages see, one
// key per field in field order. A field that may be null is std::optional.
//
// Each record lists its fields once, in fields(): name, member and the few
// rules in which a field departs from the common ones (below). The JSON
// form, the database's row reader and bind lists, and the reader of page
// values are all derived from that list, so a name or a default cannot
// disagree between them. A field's default is its initializer in the struct.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "models/json.h"

namespace quillory {

using OptInt = std::optional<int64_t>;
using OptText = std::optional<std::string>;
using OptReal = std::optional<double>;

// How a field departs from the common rules. The common rules are:
//  - row reader: a null column gives the record default for plain values
//    (false for flags) and null for optional ones;
//  - page reader: a missing key gives the record default; a present key is
//    converted as sent, null included (null text becomes "", null for an
//    optional value stays null, null for a number fails);
//  - bind lists: every field is written except those marked below.
enum FieldRule : unsigned {
  kPlain = 0,
  // Filled by the database (id, timestamps): never written, never taken
  // from the page.
  kByDatabase = 1u << 0,
  // The owning record's id of a child row: written by the parent's store,
  // never taken from the page.
  kParentId = 1u << 1,
  // A NOT NULL text: null from the page fails with
  // "Не заполнено обязательное поле «name»"; for an optional number null fails.
  kRequired = 1u << 2,
  // Row reader: an empty text reads as the record default too.
  kEmptyReadsDefault = 1u << 3,
  // Row reader: 0 reads as the record default too.
  kZeroReadsDefault = 1u << 4,
  // Row reader: null reads as the record default (for an optional value).
  kNullReadsDefault = 1u << 5,
  // Not rewritten by an update (an invoice keeps its counterparty).
  kKeptOnUpdate = 1u << 6,
  // Page reader: a present null takes the default as well.
  kPageNullIsDefault = 1u << 7,
  // Page reader: left to an explicit step of the function that reads it.
  kOwnPageStep = 1u << 8,
  // Row reader and page reader use `stored_default` instead of the record
  // default (a product made or read without a VAT rate gets 22).
  kStoredDefault = 1u << 9,
};

// One field of record R whose member has type T.
template <class R, class T>
struct Field {
  using Record = R;
  using Type = T;
  const char* name;
  T R::*member;
  unsigned rules = kPlain;
  double stored_default = 0.0;  // used with kStoredDefault on real fields only

  constexpr bool has(unsigned rule) const { return (rules & rule) != 0; }
};

template <class R, class T>
constexpr Field<R, T> field(const char* name, T R::*member, unsigned rules = kPlain,
                            double stored_default = 0.0) {
  return {name, member, rules, stored_default};
}

// Calls f(field) for every field of record R, in field order.
template <class R, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... fs) { (f(fs), ...); }, R::fields());
}

template <class R>
constexpr size_t field_count() {
  return std::tuple_size_v<decltype(R::fields())>;
}

struct Company {
  OptInt id;
  std::string name, inn, kpp, ogrn, legal_address, bank_name, bik, corr_account, settlement_account,
      director, contact_person, phone, email;
  // Empty: documents print kDefaultDirectorPosition («Генеральный директор»).
  std::string director_position;
  // Put away: hidden from lists and pickers, documents kept. Changed only
  // by its own operation, never by saving the card.
  bool archived = false;
  OptText created_at, updated_at;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Company;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("name", &R::name, kRequired),
                      field("inn", &R::inn),
                      field("kpp", &R::kpp),
                      field("ogrn", &R::ogrn),
                      field("legal_address", &R::legal_address),
                      field("bank_name", &R::bank_name),
                      field("bik", &R::bik),
                      field("corr_account", &R::corr_account),
                      field("settlement_account", &R::settlement_account),
                      field("director", &R::director),
                      field("contact_person", &R::contact_person),
                      field("phone", &R::phone),
                      field("email", &R::email),
                      field("archived", &R::archived, kByDatabase),
                      field("created_at", &R::created_at, kByDatabase),
                      field("updated_at", &R::updated_at, kByDatabase),
                      field("director_position", &R::director_position)};
  }
};

// A product made from the page or read from the file always carries an
// explicit rate: 22 where none is given. The record default of 20 applies
// only to a Product constructed without one.
inline constexpr double kProductStoredVatRate = 22.0;

struct Product {
  OptInt id;
  std::string name, unit;
  double price = 0.0;
  double vat_rate = 20.0;
  std::string description;
  bool is_according_to_contract = false;
  std::string periodicity_type = "none";
  OptText created_at;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Product;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("name", &R::name, kRequired),
                      field("unit", &R::unit),
                      field("price", &R::price),
                      field("vat_rate", &R::vat_rate, kStoredDefault, kProductStoredVatRate),
                      field("description", &R::description),
                      field("is_according_to_contract", &R::is_according_to_contract),
                      field("periodicity_type", &R::periodicity_type, kEmptyReadsDefault),
                      field("created_at", &R::created_at, kByDatabase)};
  }
};

// Every column but template_id reads back null when it is null in the file,
// so the texts and the amount are optional; the page never sends a null
// amount (it fails the call).
struct Contract {
  OptInt id;
  int64_t company_id = 0;
  int64_t template_id = 0;  // 0: made by hand, or null in the file
  std::string number;
  OptText date = std::string();
  OptText subject = std::string();
  OptReal amount = 0.0;
  OptText status = std::string("active");
  OptText start_date = std::string();
  OptText end_date = std::string();
  OptText description = std::string();
  OptText created_at, updated_at;
  // The VAT rate in percent the contract states its amount with; null when
  // it says nothing of VAT, 0 for «НДС не облагается».
  OptReal vat_rate;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Contract;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("company_id", &R::company_id),
                      field("template_id", &R::template_id, kPageNullIsDefault),
                      field("number", &R::number, kRequired),
                      field("date", &R::date),
                      field("subject", &R::subject),
                      field("amount", &R::amount, kRequired),
                      field("status", &R::status),
                      field("start_date", &R::start_date),
                      field("end_date", &R::end_date),
                      field("description", &R::description),
                      field("created_at", &R::created_at, kByDatabase),
                      field("updated_at", &R::updated_at, kByDatabase),
                      field("vat_rate", &R::vat_rate)};
  }
};

struct InvoiceItem {
  OptInt id;
  OptInt invoice_id;
  OptInt product_id;
  std::string product_name;
  double quantity = 0.0;
  std::string unit;
  double price = 0.0;
  double amount = 0.0;
  double vat_rate = 20.0;  // also what a null column reads as; a stored 0 stays 0
  std::string description;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = InvoiceItem;
    return std::tuple{
        field("id", &R::id, kByDatabase),    field("invoice_id", &R::invoice_id, kParentId),
        field("product_id", &R::product_id), field("product_name", &R::product_name, kRequired),
        field("quantity", &R::quantity),     field("unit", &R::unit),
        field("price", &R::price),           field("amount", &R::amount),
        field("vat_rate", &R::vat_rate),     field("description", &R::description)};
  }
};

struct Invoice {
  OptInt id;
  int64_t company_id = 0;
  std::string number, date, supplier_name, supplier_inn, supplier_kpp, supplier_address,
      supplier_phone, buyer_name, buyer_inn, buyer_kpp, buyer_address, foundation;
  double total_amount = 0.0;
  double vat_amount = 0.0;
  double total_with_vat = 0.0;
  std::string bank_name, bank_bik, bank_corr_account, bank_settlement_account;
  std::string status = "draft";
  OptText created_at, updated_at;
  // The last day to pay (YYYY-MM-DD); empty: the invoice date plus the
  // settings' invoice_due_days.
  std::string due_date;
  std::vector<InvoiceItem> items;  // not a column: read and written by the store
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Invoice;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("company_id", &R::company_id, kKeptOnUpdate),
                      field("number", &R::number, kRequired),
                      field("date", &R::date),
                      field("supplier_name", &R::supplier_name),
                      field("supplier_inn", &R::supplier_inn),
                      field("supplier_kpp", &R::supplier_kpp),
                      field("supplier_address", &R::supplier_address),
                      field("supplier_phone", &R::supplier_phone),
                      field("buyer_name", &R::buyer_name),
                      field("buyer_inn", &R::buyer_inn),
                      field("buyer_kpp", &R::buyer_kpp),
                      field("buyer_address", &R::buyer_address),
                      field("foundation", &R::foundation),
                      field("total_amount", &R::total_amount),
                      field("vat_amount", &R::vat_amount),
                      field("total_with_vat", &R::total_with_vat),
                      field("bank_name", &R::bank_name),
                      field("bank_bik", &R::bank_bik),
                      field("bank_corr_account", &R::bank_corr_account),
                      field("bank_settlement_account", &R::bank_settlement_account),
                      field("status", &R::status),
                      field("created_at", &R::created_at, kByDatabase),
                      field("updated_at", &R::updated_at, kByDatabase),
                      field("due_date", &R::due_date)};
  }
};

// A closing document made from an invoice: an act («act») or a УПД («upd»,
// status 1 = счёт-фактура and transfer document, 2 = transfer document
// only). Only the number, the date and the status are its own: lines,
// buyer and amounts are taken from the invoice when it is printed.
struct ClosingDocument {
  OptInt id;
  int64_t invoice_id = 0;
  std::string kind = "act";
  std::string number, date;
  OptInt upd_status;  // null for an act
  OptText created_at;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = ClosingDocument;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("invoice_id", &R::invoice_id, kKeptOnUpdate),
                      field("kind", &R::kind, kRequired),
                      field("number", &R::number, kRequired),
                      field("date", &R::date),
                      field("upd_status", &R::upd_status),
                      field("created_at", &R::created_at, kByDatabase)};
  }
};

// Money received or paid out, from the page («Добавить оплату») or from a
// bank statement. invoice_id (or supplier_invoice_id for money paid out) is
// null while nobody has said which invoice it pays. The amount is in roubles as the pages show it;
// sums and comparisons go through kopecks (to_kopecks), never through floating sums.
struct Payment {
  OptInt id;
  OptInt invoice_id;
  std::string date;  // YYYY-MM-DD
  double amount = 0.0;
  std::string payer_name, payer_inn, payer_account, purpose, document_number;
  std::string source = "manual";  // "manual" or "bank"
  // Date, document number, amount and payer account of a bank document:
  // the same document imported twice is stored once. Null for manual ones.
  OptText import_key;
  OptText created_at;
  // Money paid out: "out", tied to a supplier's invoice rather than to one
  // of ours, and the payee is the other party. Money received: "in".
  OptInt supplier_invoice_id;
  std::string direction = "in";
  std::string payee_name, payee_inn, payee_account;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Payment;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("invoice_id", &R::invoice_id),
                      field("date", &R::date),
                      field("amount", &R::amount),
                      field("payer_name", &R::payer_name),
                      field("payer_inn", &R::payer_inn),
                      field("payer_account", &R::payer_account),
                      field("purpose", &R::purpose),
                      field("document_number", &R::document_number),
                      field("source", &R::source, kOwnPageStep),
                      field("import_key", &R::import_key, kOwnPageStep),
                      field("created_at", &R::created_at, kByDatabase),
                      field("supplier_invoice_id", &R::supplier_invoice_id),
                      field("direction", &R::direction, kEmptyReadsDefault | kOwnPageStep),
                      field("payee_name", &R::payee_name),
                      field("payee_inn", &R::payee_inn),
                      field("payee_account", &R::payee_account)};
  }
};

// A line of a supplier's invoice, as the supplier wrote it.
struct SupplierInvoiceItem {
  OptInt id;
  OptInt supplier_invoice_id;
  std::string product_name;
  double quantity = 0.0;
  std::string unit;
  double price = 0.0;
  double amount = 0.0;
  double vat_rate = 0.0;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = SupplierInvoiceItem;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("supplier_invoice_id", &R::supplier_invoice_id, kParentId),
                      field("product_name", &R::product_name, kRequired),
                      field("quantity", &R::quantity),
                      field("unit", &R::unit),
                      field("price", &R::price),
                      field("amount", &R::amount),
                      field("vat_rate", &R::vat_rate)};
  }
};

// An invoice a supplier issued to us: what we owe. company_id is the
// supplier's card; total_amount is the sum to pay, VAT included. file_path
// is the source document kept in the program's folder (empty when none),
// set by the function that keeps it, never taken from the page as is.
struct SupplierInvoice {
  OptInt id;
  int64_t company_id = 0;
  std::string number, date, due_date;
  double total_amount = 0.0;
  double vat_amount = 0.0;
  std::string purpose, file_path;
  OptInt email_id;  // the letter it came with
  OptText created_at;
  std::vector<SupplierInvoiceItem> items;  // not a column: read and written by the store
  Json to_dict() const;

  static constexpr auto fields() {
    using R = SupplierInvoice;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("company_id", &R::company_id),
                      field("number", &R::number, kRequired),
                      field("date", &R::date),
                      field("due_date", &R::due_date),
                      field("total_amount", &R::total_amount),
                      field("vat_amount", &R::vat_amount),
                      field("purpose", &R::purpose),
                      field("file_path", &R::file_path, kOwnPageStep),
                      field("email_id", &R::email_id),
                      field("created_at", &R::created_at, kByDatabase)};
  }
};

// Roubles as whole kopecks, rounded as the printed forms round them
// (kopecks_of: half away from zero on the amount as written): every money
// comparison and sum is made on these.
int64_t to_kopecks(double roubles);

// Base address of an LM Studio server on this machine.
inline constexpr const char* kLocalLmStudioAddress = "http://localhost:1234/v1";

// The record defaults double as the read fallbacks of null or empty columns
// (kEmptyReadsDefault), except the two flags, which read false when null.
// default_vat_rate is optional because a page may save it as null; it reads
// back as 22.0 (the general rate since 2026), as does a stored 0; a stored
// 20 stays 20. vat_payer false: the company is exempt and its documents
// print «Без налога (НДС)».
struct Settings {
  OptInt id;
  std::string company_name, company_inn, company_kpp, company_ogrn, company_address, company_phone,
      company_email, company_director, company_accountant, bank_name, bank_bik, bank_corr_account,
      bank_settlement_account;
  // Empty: documents print «Генеральный директор».
  std::string company_director_position;
  bool ai_enabled = false;
  std::string ai_api_key;
  std::string ai_model = "gpt-3.5-turbo";
  std::string ai_model_name = "gpt-3.5-turbo";
  std::string ai_provider = "openai";
  std::string ai_endpoint, ai_endpoint_llama;
  std::string ai_endpoint_lmstudio = kLocalLmStudioAddress;
  std::string ai_prompt_template;
  bool ai_auto_suggest = true;
  std::string default_vat_type = "22";
  OptReal default_vat_rate = 22.0;
  std::string default_currency = "RUB";
  std::string invoice_format = "СЧ-{YYYY}-{NNN}";
  std::string contract_format = "Д-{YYYY}-{NNN}";
  std::string contract_city = "г. Москва";
  bool vat_payer = true;
  // Numbering of the act and the УПД, per kind and year; the placeholders
  // of invoice_format.
  std::string act_format = "{NNN}";
  std::string upd_format = "{NNN}";
  // Days from an invoice's date to its due date, proposed for new invoices.
  int64_t invoice_due_days = 5;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Settings;
    constexpr unsigned kText = kEmptyReadsDefault;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("company_name", &R::company_name, kText),
                      field("company_inn", &R::company_inn, kText),
                      field("company_kpp", &R::company_kpp, kText),
                      field("company_ogrn", &R::company_ogrn, kText),
                      field("company_address", &R::company_address, kText),
                      field("company_phone", &R::company_phone, kText),
                      field("company_email", &R::company_email, kText),
                      field("company_director", &R::company_director, kText),
                      field("company_accountant", &R::company_accountant, kText),
                      field("bank_name", &R::bank_name, kText),
                      field("bank_bik", &R::bank_bik, kText),
                      field("bank_corr_account", &R::bank_corr_account, kText),
                      field("bank_settlement_account", &R::bank_settlement_account, kText),
                      field("ai_enabled", &R::ai_enabled),
                      field("ai_api_key", &R::ai_api_key, kText | kOwnPageStep),
                      field("ai_model", &R::ai_model, kText),
                      field("ai_model_name", &R::ai_model_name, kText | kOwnPageStep),
                      field("ai_provider", &R::ai_provider, kText),
                      field("ai_endpoint", &R::ai_endpoint, kText),
                      field("ai_endpoint_llama", &R::ai_endpoint_llama, kText),
                      field("ai_endpoint_lmstudio", &R::ai_endpoint_lmstudio, kText),
                      field("ai_prompt_template", &R::ai_prompt_template, kText),
                      field("ai_auto_suggest", &R::ai_auto_suggest),
                      field("default_vat_type", &R::default_vat_type, kText),
                      field("default_vat_rate", &R::default_vat_rate,
                            kNullReadsDefault | kZeroReadsDefault | kOwnPageStep),
                      field("default_currency", &R::default_currency, kText),
                      field("invoice_format", &R::invoice_format, kText),
                      field("contract_format", &R::contract_format, kText),
                      field("contract_city", &R::contract_city, kText),
                      field("company_director_position", &R::company_director_position, kText),
                      field("vat_payer", &R::vat_payer),
                      field("act_format", &R::act_format, kText),
                      field("upd_format", &R::upd_format, kText),
                      field("invoice_due_days", &R::invoice_due_days)};
  }
};

struct ContractTemplateClause {
  OptInt id;
  int64_t template_id = 0;
  int64_t number = 1;
  std::string title, text;
  int64_t sort_order = 0;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = ContractTemplateClause;
    return std::tuple{
        field("id", &R::id, kByDatabase), field("template_id", &R::template_id, kParentId),
        field("number", &R::number),      field("title", &R::title),
        field("text", &R::text),          field("sort_order", &R::sort_order)};
  }
};

struct ContractTemplateAppendix {
  OptInt id;
  int64_t template_id = 0;
  std::string name, title, content;
  int64_t sort_order = 0;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = ContractTemplateAppendix;
    return std::tuple{
        field("id", &R::id, kByDatabase), field("template_id", &R::template_id, kParentId),
        field("name", &R::name),          field("title", &R::title),
        field("content", &R::content),    field("sort_order", &R::sort_order)};
  }
};

struct ContractTemplate {
  OptInt id;
  std::string name, title, intro;
  OptText created_at, updated_at;
  // What the contract calls the two sides: our company, then the
  // counterparty («Поставщик»/«Покупатель», «Арендодатель»/«Арендатор»).
  std::string our_role = "Исполнитель";
  std::string company_role = "Заказчик";
  // Not columns: the store reads and writes the children, the list query
  // fills the counts.
  std::vector<ContractTemplateClause> clauses;
  std::vector<ContractTemplateAppendix> appendixes;
  // Filled by the list query, which loads no children; 0 means "count the lists".
  int64_t clauses_count = 0;
  int64_t appendixes_count = 0;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = ContractTemplate;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("name", &R::name, kRequired),
                      field("title", &R::title),
                      field("intro", &R::intro),
                      field("created_at", &R::created_at, kByDatabase),
                      field("updated_at", &R::updated_at, kByDatabase),
                      field("our_role", &R::our_role, kEmptyReadsDefault),
                      field("company_role", &R::company_role, kEmptyReadsDefault)};
  }
};

struct Contact {
  OptInt id;
  int64_t company_id = 0;
  std::string name, email, phone, notes;
  OptText created_at, updated_at;
  std::string position;  // «Должность», as a business letter addresses the person
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Contact;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("company_id", &R::company_id),
                      field("name", &R::name, kRequired),
                      field("email", &R::email),
                      field("phone", &R::phone),
                      field("notes", &R::notes),
                      field("created_at", &R::created_at, kByDatabase),
                      field("updated_at", &R::updated_at, kByDatabase),
                      field("position", &R::position)};
  }
};

struct EmailAccount {
  OptInt id;
  std::string name, email, imap_server;
  int64_t imap_port = 993;
  std::string smtp_server;
  int64_t smtp_port = 587;
  std::string username;
  std::string password_enc;  // protected form only, never the plain password
  bool use_ssl = true;
  bool use_tls = true;
  bool sync_enabled = true;
  OptText last_sync_at, created_at;
  Json to_dict() const;  // includes password_enc; callers strip it for the pages

  static constexpr auto fields() {
    using R = EmailAccount;
    return std::tuple{
        field("id", &R::id, kByDatabase), field("name", &R::name, kRequired),
        field("email", &R::email, kRequired), field("imap_server", &R::imap_server),
        field("imap_port", &R::imap_port, kZeroReadsDefault), field("smtp_server", &R::smtp_server),
        field("smtp_port", &R::smtp_port, kZeroReadsDefault), field("username", &R::username),
        field("password_enc", &R::password_enc, kOwnPageStep), field("use_ssl", &R::use_ssl),
        field("use_tls", &R::use_tls), field("sync_enabled", &R::sync_enabled),
        // Set only by the synchronisation's own statement.
        field("last_sync_at", &R::last_sync_at, kByDatabase),
        field("created_at", &R::created_at, kByDatabase)};
  }
};

struct Email {
  OptInt id;
  int64_t account_id = 0;
  std::string message_id, thread_id, in_reply_to, subject, body_text, body_html, from_name,
      from_email;
  std::string to_emails = "[]";  // JSON array kept as text
  std::string cc_emails = "[]";
  OptText date_sent, date_received;
  std::string folder = "inbox";
  bool is_read = false;
  bool is_starred = false;
  bool is_important = false;
  int64_t attachments_count = 0;
  std::string status = "received";
  OptInt linked_company_id, linked_contact_id;
  OptText created_at;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = Email;
    // What identifies a message, its sender, dates and status are written
    // once, when it is stored; an update rewrites only what the user changes.
    constexpr unsigned kOnce = kKeptOnUpdate;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("account_id", &R::account_id),
                      field("message_id", &R::message_id, kOnce),
                      field("thread_id", &R::thread_id, kOnce),
                      field("in_reply_to", &R::in_reply_to, kOnce),
                      field("subject", &R::subject),
                      field("body_text", &R::body_text),
                      field("body_html", &R::body_html),
                      field("from_name", &R::from_name, kOnce),
                      field("from_email", &R::from_email, kOnce),
                      field("to_emails", &R::to_emails),
                      field("cc_emails", &R::cc_emails),
                      field("date_sent", &R::date_sent, kOnce),
                      field("date_received", &R::date_received, kOnce),
                      field("folder", &R::folder),
                      field("is_read", &R::is_read),
                      field("is_starred", &R::is_starred),
                      field("is_important", &R::is_important),
                      field("attachments_count", &R::attachments_count, kOnce),
                      field("status", &R::status, kOnce),
                      field("linked_company_id", &R::linked_company_id),
                      field("linked_contact_id", &R::linked_contact_id),
                      field("created_at", &R::created_at, kByDatabase)};
  }
};

struct EmailAttachment {
  OptInt id;
  int64_t email_id = 0;
  std::string filename, content_type;
  int64_t size = 0;
  std::string file_path;
  OptText created_at;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = EmailAttachment;
    return std::tuple{field("id", &R::id, kByDatabase),
                      field("email_id", &R::email_id, kParentId),
                      field("filename", &R::filename),
                      field("content_type", &R::content_type),
                      field("size", &R::size),
                      field("file_path", &R::file_path),
                      field("created_at", &R::created_at, kByDatabase)};
  }
};

struct EmailTask {
  OptInt id;
  OptInt email_id, company_id, contact_id;
  std::string title;
  OptText due_date;
  std::string status = "open";
  OptText created_at;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = EmailTask;
    return std::tuple{
        field("id", &R::id, kByDatabase),     field("email_id", &R::email_id),
        field("company_id", &R::company_id),  field("contact_id", &R::contact_id),
        field("title", &R::title, kRequired), field("due_date", &R::due_date),
        field("status", &R::status),          field("created_at", &R::created_at, kByDatabase)};
  }
};

struct EmailTemplate {
  OptInt id;
  std::string name, subject, body;
  std::string variables_json = "[]";
  OptText created_at;
  // The document whose letter it writes: "invoice", "closing", "contract",
  // "reminder"; empty for a template the user only inserts by hand.
  std::string document_kind;
  Json to_dict() const;

  static constexpr auto fields() {
    using R = EmailTemplate;
    return std::tuple{field("id", &R::id, kByDatabase), field("name", &R::name, kRequired),
                      field("subject", &R::subject), field("body", &R::body),
                      // Written from the page's "variables" by the save step.
                      field("variables_json", &R::variables_json, kOwnPageStep),
                      field("created_at", &R::created_at, kByDatabase),
                      field("document_kind", &R::document_kind)};
  }
};

// A document sent by e-mail: which document, the stored copy of the letter
// (null once the user deleted that copy: the sending itself stays a fact),
// whether it was the document or a reminder to pay it, to whom and when.
struct DocumentSending {
  OptInt id;
  std::string document_kind;  // "invoice", "closing" (act or УПД), "contract"
  int64_t document_id = 0;
  OptInt email_id;
  std::string purpose = "document";  // or "reminder"
  std::string sent_to;               // the «Кому» addresses, ", " between them
  std::string sent_at;               // local time, YYYY-MM-DDTHH:MM:SS
  Json to_dict() const;

  static constexpr auto fields() {
    using R = DocumentSending;
    return std::tuple{
        field("id", &R::id, kByDatabase),      field("document_kind", &R::document_kind, kRequired),
        field("document_id", &R::document_id), field("email_id", &R::email_id),
        field("purpose", &R::purpose),         field("sent_to", &R::sent_to),
        field("sent_at", &R::sent_at)};
  }
};

// The JSON value of one field: null for an empty optional.
template <class T>
Json field_json(const T& value) {
  return Json(value);
}
template <class T>
Json field_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The JSON form of a record's fields, in field order; `extra` keys are
// reserved for what the record appends after them.
template <class R>
Json fields_to_dict(const R& record, size_t extra = 0) {
  Json out = Json::object();
  auto& object = out.get_ref<Json::object_t&>();
  // Appending to the ordered map directly skips the per-key lookup of
  // operator[]; lists of thousands of records are built this way.
  object.reserve(field_count<R>() + extra);
  for_each_field<R>(
      [&](const auto& f) { object.emplace_back(f.name, field_json(record.*(f.member))); });
  return out;
}

// The JSON array of the records' JSON forms, in order.
template <typename Record>
Json to_dict_list(const std::vector<Record>& records) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(records.size());
  for (const auto& r : records) out.push_back(r.to_dict());
  return out;
}

}  // namespace quillory
