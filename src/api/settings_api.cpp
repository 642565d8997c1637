// Exposed functions of the settings record. Bodies throw on failure; the
// registry logs and answers (bridge.h).
#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "secrets/secrets.h"

namespace quillory {
namespace {

// A text that does not convert is saved as 0 (read back as 20.0) rather
// than failing the whole save; a number is taken as sent.
double default_vat_rate_from(const Json& data) {
  const Json* v = find_key(data, "default_vat_rate");
  if (!v || v->is_null()) return 0.0;
  if (v->is_string()) {
    try {
      return to_real(*v);
    } catch (const ConversionError&) {
      return 0.0;
    }
  }
  return to_real(*v);
}

// The key is a secret: a value of the wrong type fails with a message that
// does not repeat it (the generic conversion message quotes the value).
std::string ai_api_key_from(const Json& data) {
  const Json* v = find_key(data, "ai_api_key");
  if (!v || v->is_null()) return "";
  if (!v->is_string()) throw ConversionError("Ключ API должен быть текстом");
  return v->get<std::string>();
}

// A full replacement: every key left out takes its save default.
Settings settings_from(const Json& data) {
  Settings s;
  s.company_name = plain_text_field(data, "company_name");
  s.company_inn = plain_text_field(data, "company_inn");
  s.company_kpp = plain_text_field(data, "company_kpp");
  s.company_ogrn = plain_text_field(data, "company_ogrn");
  s.company_address = plain_text_field(data, "company_address");
  s.company_phone = plain_text_field(data, "company_phone");
  s.company_email = plain_text_field(data, "company_email");
  s.company_director = plain_text_field(data, "company_director");
  s.company_accountant = plain_text_field(data, "company_accountant");
  s.bank_name = plain_text_field(data, "bank_name");
  s.bank_bik = plain_text_field(data, "bank_bik");
  s.bank_corr_account = plain_text_field(data, "bank_corr_account");
  s.bank_settlement_account = plain_text_field(data, "bank_settlement_account");
  s.ai_enabled = flag_field(data, "ai_enabled", false);
  s.ai_api_key = ai_api_key_from(data);
  s.ai_model = plain_text_field(data, "ai_model", "gpt-3.5-turbo");
  // The name shown by the pages follows the model when the page sends none.
  if (find_key(data, "ai_model_name"))
    s.ai_model_name = plain_text_field(data, "ai_model_name");
  else
    s.ai_model_name = plain_text_field(data, "ai_model", "gpt-3.5-turbo");
  s.ai_provider = plain_text_field(data, "ai_provider", "openai");
  s.ai_endpoint = plain_text_field(data, "ai_endpoint");
  s.ai_endpoint_llama = plain_text_field(data, "ai_endpoint_llama");
  s.ai_endpoint_lmstudio = plain_text_field(data, "ai_endpoint_lmstudio", kLocalLmStudioAddress);
  s.ai_prompt_template = plain_text_field(data, "ai_prompt_template");
  s.ai_auto_suggest = flag_field(data, "ai_auto_suggest", true);
  s.default_vat_type = plain_text_field(data, "default_vat_type", "20");
  s.default_vat_rate = default_vat_rate_from(data);
  s.default_currency = plain_text_field(data, "default_currency", "RUB");
  s.invoice_format = plain_text_field(data, "invoice_format", "СЧ-{YYYY}-{NNN}");
  s.contract_format = plain_text_field(data, "contract_format", "Д-{YYYY}-{NNN}");
  s.contract_city = plain_text_field(data, "contract_city", "г. Москва");
  return s;
}

}  // namespace

void bind_settings_api(Registry& registry, Database& db) {
  registry.bind("get_settings", [&db](const Args&) {
    Settings s = db.get_settings();
    // A key saved before protection existed does not decrypt: it is the key.
    if (!s.ai_api_key.empty()) {
      std::string plain = decrypt_password(s.ai_api_key);
      if (!plain.empty()) s.ai_api_key = std::move(plain);
    }
    return s.to_dict();
  });
  registry.bind("save_settings", [&db](const Args& a) {
    Settings s = settings_from(a.object("data"));
    // Protected before anything is written, so that a failure here leaves the
    // stored row as it was.
    if (!s.ai_api_key.empty()) s.ai_api_key = encrypt_password(s.ai_api_key);
    return created_result(db.save_settings(s));
  });
}

}  // namespace quillory
