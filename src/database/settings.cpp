// The settings record: one row, read with fallbacks for null or empty
// columns, whatever the column order of the file.
#include "app/secrets.h"
#include "database/database.h"

namespace quillory {
namespace {

std::string text_or(const Statement& st, const char* column, const std::string& fallback) {
  std::string v = st.text(column);
  return v.empty() ? fallback : v;
}

}  // namespace

Settings Database::get_settings() const {
  Connection conn = get_connection();
  Statement st(conn, "SELECT * FROM settings LIMIT 1");
  Settings s;
  if (!st.step()) return s;
  const Settings d;  // record defaults double as read fallbacks
  s.id = st.opt_integer("id");
  s.company_name = st.text("company_name");
  s.company_inn = st.text("company_inn");
  s.company_kpp = st.text("company_kpp");
  s.company_ogrn = st.text("company_ogrn");
  s.company_address = st.text("company_address");
  s.company_phone = st.text("company_phone");
  s.company_email = st.text("company_email");
  s.company_director = st.text("company_director");
  s.company_accountant = st.text("company_accountant");
  s.bank_name = st.text("bank_name");
  s.bank_bik = st.text("bank_bik");
  s.bank_corr_account = st.text("bank_corr_account");
  s.bank_settlement_account = st.text("bank_settlement_account");
  s.ai_enabled = st.integer("ai_enabled") != 0;
  s.ai_model = text_or(st, "ai_model", d.ai_model);
  s.ai_model_name = text_or(st, "ai_model_name", d.ai_model_name);
  s.ai_provider = text_or(st, "ai_provider", d.ai_provider);
  s.ai_endpoint = st.text("ai_endpoint");
  s.ai_endpoint_llama = st.text("ai_endpoint_llama");
  s.ai_endpoint_lmstudio = text_or(st, "ai_endpoint_lmstudio", d.ai_endpoint_lmstudio);
  s.ai_prompt_template = st.text("ai_prompt_template");
  s.ai_auto_suggest = st.integer("ai_auto_suggest") != 0;
  s.default_vat_type = text_or(st, "default_vat_type", d.default_vat_type);
  const double vat = st.real("default_vat_rate");
  s.default_vat_rate = vat == 0.0 ? d.default_vat_rate : vat;
  s.default_currency = text_or(st, "default_currency", d.default_currency);
  s.invoice_format = text_or(st, "invoice_format", d.invoice_format);
  s.contract_format = text_or(st, "contract_format", d.contract_format);
  s.contract_city = text_or(st, "contract_city", d.contract_city);

  // A key saved before protection existed does not decrypt: it is the key.
  const std::string stored_key = st.text("ai_api_key");
  if (!stored_key.empty()) {
    std::string plain = decrypt_password(stored_key);
    s.ai_api_key = plain.empty() ? stored_key : plain;
  }
  return s;
}

}  // namespace quillory
