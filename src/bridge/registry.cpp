/*
 * Keeps a list of callable functions and runs them on positional JSON arguments, turning an
 * exception from a body into the failure answer chosen when the function was added. Both forms of
 * call() and call_text() end in run(), which fills in defaults, wraps the values in Args and
 * invokes the body. The body reads them back by name through accessors that share one lookup and
 * kind check before converting. The resulting Answer then becomes a value or text, whichever the
 * caller asked for. No lock guards the list, so add() must not run beside a call.
 */
#include "bridge/registry.h"

#include <exception>

#include "bridge/json_text.h"
#include "bridge/ui_values.h"
#include "shell/log.h"

namespace quillory {
namespace {

const char* kind_name(ParamKind kind) {
  switch (kind) {
    case ParamKind::kRowId:
      return "row id";
    case ParamKind::kRowIdOrNone:
      return "row id or none";
    case ParamKind::kObject:
      return "object";
    case ParamKind::kText:
      return "text";
    case ParamKind::kInteger:
      return "integer";
    case ParamKind::kJson:
      return "json";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new kind is not handled above.
  return "?";
}

}  // namespace

Args::Args(const ExposedFunction& fn, std::vector<Json> values)
    : fn_(fn), values_(std::move(values)) {}

// The index of the parameter is also the index of its value, which holds because run() builds
// exactly one value per parameter. The reference points into values_ and dies with this Args.
const Json& Args::value(std::string_view name, ParamKind kind) const {
  for (size_t i = 0; i < fn_.params.size(); ++i) {
    const Param& p = fn_.params[i];
    if (p.name != name) continue;
    // kJson passes for a parameter of any kind, so json() can read any of them unconverted; the
    // other accessors need an exact match.
    if (p.kind != kind && kind != ParamKind::kJson)
      throw std::logic_error(fn_.name + ": parameter " + std::string(name) + " is a " +
                             kind_name(p.kind) + ", not a " + kind_name(kind));
    return values_[i];
  }
  throw std::logic_error(fn_.name + " has no parameter " + std::string(name));
}

int64_t Args::row_id(std::string_view name) const {
  const Json& v = value(name, ParamKind::kRowId);
  // Null is caught before the conversion so that the message can carry the label. value() has
  // already found the name, so the loop always meets it and throws.
  if (v.is_null()) {
    for (const Param& p : fn_.params)
      if (p.name == name) throw ConversionError(std::string("Не передан ") + p.label);
  }
  return to_integer(v);
}

std::optional<int64_t> Args::row_id_or_none(std::string_view name) const {
  return to_row_id(value(name, ParamKind::kRowIdOrNone));
}

const Json& Args::object(std::string_view name) const {
  const Json& v = value(name, ParamKind::kObject);
  require_object(v);
  return v;
}

std::optional<std::string> Args::text(std::string_view name) const {
  return to_text(value(name, ParamKind::kText));
}

int64_t Args::integer(std::string_view name) const {
  return to_integer(value(name, ParamKind::kInteger));
}

const Json& Args::json(std::string_view name) const { return value(name, ParamKind::kJson); }

Json Args::to_json() const { return Json(values_); }

Json failure_result(std::string_view message) {
  return Json{{"success", false}, {"error", std::string(message)}};
}

Json success_result(bool ok) { return Json{{"success", ok}}; }

Json created_result(int64_t id) { return Json{{"success", true}, {"id", id}}; }

void Registry::add(Signature signature, Body body, std::function<Json()> fallback) {
  const std::string& name = signature.name;
  if (find(name)) throw std::logic_error("exposed function added twice: " + name);
  if (!body) throw std::logic_error("exposed function without a body: " + name);
  // Checked both ways, so the kFallback case in run() never calls an empty std::function.
  if ((signature.on_failure == OnFailure::kFallback) != bool(fallback))
    throw std::logic_error("exposed function " + name +
                           ": a fallback goes with OnFailure::kFallback and only with it");
  ExposedFunction fn;
  // Must come before the move below, because `name` refers to signature.name. An empty log_name is
  // not nullptr, so it stays empty and run() logs nothing.
  fn.log_name = signature.log_name ? signature.log_name : name;
  fn.name = std::move(signature.name);
  fn.params = std::move(signature.params);
  fn.on_failure = signature.on_failure;
  fn.body = std::move(body);
  fn.fallback = std::move(fallback);
  // Growing the vector may move its elements, so a pointer from an earlier find() must not be used
  // after this.
  functions_.push_back(std::move(fn));
}

const ExposedFunction* Registry::find(std::string_view name) const {
  for (const auto& fn : functions_)
    if (fn.name == name) return &fn;
  return nullptr;
}

namespace {

// A failure the user reads opens with a Russian sentence. The text of a
// library or a server (SQLite, the JSON reader, std::filesystem, a peer's
// answer) is kept for whoever looks into it, but after one: a text whose
// first letter is Latin gets the lead.
std::string russian_first(std::string error) {
  // Digits, punctuation and other bytes are skipped until a letter decides: "[x] ошибка" gets the
  // lead, "12: ошибка" does not.
  for (size_t i = 0; i < error.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(error[i]);
    if (c == 0xD0 || c == 0xD1) return error;  // a Cyrillic letter comes first
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
      return "Не удалось выполнить действие: " + error;
  }
  // No deciding letter was found: "404" is returned unchanged.
  return error.empty() ? "Неизвестная ошибка" : error;
}

}  // namespace

Json Registry::call(std::string_view name, Json args) const {
  const ExposedFunction* fn = find(name);
  if (!fn) throw BridgeError("Неизвестная функция: " + std::string(name));
  return call(*fn, std::move(args));
}

// Callable only on an rvalue, since it may move the content out; an Answer is read once.
Json Answer::to_json() && { return is_text_ ? parse_json_text(text_) : std::move(value_); }

std::string Answer::to_text() && { return is_text_ ? std::move(text_) : json_text(value_); }

Json Registry::call(const ExposedFunction& fn, Json args) const {
  return run(fn, std::move(args)).to_json();
}

std::string Registry::call_text(const ExposedFunction& fn, Json args) const {
  return run(fn, std::move(args)).to_text();
}

Answer Registry::run(const ExposedFunction& fn, Json args) const {
  // Thrown outside the try below, so a bad argument list reaches the caller as BridgeError instead
  // of becoming the function's failure answer.
  if (!args.is_array()) throw BridgeError("Аргументы должны быть массивом JSON");
  if (args.size() > fn.params.size())
    throw BridgeError("Функция " + fn.name + " принимает не больше " +
                      std::to_string(fn.params.size()) + " аргументов");
  std::vector<Json> values;
  values.reserve(fn.params.size());
  // With three parameters and one argument, the first value is moved from args and the other two
  // are defaults. An explicit null counts as sent and does not take the default.
  for (size_t i = 0; i < fn.params.size(); ++i) {
    if (i < args.size())
      values.push_back(std::move(args[i]));
    else
      values.push_back(fn.params[i].default_value.value_or(Json(nullptr)));
  }

  std::string error;
  try {
    return fn.body(Args(fn, std::move(values)));
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "Неизвестная ошибка";
  }
  // Done before logging, so the log line and the kResult answer carry the same text.
  error = russian_first(std::move(error));
  if (!fn.log_name.empty()) log_error("Ошибка " + fn.log_name + ": " + error);
  // Only kResult passes the message on; for the other answers the log line is the only trace of
  // the error.
  switch (fn.on_failure) {
    case OnFailure::kEmptyList:
      return Json::array();
    case OnFailure::kNull:
      return Json(nullptr);
    case OnFailure::kEmptyObject:
      return Json::object();
    case OnFailure::kZero:
      return Json(0);
    case OnFailure::kResult:
      return failure_result(error);
    case OnFailure::kFallback:
      return fn.fallback();
  }
  return Json(nullptr);
}

}  // namespace quillory
