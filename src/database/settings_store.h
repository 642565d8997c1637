#pragma once
// The one settings record.
#include "models/records.h"

namespace quillory {

class Database;

class SettingsStore {
 public:
  explicit SettingsStore(const Database& db) : db_(db) {}

  // The first settings row with the read fallbacks; record defaults when the
  // table is empty. `ai_api_key` is the key as stored, in its protected
  // form: only the callers that use it decrypt it. Throws DatabaseError.
  Settings get_settings() const;
  // Replaces the one settings row (creating it on first save) and returns its
  // id. `ai_api_key` is stored as given: the caller protects it first.
  int64_t save_settings(const Settings& settings) const;

 private:
  const Database& db_;
};

}  // namespace quillory
