// Exposed functions around documents read for the AI features: the text
// preview of a file and the control digits of requisites. Bodies throw on
// failure; the registry logs and answers (bridge/registry.h).
#include <optional>
#include <string>
#include <utility>

#include "ai/ai_service.h"
#include "ai/extract/extract.h"
#include "api/exposed.h"
#include "requisites/requisites_check.h"
#include "util/text.h"

namespace quillory {
namespace {

// A member's value as text: a string trimmed, an integer as its digits
// (a page may send an INN as a number); nullopt for null, a blank text or
// a member that is absent — nothing to check there.
struct Value {
  bool present = false;
  bool is_text = false;
  std::string text;
};

Value value_of(const Json& data, const char* key) {
  Value v;
  const auto it = data.find(key);
  if (it == data.end() || it->is_null()) return v;
  if (it->is_string()) {
    v.text = std::string(trim_space(it->get_ref<const std::string&>()));
    v.present = !v.text.empty();
    v.is_text = true;
  } else if (it->is_number_unsigned() || it->is_number_integer()) {
    v.text = it->dump();
    v.present = v.is_text = true;
  } else {
    v.present = true;  // a list, an object, a flag or a fraction: wrong whatever it holds
  }
  return v;
}

constexpr size_t kPreviewCodePoints = 500;

// The first `n` code points of a UTF-8 text, and whether anything was cut.
std::pair<std::string, bool> first_code_points(const std::string& text, size_t n) {
  size_t pos = 0;
  for (size_t count = 0; count < n && pos < text.size(); ++count) {
    const size_t before = pos;
    if (!next_code_point(text, pos) && pos == before) break;
  }
  return {text.substr(0, pos), pos < text.size()};
}

Json check_json(const RequisiteCheck& c) { return Json{{"ok", c.ok}, {"message", c.message}}; }

}  // namespace

void add_ai_files_api(Registry& registry, Database& db) {
  // The preview of a document before it goes to a model, read by the same
  // service that will later send it: settings read, service built, as in
  // every AI call. ai_enabled is not looked at.
  registry.add(
      {"ai_extract_text_from_file", {param::file_path}, OnFailure::kResult}, [&db](const Args& a) {
        const auto path = a.text("file_path");
        const auto service = get_ai_service(settings_with_plain_key(db).to_dict());
        const extract::FileDescription d = service->process_file_for_ai(path.value_or(""));
        if (d.type == "image")
          return Json{
              {"success", true},
              {"type", "image"},
              {"file_name", d.file_name},
              {"message", "Файл распознан как изображение. Отправляем на обработку в ИИ..."}};
        auto [preview, cut] = first_code_points(d.data, kPreviewCodePoints);
        if (cut) preview += "...";
        return Json{{"success", true},
                    {"type", "text"},
                    {"file_name", d.file_name},
                    {"preview", preview},
                    {"full_text", d.data}};
      });

  // {"success": true, "valid": all checked members right, member: {ok, message}}
  // for each member present with a value; blank members are left out.
  registry.add({"validate_requisites", {param::data}, OnFailure::kResult}, [](const Args& a) {
    const Json& data = a.object("data");
    Json answer{{"success", true}, {"valid", true}};
    const Value bik = value_of(data, "bik");
    const std::optional<std::string_view> bik_text =
        bik.present && bik.is_text ? std::optional<std::string_view>(bik.text) : std::nullopt;
    struct Member {
      const char* key;
      const char* not_text;
      RequisiteCheck (*check)(std::string_view, std::optional<std::string_view>);
    };
    static const Member kMembers[] = {
        {"inn", "ИНН должен быть строкой цифр",
         [](std::string_view v, std::optional<std::string_view>) { return check_inn(v); }},
        {"kpp", "КПП должен быть строкой",
         [](std::string_view v, std::optional<std::string_view>) { return check_kpp(v); }},
        {"ogrn", "ОГРН должен быть строкой цифр",
         [](std::string_view v, std::optional<std::string_view>) { return check_ogrn(v); }},
        {"bik", "БИК должен быть строкой цифр",
         [](std::string_view v, std::optional<std::string_view>) { return check_bik(v); }},
        {"corr_account", "Корреспондентский счёт должен быть строкой цифр", check_corr_account},
        {"settlement_account", "Расчётный счёт должен быть строкой цифр", check_settlement_account},
    };
    for (const Member& m : kMembers) {
      const Value v = value_of(data, m.key);
      if (!v.present) continue;
      const RequisiteCheck c =
          v.is_text ? m.check(v.text, bik_text) : RequisiteCheck{false, m.not_text};
      answer[m.key] = check_json(c);
      if (!c.ok) answer["valid"] = false;
    }
    return answer;
  });
}

}  // namespace quillory
