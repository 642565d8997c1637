// Counterparties, products and contacts. Rows are read along the records'
// field tables: company requisites and contact texts that are null read as
// empty, a product's null vat_rate as 22.0 (a stored 0 stays 0) and its
// null or empty periodicity_type as "none".
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

namespace {

// The table of each reference list. Only these three records have a
// RecordStore (instantiated below).
template <class R>
constexpr const char* kTable = nullptr;
template <>
constexpr const char* kTable<Company> = "companies";
template <>
constexpr const char* kTable<Product> = "products";
template <>
constexpr const char* kTable<Contact> = "contacts";

template <class R>
std::string by_name_sql() {
  return std::string("SELECT * FROM ") + kTable<R> + " ORDER BY name COLLATE RUSSIAN, id";
}

template <class R>
std::string by_id_sql(const char* verb) {
  return std::string(verb) + " FROM " + kTable<R> + " WHERE id = ?";
}

}  // namespace

template <class R>
std::vector<R> RecordStore<R>::list() const {
  static const std::string sql = by_name_sql<R>();
  return query<R>(db_, sql);
}

template <class R>
void RecordStore<R>::each(const std::function<void(const R&)>& visit) const {
  static const std::string sql = by_name_sql<R>();
  for_each_row<R>(db_, sql, visit);
}

template <class R>
std::optional<R> RecordStore<R>::get(int64_t id) const {
  static const std::string sql = by_id_sql<R>("SELECT *");
  return query_one<R>(db_, sql, id);
}

template <class R>
int64_t RecordStore<R>::create(const R& record) const {
  return insert_record(db_, kTable<R>, record);
}

template <class R>
bool RecordStore<R>::update(const R& record) const {
  return update_record(db_, kTable<R>, record);
}

template <class R>
bool RecordStore<R>::remove(int64_t id) const {
  static const std::string sql = by_id_sql<R>("DELETE");
  return write(db_, sql, id) > 0;
}

template class RecordStore<Company>;
template class RecordStore<Product>;
template class RecordStore<Contact>;

bool CompanyStore::set_archived(int64_t company_id, bool archived) const {
  return write(db_,
               "UPDATE companies SET archived = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?",
               archived ? 1 : 0, company_id) > 0;
}

std::vector<Contact> ContactStore::by_company(int64_t company_id) const {
  return query<Contact>(
      db_, "SELECT * FROM contacts WHERE company_id = ? ORDER BY name COLLATE RUSSIAN, id",
      company_id);
}

}  // namespace quillory
