#pragma once
// The exposed functions: the one call that adds them all to a registry, and
// what their groups share.
#include <string>
#include <vector>

#include "api/params.h"
#include "bridge/json_text.h"
#include "bridge/registry.h"
#include "database/database.h"

namespace quillory {

// Adds every group's functions to `registry` (exposed.cpp holds the list
// of groups). `db` must outlive the registry's use. Throws std::logic_error
// when two groups add the same name.
void register_exposed_functions(Registry& registry, Database& db);

// The settings record with the AI key decrypted (a key stored before
// protection existed does not decrypt and is the key). Throws DatabaseError.
Settings settings_with_plain_key(const Database& db);  // settings_api.cpp

// The page's filter of what is owed, to us or by us: {status, company_id},
// any part absent. Throws ConversionError for a status it does not know.
ReceivablesFilter payment_filter_from_ui(const Json& value);  // payments_api.cpp

// The answer of a record list, written straight to JSON text: the same
// bytes as to_dict_list(), without a Json value per record. Only for
// records whose JSON form is their fields alone (records_json_text).
template <class R>
RawJson list_text(const std::vector<R>& records) {
  return RawJson{records_json_text(records)};
}

// The same answer written while the rows are read, for the long reference
// lists: `each` is a store's each_… operation.
template <class R, class Each>
RawJson list_text_streamed(Each&& each, size_t expected_rows = 1024) {
  RecordListWriter<R> w(expected_rows);
  each([&w](const R& r) { w.add(r); });
  return RawJson{w.take()};
}

// A helper of files_api.cpp, open for tests.
std::string file_extension(const std::string& file_name);  // ".PDF", "" for ".env"

}  // namespace quillory
