#pragma once
// Binding the exposed functions to the registry, one function per group.
#include <string>
#include <vector>

#include "bridge/json_text.h"
#include "bridge/registry.h"
#include "database/database.h"

namespace quillory {

// Binds every group. `db` must outlive the registry's use.
void register_exposed_functions(Registry& registry, Database& db);

void bind_files_api(Registry& registry);                    // files_api.cpp
void bind_companies_api(Registry& registry, Database& db);  // companies_api.cpp
void bind_settings_api(Registry& registry, Database& db);   // settings_api.cpp
void bind_contracts_api(Registry& registry, Database& db);  // contracts_api.cpp
void bind_invoices_api(Registry& registry, Database& db);   // invoices_api.cpp
void bind_ai_api(Registry& registry, Database& db);         // ai_api.cpp

// The settings record with the AI key decrypted (a key stored before
// protection existed does not decrypt and is the key). Throws DatabaseError.
Settings settings_with_plain_key(const Database& db);        // settings_api.cpp
void bind_mail_api(Registry& registry, Database& db);        // mail_api.cpp
void bind_mail_sync_api(Registry& registry, Database& db);   // mail_sync_api.cpp
void bind_mail_tasks_api(Registry& registry, Database& db);  // mail_tasks_api.cpp
void bind_ai_files_api(Registry& registry, Database& db);    // ai_files_api.cpp
void bind_mail_send_api(Registry& registry, Database& db);   // mail_send_api.cpp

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
