#pragma once
// The fifteen records that every layer passes around. Plain values with the
// defaults of their tables; to_dict() gives the JSON form the pages see, one
// key per field in field order. A field that may be null is std::optional.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "models/json.h"

namespace quillory {

using OptInt = std::optional<int64_t>;
using OptText = std::optional<std::string>;

struct Company {
  OptInt id;
  std::string name, inn, kpp, ogrn, legal_address, bank_name, bik, corr_account,
      settlement_account, director, contact_person, phone, email;
  OptText created_at, updated_at;
  Json to_dict() const;
};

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
};

struct Contract {
  OptInt id;
  int64_t company_id = 0;
  int64_t template_id = 0;
  std::string number, date, subject;
  double amount = 0.0;
  std::string status = "active";
  std::string start_date, end_date, description;
  OptText created_at, updated_at;
  Json to_dict() const;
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
  double vat_rate = 20.0;
  std::string description;
  Json to_dict() const;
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
  std::vector<InvoiceItem> items;
  Json to_dict() const;
};

// Base address of an LM Studio server on this machine.
inline constexpr const char* kLocalLmStudioAddress = "http://localhost:1234/v1";

struct Settings {
  OptInt id;
  std::string company_name, company_inn, company_kpp, company_ogrn, company_address,
      company_phone, company_email, company_director, company_accountant, bank_name, bank_bik,
      bank_corr_account, bank_settlement_account;
  bool ai_enabled = false;
  std::string ai_api_key;
  std::string ai_model = "gpt-3.5-turbo";
  std::string ai_model_name = "gpt-3.5-turbo";
  std::string ai_provider = "openai";
  std::string ai_endpoint, ai_endpoint_llama;
  std::string ai_endpoint_lmstudio = kLocalLmStudioAddress;
  std::string ai_prompt_template;
  bool ai_auto_suggest = true;
  std::string default_vat_type = "20";
  double default_vat_rate = 20.0;
  std::string default_currency = "RUB";
  std::string invoice_format = "СЧ-{YYYY}-{NNN}";
  std::string contract_format = "Д-{YYYY}-{NNN}";
  std::string contract_city = "г. Москва";
  Json to_dict() const;
};

struct ContractTemplateClause {
  OptInt id;
  int64_t template_id = 0;
  int64_t number = 1;
  std::string title, text;
  int64_t sort_order = 0;
  Json to_dict() const;
};

struct ContractTemplateAppendix {
  OptInt id;
  int64_t template_id = 0;
  std::string name, title, content;
  int64_t sort_order = 0;
  Json to_dict() const;
};

struct ContractTemplate {
  OptInt id;
  std::string name, title, intro;
  OptText created_at, updated_at;
  std::vector<ContractTemplateClause> clauses;
  std::vector<ContractTemplateAppendix> appendixes;
  // Filled by the list query, which loads no children; 0 means "count the lists".
  int64_t clauses_count = 0;
  int64_t appendixes_count = 0;
  Json to_dict() const;
};

struct Contact {
  OptInt id;
  int64_t company_id = 0;
  std::string name, email, phone, notes;
  OptText created_at, updated_at;
  Json to_dict() const;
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
};

struct EmailAttachment {
  OptInt id;
  int64_t email_id = 0;
  std::string filename, content_type;
  int64_t size = 0;
  std::string file_path;
  OptText created_at;
  Json to_dict() const;
};

struct EmailTask {
  OptInt id;
  OptInt email_id, company_id, contact_id;
  std::string title;
  OptText due_date;
  std::string status = "open";
  OptText created_at;
  Json to_dict() const;
};

struct EmailTemplate {
  OptInt id;
  std::string name, subject, body;
  std::string variables_json = "[]";
  OptText created_at;
  Json to_dict() const;
};

// The JSON array of the records' JSON forms, in order.
template <typename Record>
Json to_dict_list(const std::vector<Record>& records) {
  Json out = Json::array();
  for (const auto& r : records) out.push_back(r.to_dict());
  return out;
}

}  // namespace quillory
