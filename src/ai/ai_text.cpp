// The texts of the AI service that need no network: JSON taken out of a
// model's answer, the invoice prompt, and the environment file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "ai/ai_service.h"
#include "util/text.h"

namespace quillory {
namespace {

std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The run of the first "```json" block: after the white space that follows
// the word, up to the first closing fence, without the white space before
// it (the shortest run that a fence closes). nullopt without a closed block.
std::optional<std::string_view> fenced_json_run(std::string_view text) {
  const size_t open = text.find("```json");
  if (open == std::string_view::npos) return std::nullopt;
  size_t start = open + 7;
  const size_t close = text.find("```", start);
  if (close == std::string_view::npos) return std::nullopt;
  while (start < close && is_space(text[start])) ++start;
  size_t end = close;
  while (end > start && is_space(text[end - 1])) --end;
  return text.substr(start, end - start);
}

}  // namespace

std::optional<Json> _extract_json(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (auto run = fenced_json_run(text)) {
    if (auto value = parse_json(*run)) return value;
  }
  const size_t first = text.find('{');
  if (first == std::string_view::npos) return std::nullopt;
  const size_t last = text.rfind('}');
  if (last == std::string_view::npos || last < first) return std::nullopt;
  return parse_json(text.substr(first, last - first + 1));
}

std::string invoice_prompt(bool attached_file) {
  // Twelve spaces before every non-empty line, as the models have been
  // prompted from the start; the sample numbers are written as the model
  // should write them (1.0, 100.0, a whole VAT rate).
  static const char* const kSample[] = {
      "{",
      "    \"requisites\": {",
      "        \"organization_name\": \"название организации\",",
      "        \"inn\": \"ИНН\",",
      "        \"kpp\": \"КПП\",",
      "        \"ogrn\": \"ОГРН\",",
      "        \"address\": \"адрес\",",
      "        \"phone\": \"телефон\",",
      "        \"bank_name\": \"название банка\",",
      "        \"bik\": \"БИК\",",
      "        \"checking_account\": \"расчетный счет\",",
      "        \"corr_account\": \"корреспондентский счет\"",
      "    },",
      "    \"invoice_number\": \"номер счета\",",
      "    \"invoice_date\": \"дата\",",
      "    \"items\": [",
      "        {",
      "            \"name\": \"наименование\",",
      "            \"quantity\": 1.0,",
      "            \"unit\": \"шт\",",
      "            \"price\": 100.0,",
      "            \"amount\": 100.0,",
      "            \"vat_rate\": 20",
      "        }",
      "    ],",
      "    \"total_amount\": 100.0,",
      "    \"total_vat\": 20.0,",
      "    \"total_with_vat\": 120.0,",
      "    \"has_vat\": true",
      "}",
  };
  const std::string indent(12, ' ');
  std::string p = "\n";
  p += indent;
  p += attached_file
           ? "Проанализируй приложенный файл (счет на оплату) и извлеки данные в JSON формате."
           : "Проанализируй изображение счета на оплату и извлеки данные в JSON формате.";
  p += "\n\n" + indent + "Верни ответ строго в формате JSON:\n";
  for (const char* line : kSample) p += indent + line + "\n";
  p += "\n" + indent + "Если данных нет - оставляй пустые строки или 0.\n" + indent;
  return p;
}

namespace {

// One "NAME=value" line of an environment file: "export " may stand before
// the name, the value may be quoted ('…' as is, "…" with \n, \" and \\),
// and an unquoted value ends before " #". False for blank lines, comments
// and lines without a name.
bool parse_env_line(std::string_view line, std::string& name, std::string& value) {
  line = trim_ascii(line);
  if (line.empty() || line.front() == '#') return false;
  if (line.substr(0, 7) == "export ") line = trim_ascii(line.substr(7));
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  name = std::string(trim_ascii(line.substr(0, eq)));
  if (name.empty()) return false;
  std::string_view v = trim_ascii(line.substr(eq + 1));
  value.clear();
  if (v.size() >= 2 && v.front() == '\'' && v.find('\'', 1) != std::string_view::npos) {
    value = std::string(v.substr(1, v.find('\'', 1) - 1));
  } else if (v.size() >= 2 && v.front() == '"') {
    for (size_t i = 1; i < v.size() && v[i] != '"'; ++i) {
      if (v[i] == '\\' && i + 1 < v.size()) {
        const char n = v[++i];
        value += n == 'n' ? '\n' : n;
      } else {
        value += v[i];
      }
    }
  } else {
    const size_t hash = v.find(" #");
    value = std::string(trim_ascii(v.substr(0, hash)));
  }
  return true;
}

}  // namespace

void load_env_file_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec) return;
    for (;;) {
      const auto file = dir / ".env";
      if (std::filesystem::is_regular_file(file, ec)) {
        std::ifstream in(file);
        std::string line, name, value;
        while (std::getline(in, line)) {
          // Variables set by the user's shell win over the file.
          if (parse_env_line(line, name, value)) setenv(name.c_str(), value.c_str(), 0);
        }
        return;
      }
      if (!dir.has_parent_path() || dir.parent_path() == dir) return;
      dir = dir.parent_path();
    }
  });
}

}  // namespace quillory
