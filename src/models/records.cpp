#include "models/records.h"

namespace quillory {
namespace {

template <typename T>
Json opt(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

template <typename T>
Json list(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.to_dict());
  return out;
}

}  // namespace

Json Company::to_dict() const {
  return Json{{"id", opt(id)},
              {"name", name},
              {"inn", inn},
              {"kpp", kpp},
              {"ogrn", ogrn},
              {"legal_address", legal_address},
              {"bank_name", bank_name},
              {"bik", bik},
              {"corr_account", corr_account},
              {"settlement_account", settlement_account},
              {"director", director},
              {"contact_person", contact_person},
              {"phone", phone},
              {"email", email},
              {"created_at", opt(created_at)},
              {"updated_at", opt(updated_at)}};
}

Json Product::to_dict() const {
  return Json{{"id", opt(id)},
              {"name", name},
              {"unit", unit},
              {"price", price},
              {"vat_rate", vat_rate},
              {"description", description},
              {"is_according_to_contract", is_according_to_contract},
              {"periodicity_type", periodicity_type},
              {"created_at", opt(created_at)}};
}

Json Contract::to_dict() const {
  return Json{{"id", opt(id)},
              {"company_id", company_id},
              {"template_id", template_id},
              {"number", number},
              {"date", date},
              {"subject", subject},
              {"amount", amount},
              {"status", status},
              {"start_date", start_date},
              {"end_date", end_date},
              {"description", description},
              {"created_at", opt(created_at)},
              {"updated_at", opt(updated_at)}};
}

Json InvoiceItem::to_dict() const {
  return Json{{"id", opt(id)},
              {"invoice_id", opt(invoice_id)},
              {"product_id", opt(product_id)},
              {"product_name", product_name},
              {"quantity", quantity},
              {"unit", unit},
              {"price", price},
              {"amount", amount},
              {"vat_rate", vat_rate},
              {"description", description}};
}

Json Invoice::to_dict() const {
  return Json{{"id", opt(id)},
              {"company_id", company_id},
              {"number", number},
              {"date", date},
              {"supplier_name", supplier_name},
              {"supplier_inn", supplier_inn},
              {"supplier_kpp", supplier_kpp},
              {"supplier_address", supplier_address},
              {"supplier_phone", supplier_phone},
              {"buyer_name", buyer_name},
              {"buyer_inn", buyer_inn},
              {"buyer_kpp", buyer_kpp},
              {"buyer_address", buyer_address},
              {"foundation", foundation},
              {"total_amount", total_amount},
              {"vat_amount", vat_amount},
              {"total_with_vat", total_with_vat},
              {"bank_name", bank_name},
              {"bank_bik", bank_bik},
              {"bank_corr_account", bank_corr_account},
              {"bank_settlement_account", bank_settlement_account},
              {"status", status},
              {"created_at", opt(created_at)},
              {"updated_at", opt(updated_at)},
              {"items", list(items)}};
}

Json Settings::to_dict() const {
  return Json{{"id", opt(id)},
              {"company_name", company_name},
              {"company_inn", company_inn},
              {"company_kpp", company_kpp},
              {"company_ogrn", company_ogrn},
              {"company_address", company_address},
              {"company_phone", company_phone},
              {"company_email", company_email},
              {"company_director", company_director},
              {"company_accountant", company_accountant},
              {"bank_name", bank_name},
              {"bank_bik", bank_bik},
              {"bank_corr_account", bank_corr_account},
              {"bank_settlement_account", bank_settlement_account},
              {"ai_enabled", ai_enabled},
              {"ai_api_key", ai_api_key},
              {"ai_model", ai_model},
              {"ai_model_name", ai_model_name},
              {"ai_provider", ai_provider},
              {"ai_endpoint", ai_endpoint},
              {"ai_endpoint_llama", ai_endpoint_llama},
              {"ai_endpoint_lmstudio", ai_endpoint_lmstudio},
              {"ai_prompt_template", ai_prompt_template},
              {"ai_auto_suggest", ai_auto_suggest},
              {"default_vat_type", default_vat_type},
              {"default_vat_rate", default_vat_rate},
              {"default_currency", default_currency},
              {"invoice_format", invoice_format},
              {"contract_format", contract_format},
              {"contract_city", contract_city}};
}

Json ContractTemplateClause::to_dict() const {
  return Json{{"id", opt(id)},         {"template_id", template_id}, {"number", number},
              {"title", title},        {"text", text},               {"sort_order", sort_order}};
}

Json ContractTemplateAppendix::to_dict() const {
  return Json{{"id", opt(id)},   {"template_id", template_id}, {"name", name},
              {"title", title},  {"content", content},         {"sort_order", sort_order}};
}

Json ContractTemplate::to_dict() const {
  const int64_t n_clauses = clauses_count != 0 ? clauses_count : int64_t(clauses.size());
  const int64_t n_appendixes =
      appendixes_count != 0 ? appendixes_count : int64_t(appendixes.size());
  return Json{{"id", opt(id)},
              {"name", name},
              {"title", title},
              {"intro", intro},
              {"created_at", opt(created_at)},
              {"updated_at", opt(updated_at)},
              {"clauses", list(clauses)},
              {"appendixes", list(appendixes)},
              {"clauses_count", n_clauses},
              {"appendixes_count", n_appendixes}};
}

Json Contact::to_dict() const {
  return Json{{"id", opt(id)},          {"company_id", company_id},
              {"name", name},           {"email", email},
              {"phone", phone},         {"notes", notes},
              {"created_at", opt(created_at)}, {"updated_at", opt(updated_at)}};
}

Json EmailAccount::to_dict() const {
  return Json{{"id", opt(id)},
              {"name", name},
              {"email", email},
              {"imap_server", imap_server},
              {"imap_port", imap_port},
              {"smtp_server", smtp_server},
              {"smtp_port", smtp_port},
              {"username", username},
              {"password_enc", password_enc},
              {"use_ssl", use_ssl},
              {"use_tls", use_tls},
              {"sync_enabled", sync_enabled},
              {"last_sync_at", opt(last_sync_at)},
              {"created_at", opt(created_at)}};
}

Json Email::to_dict() const {
  return Json{{"id", opt(id)},
              {"account_id", account_id},
              {"message_id", message_id},
              {"thread_id", thread_id},
              {"in_reply_to", in_reply_to},
              {"subject", subject},
              {"body_text", body_text},
              {"body_html", body_html},
              {"from_name", from_name},
              {"from_email", from_email},
              {"to_emails", to_emails},
              {"cc_emails", cc_emails},
              {"date_sent", opt(date_sent)},
              {"date_received", opt(date_received)},
              {"folder", folder},
              {"is_read", is_read},
              {"is_starred", is_starred},
              {"is_important", is_important},
              {"attachments_count", attachments_count},
              {"status", status},
              {"linked_company_id", opt(linked_company_id)},
              {"linked_contact_id", opt(linked_contact_id)},
              {"created_at", opt(created_at)}};
}

Json EmailAttachment::to_dict() const {
  return Json{{"id", opt(id)},           {"email_id", email_id},
              {"filename", filename},    {"content_type", content_type},
              {"size", size},            {"file_path", file_path},
              {"created_at", opt(created_at)}};
}

Json EmailTask::to_dict() const {
  return Json{{"id", opt(id)},       {"email_id", opt(email_id)},
              {"company_id", opt(company_id)}, {"contact_id", opt(contact_id)},
              {"title", title},      {"due_date", opt(due_date)},
              {"status", status},    {"created_at", opt(created_at)}};
}

Json EmailTemplate::to_dict() const {
  return Json{{"id", opt(id)},
              {"name", name},
              {"subject", subject},
              {"body", body},
              {"variables_json", variables_json},
              {"created_at", opt(created_at)}};
}

}  // namespace quillory
