// Counterparties, products and contacts. Rows are read along the records'
// field tables: company requisites and contact texts that are null read as
// empty, a product's null vat_rate as 22.0 (a stored 0 stays 0) and its
// null or empty periodicity_type as "none".
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace store_internal;

namespace {
constexpr const char* kCompanies = "companies";
constexpr const char* kProducts = "products";
constexpr const char* kContacts = "contacts";
constexpr const char* kCompaniesByName = "SELECT * FROM companies ORDER BY name";
constexpr const char* kProductsByName = "SELECT * FROM products ORDER BY name";
}  // namespace

std::vector<Company> CompanyStore::get_companies() const {
  return query<Company>(db_, kCompaniesByName);
}

void CompanyStore::each_company(const std::function<void(const Company&)>& visit) const {
  for_each_row<Company>(db_, kCompaniesByName, visit);
}

std::optional<Company> CompanyStore::get_company(int64_t company_id) const {
  return query_one<Company>(db_, "SELECT * FROM companies WHERE id = ?", company_id);
}

int64_t CompanyStore::create_company(const Company& c) const {
  return insert_record(db_, kCompanies, c);
}

bool CompanyStore::update_company(const Company& c) const {
  return update_record(db_, kCompanies, c);
}

bool CompanyStore::delete_company(int64_t company_id) const {
  return write(db_, "DELETE FROM companies WHERE id = ?", company_id) > 0;
}

std::vector<Product> CompanyStore::get_products() const {
  return query<Product>(db_, kProductsByName);
}

void CompanyStore::each_product(const std::function<void(const Product&)>& visit) const {
  for_each_row<Product>(db_, kProductsByName, visit);
}

std::optional<Product> CompanyStore::get_product(int64_t product_id) const {
  return query_one<Product>(db_, "SELECT * FROM products WHERE id = ?", product_id);
}

int64_t CompanyStore::create_product(const Product& p) const {
  return insert_record(db_, kProducts, p);
}

bool CompanyStore::update_product(const Product& p) const {
  return update_record(db_, kProducts, p);
}

bool CompanyStore::delete_product(int64_t product_id) const {
  return write(db_, "DELETE FROM products WHERE id = ?", product_id) > 0;
}

std::vector<Contact> CompanyStore::get_contacts() const {
  return query<Contact>(db_, "SELECT * FROM contacts ORDER BY name");
}

std::vector<Contact> CompanyStore::get_contacts_by_company(int64_t company_id) const {
  return query<Contact>(db_, "SELECT * FROM contacts WHERE company_id = ? ORDER BY name",
                        company_id);
}

std::optional<Contact> CompanyStore::get_contact(int64_t contact_id) const {
  return query_one<Contact>(db_, "SELECT * FROM contacts WHERE id = ?", contact_id);
}

int64_t CompanyStore::create_contact(const Contact& c) const {
  return insert_record(db_, kContacts, c);
}

bool CompanyStore::update_contact(const Contact& c) const {
  return update_record(db_, kContacts, c);
}

bool CompanyStore::delete_contact(int64_t contact_id) const {
  return write(db_, "DELETE FROM contacts WHERE id = ?", contact_id) > 0;
}

}  // namespace quillory
