#include "models/records.h"

namespace quillory {
namespace {

// Builds an object key by key in the given order. Appending to the ordered
// map directly skips the per-key lookup and the temporary arrays that an
// initializer list makes; lists of thousands of records are built this way.
class JsonObject {
 public:
  explicit JsonObject(size_t keys) : json_(Json::object()) {
    json_.get_ref<Json::object_t&>().reserve(keys);
  }
  void add(const char* key, Json value) {
    json_.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
  }
  Json take() { return std::move(json_); }

 private:
  Json json_;
};

template <typename T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}


}  // namespace

Json Company::to_dict() const {
  JsonObject o(16);
  o.add("id", opt(id));
  o.add("name", name);
  o.add("inn", inn);
  o.add("kpp", kpp);
  o.add("ogrn", ogrn);
  o.add("legal_address", legal_address);
  o.add("bank_name", bank_name);
  o.add("bik", bik);
  o.add("corr_account", corr_account);
  o.add("settlement_account", settlement_account);
  o.add("director", director);
  o.add("contact_person", contact_person);
  o.add("phone", phone);
  o.add("email", email);
  o.add("created_at", opt(created_at));
  o.add("updated_at", opt(updated_at));
  return o.take();
}

Json Product::to_dict() const {
  JsonObject o(9);
  o.add("id", opt(id));
  o.add("name", name);
  o.add("unit", unit);
  o.add("price", price);
  o.add("vat_rate", vat_rate);
  o.add("description", description);
  o.add("is_according_to_contract", is_according_to_contract);
  o.add("periodicity_type", periodicity_type);
  o.add("created_at", opt(created_at));
  return o.take();
}

Json Contract::to_dict() const {
  JsonObject o(13);
  o.add("id", opt(id));
  o.add("company_id", company_id);
  o.add("template_id", template_id);
  o.add("number", number);
  o.add("date", date);
  o.add("subject", subject);
  o.add("amount", amount);
  o.add("status", status);
  o.add("start_date", start_date);
  o.add("end_date", end_date);
  o.add("description", description);
  o.add("created_at", opt(created_at));
  o.add("updated_at", opt(updated_at));
  return o.take();
}

Json InvoiceItem::to_dict() const {
  JsonObject o(10);
  o.add("id", opt(id));
  o.add("invoice_id", opt(invoice_id));
  o.add("product_id", opt(product_id));
  o.add("product_name", product_name);
  o.add("quantity", quantity);
  o.add("unit", unit);
  o.add("price", price);
  o.add("amount", amount);
  o.add("vat_rate", vat_rate);
  o.add("description", description);
  return o.take();
}

Json Invoice::to_dict() const {
  JsonObject o(25);
  o.add("id", opt(id));
  o.add("company_id", company_id);
  o.add("number", number);
  o.add("date", date);
  o.add("supplier_name", supplier_name);
  o.add("supplier_inn", supplier_inn);
  o.add("supplier_kpp", supplier_kpp);
  o.add("supplier_address", supplier_address);
  o.add("supplier_phone", supplier_phone);
  o.add("buyer_name", buyer_name);
  o.add("buyer_inn", buyer_inn);
  o.add("buyer_kpp", buyer_kpp);
  o.add("buyer_address", buyer_address);
  o.add("foundation", foundation);
  o.add("total_amount", total_amount);
  o.add("vat_amount", vat_amount);
  o.add("total_with_vat", total_with_vat);
  o.add("bank_name", bank_name);
  o.add("bank_bik", bank_bik);
  o.add("bank_corr_account", bank_corr_account);
  o.add("bank_settlement_account", bank_settlement_account);
  o.add("status", status);
  o.add("created_at", opt(created_at));
  o.add("updated_at", opt(updated_at));
  o.add("items", to_dict_list(items));
  return o.take();
}

Json Settings::to_dict() const {
  JsonObject o(30);
  o.add("id", opt(id));
  o.add("company_name", company_name);
  o.add("company_inn", company_inn);
  o.add("company_kpp", company_kpp);
  o.add("company_ogrn", company_ogrn);
  o.add("company_address", company_address);
  o.add("company_phone", company_phone);
  o.add("company_email", company_email);
  o.add("company_director", company_director);
  o.add("company_accountant", company_accountant);
  o.add("bank_name", bank_name);
  o.add("bank_bik", bank_bik);
  o.add("bank_corr_account", bank_corr_account);
  o.add("bank_settlement_account", bank_settlement_account);
  o.add("ai_enabled", ai_enabled);
  o.add("ai_api_key", ai_api_key);
  o.add("ai_model", ai_model);
  o.add("ai_model_name", ai_model_name);
  o.add("ai_provider", ai_provider);
  o.add("ai_endpoint", ai_endpoint);
  o.add("ai_endpoint_llama", ai_endpoint_llama);
  o.add("ai_endpoint_lmstudio", ai_endpoint_lmstudio);
  o.add("ai_prompt_template", ai_prompt_template);
  o.add("ai_auto_suggest", ai_auto_suggest);
  o.add("default_vat_type", default_vat_type);
  o.add("default_vat_rate", default_vat_rate);
  o.add("default_currency", default_currency);
  o.add("invoice_format", invoice_format);
  o.add("contract_format", contract_format);
  o.add("contract_city", contract_city);
  return o.take();
}

