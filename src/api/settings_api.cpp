// Exposed functions of the settings record. Bodies throw on failure; the
// registry logs and answers (bridge/registry.h).
#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "secrets/secrets.h"

namespace quillory {
namespace {

// A text that does not convert is saved as 0 (read back as 22.0) rather
// than failing the whole save; a number or null is taken as sent, and a
// missing key saves 0.
OptReal default_vat_rate_from(const Json& data) {
  const Json* v = find_key(data, "default_vat_rate");
  if (!v) return 0.0;
  if (v->is_null()) return std::nullopt;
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

// A full replacement: every key left out takes its save default. The three
// keys with rules of their own follow the field table's reader.
Settings settings_from(const Json& data) {
  Settings s = record_from_page<Settings>(data);
  s.ai_api_key = ai_api_key_from(data);
  // The name shown by the pages follows the model when the page sends none.
  s.ai_model_name =
      find_key(data, "ai_model_name") ? plain_text_field(data, "ai_model_name") : s.ai_model;
  s.default_vat_rate = default_vat_rate_from(data);
  return s;
}

}  // namespace

Settings settings_with_plain_key(const Database& db) {
  Settings s = db.settings().get_settings();
  // A key saved before protection existed does not decrypt: it is the key.
  if (!s.ai_api_key.empty()) {
    std::string plain = decrypt_password(s.ai_api_key);
    if (!plain.empty()) s.ai_api_key = std::move(plain);
  }
  return s;
}

void add_settings_api(Registry& registry, Database& db) {
  registry.add({"get_settings", {}, OnFailure::kEmptyObject},
               [&db](const Args&) { return settings_with_plain_key(db).to_dict(); });
  registry.add({"save_settings", {param::data}, OnFailure::kResult}, [&db](const Args& a) {
    Settings s = settings_from(a.object("data"));
    // Protected before anything is written, so that a failure here leaves the
    // stored row as it was.
    if (!s.ai_api_key.empty()) s.ai_api_key = encrypt_password(s.ai_api_key);
    return created_result(db.settings().save_settings(s));
  });
}

}  // namespace quillory
