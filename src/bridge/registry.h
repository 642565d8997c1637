#pragma once
// The registry of exposed functions and the one place where their failures
// are caught. It starts empty and knows no function of its own: each group
// of exposed functions adds its functions where their bodies are, name,
// parameters with their defaults, failure answer and body in one statement.
// A body throws on failure; call() logs "Ошибка {name}: {e}" and answers the
// function's empty value or {"success": false, "error": e}. Functions are
// added before the server starts; bodies may then run on several threads.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "models/json.h"

namespace quillory {

// What a function answers when its body fails.
enum class OnFailure {
  kEmptyList,    // list queries
  kNull,         // one-record queries
  kEmptyObject,  // one-object queries such as settings
  kZero,         // counters
  kResult,       // commands: {"success": false, "error": ...}
  kFallback,     // a value the function's fallback computes
};

// What a parameter holds, and so how its value is converted. Every function
// gives each parameter its kind when it is added; bodies read values by name
// through Args, which converts them here and nowhere else.
enum class ParamKind {
  kRowId,  // a row id: an integer (a real is cut, "7" is 7); null fails with
           // "Не передан {label}", any other non-integer with the conversion's message
  kRowIdOrNone,  // a row id where anything but an integer names no row; never fails
  kObject,       // a JSON object of record values; anything else fails
  kText,         // a text; null stays null, a number becomes its JSON text
  kInteger,      // an integer such as a limit
  kJson,         // passed on as sent, for values a body reads itself
};

struct Param {
  const char* name;
  ParamKind kind;
  std::optional<Json> default_value = std::nullopt;  // nullopt: a left-out argument is null
  const char* label = "";                            // row ids: the words naming it in a message
};

struct ExposedFunction;

// The arguments of one call, one value per parameter with the defaults
// applied, read by parameter name. Each accessor converts by the parameter's
// kind and throws ConversionError (Russian, naming the value) when the value
// does not convert; asking for a name the function does not have, or with
// the accessor of another kind, is a programming error (std::logic_error).
class Args {
 public:
  Args(const ExposedFunction& fn, std::vector<Json> values);

  int64_t row_id(std::string_view name) const;                         // kRowId
  std::optional<int64_t> row_id_or_none(std::string_view name) const;  // kRowIdOrNone
  const Json& object(std::string_view name) const;                     // kObject
  std::optional<std::string> text(std::string_view name) const;        // kText
  int64_t integer(std::string_view name) const;                        // kInteger
  const Json& json(std::string_view name) const;                       // kJson

  // All values in parameter order, as a JSON array (for tests and traces).
  Json to_json() const;

 private:
  const Json& value(std::string_view name, ParamKind kind) const;
  const ExposedFunction& fn_;
  std::vector<Json> values_;
};

// JSON text a body has written itself with JsonWriter (json_text.h), sent
// to the page as it is: a list of thousands of records is not built as Json
// values only to be turned into text. It must be one complete JSON value.
struct RawJson {
  std::string text;
};

// What a body answers: a JSON value, or ready JSON text.
class Answer {
 public:
  template <class T>
  requires std::is_constructible_v<Json, T&&> Answer(T&& value) : value_(std::forward<T>(value)) {}
  Answer(RawJson text) : text_(std::move(text.text)), is_text_(true) {}

  // The answer as a value; ready text is parsed.
  Json to_json() &&;
  // The answer as JSON text; ready text as it is.
  std::string to_text() &&;

 private:
  Json value_;
  std::string text_;
  bool is_text_ = false;
};

using Body = std::function<Answer(const Args&)>;

struct ExposedFunction {
  std::string name;
  std::vector<Param> params;
  OnFailure on_failure = OnFailure::kResult;
  std::string log_name;  // the name in the failure line; empty: no line at all
  Body body;
  std::function<Json()> fallback;  // for OnFailure::kFallback
};

// For Signature::log_name: a failure of this function writes no line.
inline constexpr const char* kNoLogLine = "";

// What a group says of a function when it adds it: its name, its
// parameters in call order, what it answers when its body fails and, when
// it is not the function's own name, the name its failure line carries.
struct Signature {
  std::string name;
  std::vector<Param> params;
  OnFailure on_failure = OnFailure::kResult;
  const char* log_name = nullptr;  // nullptr: the function's own name; kNoLogLine: no line
};

// A call the bridge refuses before any body runs (bad argument list).
class BridgeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Registry {
 public:
  // Adds a function. Throws std::logic_error for a name added before, an
  // empty body, or a fallback given without OnFailure::kFallback (or that
  // failure answer without one).
  void add(Signature signature, Body body, std::function<Json()> fallback = {});

  // The function of that name; nullptr when none was added.
  const ExposedFunction* find(std::string_view name) const;

  // Runs a function with positional JSON arguments. Throws BridgeError when
  // `args` is not an array or holds more values than the function takes;
  // never throws for a failure of the body. The arguments are taken by
  // value and moved into the body's Args: a caller that moves them in (the
  // server does) never has a large argument, such as a base64 attachment,
  // held twice.
  Json call(const ExposedFunction& fn, Json args) const;
  Json call(std::string_view name, Json args = Json::array()) const;
  // The same, answering JSON text (what the server sends): ready text from
  // the body is passed on without being parsed.
  std::string call_text(const ExposedFunction& fn, Json args) const;

  // Every function added, in the order of adding.
  const std::vector<ExposedFunction>& functions() const { return functions_; }

 private:
  Answer run(const ExposedFunction& fn, Json args) const;
  std::vector<ExposedFunction> functions_;
};

// The answers of commands: {"success": false, "error": message};
// {"success": ok} (an update or delete that matched no row answers false);
// {"success": true, "id": id} for a new row.
Json failure_result(std::string_view message);
Json success_result(bool ok = true);
Json created_result(int64_t id);

}  // namespace quillory