Json ContractTemplateClause::to_dict() const {
  JsonObject o(6);
  o.add("id", opt(id));
  o.add("template_id", template_id);
  o.add("number", number);
  o.add("title", title);
  o.add("text", text);
  o.add("sort_order", sort_order);
  return o.take();
}

Json ContractTemplateAppendix::to_dict() const {
  JsonObject o(6);
  o.add("id", opt(id));
  o.add("template_id", template_id);
  o.add("name", name);
  o.add("title", title);
  o.add("content", content);
  o.add("sort_order", sort_order);
  return o.take();
}

Json ContractTemplate::to_dict() const {
  const int64_t n_clauses = clauses_count != 0 ? clauses_count : int64_t(clauses.size());
  const int64_t n_appendixes =
      appendixes_count != 0 ? appendixes_count : int64_t(appendixes.size());
  JsonObject o(10);
  o.add("id", opt(id));
  o.add("name", name);
  o.add("title", title);
  o.add("intro", intro);
  o.add("created_at", opt(created_at));
  o.add("updated_at", opt(updated_at));
  o.add("clauses", to_dict_list(clauses));
  o.add("appendixes", to_dict_list(appendixes));
  o.add("clauses_count", n_clauses);
  o.add("appendixes_count", n_appendixes);
  return o.take();
}

Json Contact::to_dict() const {
  JsonObject o(8);
  o.add("id", opt(id));
  o.add("company_id", company_id);
  o.add("name", name);
  o.add("email", email);
  o.add("phone", phone);
  o.add("notes", notes);
  o.add("created_at", opt(created_at));
  o.add("updated_at", opt(updated_at));
  return o.take();
}

Json EmailAccount::to_dict() const {
  JsonObject o(14);
  o.add("id", opt(id));
  o.add("name", name);
  o.add("email", email);
  o.add("imap_server", imap_server);
  o.add("imap_port", imap_port);
  o.add("smtp_server", smtp_server);
  o.add("smtp_port", smtp_port);
  o.add("username", username);
  o.add("password_enc", password_enc);
  o.add("use_ssl", use_ssl);
  o.add("use_tls", use_tls);
  o.add("sync_enabled", sync_enabled);
  o.add("last_sync_at", opt(last_sync_at));
  o.add("created_at", opt(created_at));
  return o.take();
}

Json Email::to_dict() const {
  JsonObject o(23);
  o.add("id", opt(id));
  o.add("account_id", account_id);
  o.add("message_id", message_id);
  o.add("thread_id", thread_id);
  o.add("in_reply_to", in_reply_to);
  o.add("subject", subject);
  o.add("body_text", body_text);
  o.add("body_html", body_html);
  o.add("from_name", from_name);
  o.add("from_email", from_email);
  o.add("to_emails", to_emails);
  o.add("cc_emails", cc_emails);
  o.add("date_sent", opt(date_sent));
  o.add("date_received", opt(date_received));
  o.add("folder", folder);
  o.add("is_read", is_read);
  o.add("is_starred", is_starred);
  o.add("is_important", is_important);
  o.add("attachments_count", attachments_count);
  o.add("status", status);
  o.add("linked_company_id", opt(linked_company_id));
  o.add("linked_contact_id", opt(linked_contact_id));
  o.add("created_at", opt(created_at));
  return o.take();
}

Json EmailAttachment::to_dict() const {
  JsonObject o(7);
  o.add("id", opt(id));
  o.add("email_id", email_id);
  o.add("filename", filename);
  o.add("content_type", content_type);
  o.add("size", size);
  o.add("file_path", file_path);
  o.add("created_at", opt(created_at));
  return o.take();
}

Json EmailTask::to_dict() const {
  JsonObject o(8);
  o.add("id", opt(id));
  o.add("email_id", opt(email_id));
  o.add("company_id", opt(company_id));
  o.add("contact_id", opt(contact_id));
  o.add("title", title);
  o.add("due_date", opt(due_date));
  o.add("status", status);
  o.add("created_at", opt(created_at));
  return o.take();
}

Json EmailTemplate::to_dict() const {
  JsonObject o(6);
  o.add("id", opt(id));
  o.add("name", name);
  o.add("subject", subject);
  o.add("body", body);
  o.add("variables_json", variables_json);
  o.add("created_at", opt(created_at));
  return o.take();
}

}  // namespace quillory
