#pragma once
// One search across counterparties, contacts, products, invoices,
// contracts, templates and mail. The index (SQLite FTS5) is written by
// triggers in the same transaction as the rows, whichever store writes
// them; rows of a file made before the index existed are added in the
// background by index_missing. Safe from several threads.
#include <cstdint>
#include <string>
#include <vector>

#include "models/json.h"

namespace quillory {

class Database;

struct SearchHit {
  std::string kind;   // "company", "contact", "product", "invoice", "contract", "template", "email"
  int64_t id = 0;     // the row id in its table
  std::string title;  // what the row is called
  std::string snippet;  // text around the matched words, which stand in [ ]
  std::string date;     // the row's date as stored ("" when it has none)
  Json to_json() const;
};

class SearchStore {
 public:
  explicit SearchStore(const Database& db) : db_(db) {}

  // Best first, at most `limit`. Words match by their beginning and their
  // Russian forms («счета» finds «счёт»), case and «ё» aside; the whole
  // query of three characters or more also matches codes (ИНН, accounts,
  // numbers, addresses) anywhere inside, and those hits come first. An
  // empty query finds nothing. Throws DatabaseError.
  std::vector<SearchHit> search(const std::string& query, int limit = 50) const;

  // Adds up to `batch` rows that are not in the index yet, in one
  // transaction; answers how many rows were added (0: the index is whole).
  int64_t index_missing(int batch = 500) const;
  // Rows not in the index yet.
  int64_t missing() const;

 private:
  const Database& db_;
};

}  // namespace quillory
