#pragma once
// JSON text formatting in one place: the bridge's answers and every JSON
// text the program stores go through here, whether made from Json values
// (json_text) or written straight (JsonWriter).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "models/json.h"
#include "models/records.h"

namespace quillory {

// Compact UTF-8 JSON text. Invalid UTF-8 in strings is replaced by U+FFFD
// instead of failing, so a damaged byte never loses a whole answer.
std::string json_text(const Json& value);

// Parses JSON text of our own making (an answer written straight as text,
// read back for a caller that wants the value); throws std::runtime_error
// with a Russian message.
Json parse_json_text(std::string_view text);

// Writes JSON text straight into one string, for answers too large to be
// built as Json values first (lists of thousands of records). The text is
// byte for byte what json_text() gives for the same value: the same
// escapes, the same numbers (20.0 for a whole real, null for a real that is
// not finite) and U+FFFD for invalid UTF-8. Commas are placed by the writer;
// the caller keeps the nesting right.
class JsonWriter {
 public:
  explicit JsonWriter(size_t reserve = 0) { out_.reserve(reserve); }

  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const std::string& text) { value(std::string_view(text)); }
  void value(const char* text) { value(std::string_view(text)); }
  void value(int64_t number);
  void value(double number);
  void value(bool flag);
  void null();
  template <class T>
  void value(const std::optional<T>& v) {
    if (v)
      value(*v);
    else
      null();
  }

  // The text so far; the writer is empty afterwards.
  std::string take() { return std::move(out_); }

 private:
  void separate() {
    if (need_comma_) out_ += ',';
    need_comma_ = true;
  }
  void open(char c) {
    separate();
    out_ += c;
    need_comma_ = false;
  }
  void close(char c) {
    out_ += c;
    need_comma_ = true;
  }
  void string(std::string_view text);

  std::string out_;
  bool need_comma_ = false;
};

// Writes a JSON array of records along their field tables, one record at
// a time: the same text as json_text(to_dict_list(records)) for records
// whose to_dict() is their fields alone (not Invoice or ContractTemplate,
// which append keys).
template <class R>
class RecordListWriter {
  static_assert(!std::is_same_v<R, Invoice> && !std::is_same_v<R, ContractTemplate>,
                "this record's JSON form has keys beyond its fields");

 public:
  // `expected_rows` only sizes the first allocation: about 40 bytes a
  // field keeps a list of requisites to one or two allocations.
  explicit RecordListWriter(size_t expected_rows = 16)
      : w_(2 + expected_rows * field_count<R>() * 40) {
    w_.begin_array();
  }

  void add(const R& r) {
    w_.begin_object();
    for_each_field<R>([&](const auto& f) {
      w_.key(f.name);
      w_.value(r.*(f.member));
    });
    w_.end_object();
  }

  // The finished array; the writer is spent afterwards.
  std::string take() {
    w_.end_array();
    return w_.take();
  }

 private:
  JsonWriter w_;
};

template <class R>
std::string records_json_text(const std::vector<R>& records) {
  RecordListWriter<R> w(records.size());
  for (const R& r : records) w.add(r);
  return w.take();
}

}  // namespace quillory
