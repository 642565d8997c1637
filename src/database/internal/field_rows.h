#pragma once
// Row reading and bind lists derived from a record's field table
// (models/records.h). Private to the stores.
#include <array>
#include <string>
#include <type_traits>

#include "database/sqlite_handle.h"
#include "models/records.h"

namespace quillory::database::internal {

// Reads rows of one statement into records of type R. Each field's column
// is found by its name once, when the reader is made, so a table whose
// columns stand in another order (a migrated file) reads the same; a
// missing column throws DatabaseError. Null and empty columns follow the
// rules of records.h.
template <class R>
class RowReader {
 public:
  explicit RowReader(const Statement& st) : st_(st) {
    size_t i = 0;
    for_each_field<R>([&](const auto& f) { columns_[i++] = st_.column(f.name); });
  }

  R read() const {
    R record;
    read_into(record);
    return record;
  }

  // Reads the current row over `record`, every field written (a null takes
  // the record default), so one record can be reused for many rows and its
  // strings keep their storage.
  void read_into(R& record) const {
    size_t i = 0;
    for_each_field<R>([&](const auto& f) { read_field(f, columns_[i++], record.*(f.member)); });
  }

 private:
  static const R& defaults() {
    static const R d;
    return d;
  }

  template <class F, class T>
  void read_field(const F& f, int col, T& out) const {
    const bool null = st_.is_null_at(col);
    if constexpr (std::is_same_v<T, std::string>) {
      if (null) {
        out = defaults().*(f.member);
        return;
      }
      out.assign(st_.text_view_at(col));
      if (out.empty() && f.has(kEmptyReadsDefault)) out = defaults().*(f.member);
    } else if constexpr (std::is_same_v<T, OptText>) {
      if (null)
        out.reset();
      else if (out)
        out->assign(st_.text_view_at(col));
      else
        out.emplace(st_.text_view_at(col));
    } else if constexpr (std::is_same_v<T, int64_t>) {
      out = null ? defaults().*(f.member) : st_.integer_at(col);
      if (out == 0 && f.has(kZeroReadsDefault)) out = defaults().*(f.member);
    } else if constexpr (std::is_same_v<T, OptInt>) {
      if (null)
        out.reset();
      else
        out = st_.integer_at(col);
    } else if constexpr (std::is_same_v<T, bool>) {
      out = !null && st_.integer_at(col) != 0;
    } else if constexpr (std::is_same_v<T, double>) {
      if (null) {
        out = f.has(kStoredDefault) ? f.stored_default : defaults().*(f.member);
        return;
      }
      out = st_.real_at(col);
      if (out == 0.0 && f.has(kZeroReadsDefault)) out = defaults().*(f.member);
    } else if constexpr (std::is_same_v<T, OptReal>) {
      if (null) {
        if (f.has(kNullReadsDefault))
          out = defaults().*(f.member);
        else
          out.reset();
        return;
      }
      out = st_.real_at(col);
      if (*out == 0.0 && f.has(kZeroReadsDefault)) out = defaults().*(f.member);
    } else {
      static_assert(sizeof(T) == 0, "a field type without a row rule");
    }
  }

  const Statement& st_;
  std::array<int, field_count<R>()> columns_{};
};

// Which columns a statement writes: an insert writes every field but those
// the database fills; an update also leaves out the fields kept on update.
enum class Write { kInsert, kUpdate };

template <class R>
constexpr bool written(const auto& f, Write what) {
  if (f.has(kByDatabase)) return false;
  return what == Write::kInsert || !f.has(kKeptOnUpdate | kParentId);
}

template <class R>
constexpr bool has_updated_at() {
  bool found = false;
  for_each_field<R>([&](const auto& f) {
    if (std::string_view(f.name) == "updated_at" && f.has(kByDatabase)) found = true;
  });
  return found;
}

// "INSERT INTO table (a, b) VALUES (?, ?)" over the written fields.
template <class R>
std::string insert_sql(const char* table) {
  std::string columns, marks;
  for_each_field<R>([&](const auto& f) {
    if (!written<R>(f, Write::kInsert)) return;
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += f.name;
    marks += '?';
  });
  return std::string("INSERT INTO ") + table + " (" + columns + ") VALUES (" + marks + ")";
}

// "UPDATE table SET a = ?, b = ?[, updated_at = CURRENT_TIMESTAMP] WHERE id = ?".
template <class R>
std::string update_sql(const char* table) {
  std::string sets;
  for_each_field<R>([&](const auto& f) {
    if (!written<R>(f, Write::kUpdate)) return;
    if (!sets.empty()) sets += ", ";
    sets += std::string(f.name) + " = ?";
  });
  if (has_updated_at<R>()) sets += ", updated_at = CURRENT_TIMESTAMP";
  return std::string("UPDATE ") + table + " SET " + sets + " WHERE id = ?";
}

// Binds the written fields in the order of the statements above, from
// parameter 1; the number of parameters bound.
template <class R>
int bind_fields(Statement& st, const R& record, Write what) {
  int index = 0;
  for_each_field<R>([&](const auto& f) {
    if (written<R>(f, what)) st.bind(++index, record.*(f.member));
  });
  return index;
}

}  // namespace quillory::database::internal
