/*
 * Reads untrusted JSON in two passes over the same text. The first feeds parser events to a
 * counter that keeps no values and ends the walk by returning false; the second builds the value,
 * and runs only if the first reached the end. A failed result carries a discarded value and a
 * reason, and an empty reason left by the counter is what marks bad syntax.
 */
#include "models/json.h"

#include <vector>

namespace quillory {
namespace {

// Counts what a text holds while nlohmann's parser walks it (iteratively:
// no nesting can exhaust the stack); stops the walk at the first bound.
class BoundsCheck : public nlohmann::json_sax<Json> {
 public:
  explicit BoundsCheck(const JsonLimits& limits) : limits_(limits) {}

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool key(string_t&) override {
    // The count rises before the comparison, so with a bound of 1000 the 1000th key passes and the
    // 1001st is refused. Repeated names count each time.
    if (++members_.back() > limits_.max_members)
      return refuse("В объекте JSON больше " + std::to_string(limits_.max_members) + " полей");
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    syntax_ = true;
    return false;
  }

  bool syntax() const { return syntax_; }
  const std::string& refusal() const { return refusal_; }

 private:
  bool value() {
    if (++values_ > limits_.max_values)
      return refuse("В JSON больше " + std::to_string(limits_.max_values) + " значений");
    return true;
  }
  bool open() {
    // A container is itself one value: [1,[2]] counts as four.
    if (!value()) return false;
    // Tested before the push, so with max_depth 64 the 64th nested level opens and the 65th is
    // refused.
    if (members_.size() >= limits_.max_depth)
      return refuse("Слишком глубокая вложенность JSON (больше " +
                    std::to_string(limits_.max_depth) + " уровней)");
    // Arrays count no members; the slot keeps the stack in step.
    members_.push_back(0);
    return true;
  }
  bool close() {
    members_.pop_back();
    return true;
  }
  bool refuse(std::string why) {
    refusal_ = std::move(why);
    return false;
  }

  const JsonLimits& limits_;
  std::vector<size_t> members_;  // one per open array or object
  size_t values_ = 0;
  bool syntax_ = false;
  std::string refusal_;
};

}  // namespace

ParsedJson parse_outside_json(std::string_view text, const JsonLimits& limits) {
  ParsedJson out;
  out.value = Json(Json::value_t::discarded);
  BoundsCheck check(limits);
  bool fine = false;
  try {
    fine = Json::sax_parse(text.begin(), text.end(), &check);
  } catch (const std::exception&) {
    fine = false;
  }
  if (!fine) {
    // Only refuse() fills the text, so a parse error or an exception leaves it empty and is
    // reported as syntax.
    out.syntax = check.refusal().empty();
    out.refusal = out.syntax ? "Некорректный JSON" : check.refusal();
    return out;
  }
  out.value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (out.value.is_discarded()) {
    out.syntax = true;
    out.refusal = "Некорректный JSON";
  }
  return out;
}

}  // namespace quillory
