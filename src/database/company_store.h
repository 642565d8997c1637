#pragma once
// Counterparties, products and contacts: the reference lists.
#include <functional>
#include <optional>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// Operations throw DatabaseError on failure; a lookup that finds nothing
// answers std::nullopt or an empty list. Creations return the new id;
// updates and deletes return whether a row matched (false for a missing id).
// Deleting a counterparty deletes its contracts, invoices and contacts;
// deleting a product unlinks its invoice lines.
class CompanyStore {
 public:
  explicit CompanyStore(const Database& db) : db_(db) {}

  std::vector<Company> get_companies() const;  // by name, byte order
  // The same list one row at a time, for answers written while they are
  // read; the record handed over is reused for the next row.
  void each_company(const std::function<void(const Company&)>& visit) const;
  std::optional<Company> get_company(int64_t company_id) const;
  int64_t create_company(const Company& company) const;
  bool update_company(const Company& company) const;  // also sets updated_at
  bool delete_company(int64_t company_id) const;

  std::vector<Product> get_products() const;                                  // by name, byte order
  void each_product(const std::function<void(const Product&)>& visit) const;  // as each_company
  std::optional<Product> get_product(int64_t product_id) const;
  int64_t create_product(const Product& product) const;
  bool update_product(const Product& product) const;  // no timestamp
  bool delete_product(int64_t product_id) const;

  std::vector<Contact> get_contacts() const;  // by name, byte order
  std::vector<Contact> get_contacts_by_company(int64_t company_id) const;
  std::optional<Contact> get_contact(int64_t contact_id) const;
  int64_t create_contact(const Contact& contact) const;
  bool update_contact(const Contact& contact) const;  // also sets updated_at
  bool delete_contact(int64_t contact_id) const;

 private:
  const Database& db_;
};

}  // namespace quillory
