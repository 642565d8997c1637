// The texts of the AI service that need no network: JSON taken out of a
// model's answer and the environment file.
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "ai/ai_service.h"
#include "ai/answer_json.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory {
namespace {

std::optional<Json> parse_json(std::string_view text) {
  ParsedJson parsed = parse_outside_json(text);
  if (!parsed.ok()) return std::nullopt;
  return std::move(parsed.value);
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

Json parse_model_json(std::string_view text) {
  ParsedJson parsed = parse_outside_json(text);
  if (parsed.syntax) return Json::parse(text.begin(), text.end());  // throws with its words
  if (!parsed.ok()) throw std::runtime_error("Ответ модели отклонён: " + parsed.refusal);
  return std::move(parsed.value);
}

std::optional<Json> extract_json(std::string_view text) {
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
        // An unreadable file is the end of the search all the same.
        const std::string text = read_file_if_any(file).value_or("");
        std::string_view rest = text;
        std::string name, value;
        while (!rest.empty()) {
          const size_t nl = rest.find('\n');
          const std::string_view line = rest.substr(0, nl);
          rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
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
