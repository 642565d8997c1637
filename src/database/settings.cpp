// The settings record: one row, read with fallbacks for null or empty
// columns, whatever the column order of the file.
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

  s.ai_api_key = st.text("ai_api_key");
  return s;
}

int64_t Database::save_settings(const Settings& s) const {
  Connection conn = get_connection();
  Transaction tx(conn);
  std::optional<int64_t> id;
  {
    Statement find(conn, "SELECT id FROM settings LIMIT 1");
    if (find.step()) id = find.opt_integer("id");
  }
  // The 29 columns from company_name to contract_city, in this order, for
  // both statements; the row id is bound last for the update.
  const char* sql =
      id ? "UPDATE settings SET company_name = ?, company_inn = ?, company_kpp = ?, "
           "company_ogrn = ?, company_address = ?, company_phone = ?, company_email = ?, "
           "company_director = ?, company_accountant = ?, bank_name = ?, bank_bik = ?, "
           "bank_corr_account = ?, bank_settlement_account = ?, ai_enabled = ?, "
           "ai_api_key = ?, ai_model = ?, ai_model_name = ?, ai_provider = ?, ai_endpoint = ?, "
           "ai_endpoint_llama = ?, ai_endpoint_lmstudio = ?, ai_prompt_template = ?, "
           "ai_auto_suggest = ?, default_vat_type = ?, default_vat_rate = ?, "
           "default_currency = ?, invoice_format = ?, contract_format = ?, contract_city = ? "
           "WHERE id = ?"
         : "INSERT INTO settings (company_name, company_inn, company_kpp, company_ogrn, "
           "company_address, company_phone, company_email, company_director, "
           "company_accountant, bank_name, bank_bik, bank_corr_account, "
           "bank_settlement_account, ai_enabled, ai_api_key, ai_model, ai_model_name, "
           "ai_provider, ai_endpoint, ai_endpoint_llama, ai_endpoint_lmstudio, "
           "ai_prompt_template, ai_auto_suggest, default_vat_type, default_vat_rate, "
           "default_currency, invoice_format, contract_format, contract_city) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
           "?, ?, ?)";
  Statement st(conn, sql);
  st.bind_all(s.company_name, s.company_inn, s.company_kpp, s.company_ogrn, s.company_address,
              s.company_phone, s.company_email, s.company_director, s.company_accountant,
              s.bank_name, s.bank_bik, s.bank_corr_account, s.bank_settlement_account,
              s.ai_enabled, s.ai_api_key, s.ai_model, s.ai_model_name, s.ai_provider,
              s.ai_endpoint, s.ai_endpoint_llama, s.ai_endpoint_lmstudio, s.ai_prompt_template,
              s.ai_auto_suggest, s.default_vat_type, s.default_vat_rate, s.default_currency,
              s.invoice_format, s.contract_format, s.contract_city);
  if (id) st.bind(30, *id);
  st.run();
  const int64_t row_id = id ? *id : conn.last_insert_rowid();
  tx.commit();
  return row_id;
}

}  // namespace quillory
