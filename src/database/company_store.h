#pragma once
// Counterparties, products and contacts: the reference lists. Each is a
// table whose rows are one record each, read and written along the
// record's field table by the one set of operations in RecordStore.
#include <functional>
#include <optional>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// The operations of a reference list. They throw DatabaseError on failure;
// a lookup that finds nothing answers std::nullopt or an empty list.
// create() returns the new id; update() and remove() return whether a row
// matched (false for a record without an id). update() also sets
// updated_at where the table has one. Deleting a counterparty deletes its
// contracts, invoices and contacts; deleting a product unlinks its invoice
// lines. Defined for Company, Product and Contact only.
template <class R>
class RecordStore {
 public:
  explicit RecordStore(const Database& db) : db_(db) {}

  // The whole table by name in Russian alphabet order (COLLATE RUSSIAN:
  // case and «ё» folded), then id.
  std::vector<R> list() const;
  // The same list one row at a time, for answers written while they are
  // read; the record handed over is reused for the next row.
  void each(const std::function<void(const R&)>& visit) const;
  std::optional<R> get(int64_t id) const;
  int64_t create(const R& record) const;
  bool update(const R& record) const;
  bool remove(int64_t id) const;

 protected:
  const Database& db_;
};

class CompanyStore : public RecordStore<Company> {
 public:
  using RecordStore::RecordStore;
  // Puts the counterparty away or back; its documents and contacts stay.
  // False when there is no such counterparty.
  bool set_archived(int64_t company_id, bool archived) const;
};

class ContactStore : public RecordStore<Contact> {
 public:
  using RecordStore::RecordStore;
  std::vector<Contact> by_company(int64_t company_id) const;  // by name, as list()
};

}  // namespace quillory
