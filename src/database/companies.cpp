// Counterparties, products and contacts.
#include "database/database.h"

namespace quillory {
namespace {

// Every requisite column that is null or empty reads as the empty text.
Company company_from_row(const Statement& st) {
  Company c;
  c.id = st.opt_integer("id");
  c.name = st.text("name");
  c.inn = st.text("inn");
  c.kpp = st.text("kpp");
  c.ogrn = st.text("ogrn");
  c.legal_address = st.text("legal_address");
  c.bank_name = st.text("bank_name");
  c.bik = st.text("bik");
  c.corr_account = st.text("corr_account");
  c.settlement_account = st.text("settlement_account");
  c.director = st.text("director");
  c.contact_person = st.text("contact_person");
  c.phone = st.text("phone");
  c.email = st.text("email");
  c.created_at = st.opt_text("created_at");
  c.updated_at = st.opt_text("updated_at");
  return c;
}

// The named columns in this order; price null reads 0.0, vat_rate null
// 22.0 (the column's own default; a stored 0 stays 0), periodicity_type null
// or empty "none".
constexpr const char* kProductColumns =
    "SELECT id, name, unit, price, vat_rate, description, is_according_to_contract, "
    "periodicity_type, created_at FROM products";

Product product_from_row(const Statement& st) {
  Product p;
  p.id = st.opt_integer("id");
  p.name = st.text("name");
  p.unit = st.text("unit");
  p.price = st.real("price");
  p.vat_rate = st.opt_real("vat_rate").value_or(22.0);
  p.description = st.text("description");
  p.is_according_to_contract = st.integer("is_according_to_contract") != 0;
  p.periodicity_type = st.text("periodicity_type");
  if (p.periodicity_type.empty()) p.periodicity_type = "none";
  p.created_at = st.opt_text("created_at");
  return p;
}

Contact contact_from_row(const Statement& st) {
  Contact c;
  c.id = st.opt_integer("id");
  c.company_id = st.integer("company_id");
  c.name = st.text("name");
  c.email = st.text("email");
  c.phone = st.text("phone");
  c.notes = st.text("notes");
  c.created_at = st.opt_text("created_at");
  c.updated_at = st.opt_text("updated_at");
  return c;
}

// Runs one write in its own transaction; the number of rows it changed.
template <typename... Values>
int write(const Database& db, const char* sql, const Values&... values) {
  Connection conn = db.get_connection();
  Transaction tx(conn);
  Statement st(conn, sql);
  st.bind_all(values...);
  st.run();
  const int changed = conn.changes();
  tx.commit();
  return changed;
}

template <typename... Values>
int64_t insert(const Database& db, const char* sql, const Values&... values) {
  Connection conn = db.get_connection();
  Transaction tx(conn);
  Statement st(conn, sql);
  st.bind_all(values...);
  st.run();
  const int64_t id = conn.last_insert_rowid();
  tx.commit();
  return id;
}

template <typename Record, typename Reader, typename... Values>
std::vector<Record> query(const Database& db, const std::string& sql, Reader read,
                          const Values&... values) {
  Connection conn = db.get_connection();
  Statement st(conn, sql);
  st.bind_all(values...);
  std::vector<Record> out;
  while (st.step()) out.push_back(read(st));
  return out;
}

}  // namespace

std::vector<Company> Database::get_companies() const {
  Connection conn = get_connection();
  Statement st(conn, "SELECT * FROM companies ORDER BY name");
  std::vector<Company> out;
  while (st.step()) out.push_back(company_from_row(st));
  return out;
}

std::optional<Company> Database::get_company(int64_t company_id) const {
  Connection conn = get_connection();
  Statement st(conn, "SELECT * FROM companies WHERE id = ?");
  st.bind(1, company_id);
  if (!st.step()) return std::nullopt;
  return company_from_row(st);
}

int64_t Database::create_company(const Company& c) const {
  return insert(*this,
                "INSERT INTO companies (name, inn, kpp, ogrn, legal_address, bank_name, bik, "
                "corr_account, settlement_account, director, contact_person, phone, email) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                c.name, c.inn, c.kpp, c.ogrn, c.legal_address, c.bank_name, c.bik,
                c.corr_account, c.settlement_account, c.director, c.contact_person, c.phone,
                c.email);
}

bool Database::update_company(const Company& c) const {
  if (!c.id) return false;
  return write(*this,
               "UPDATE companies SET name = ?, inn = ?, kpp = ?, ogrn = ?, legal_address = ?, "
               "bank_name = ?, bik = ?, corr_account = ?, settlement_account = ?, "
               "director = ?, contact_person = ?, phone = ?, email = ?, "
               "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
               c.name, c.inn, c.kpp, c.ogrn, c.legal_address, c.bank_name, c.bik,
               c.corr_account, c.settlement_account, c.director, c.contact_person, c.phone,
               c.email, *c.id) > 0;
}

bool Database::delete_company(int64_t company_id) const {
  return write(*this, "DELETE FROM companies WHERE id = ?", company_id) > 0;
}

std::vector<Product> Database::get_products() const {
  return query<Product>(*this, std::string(kProductColumns) + " ORDER BY name", product_from_row);
}

std::optional<Product> Database::get_product(int64_t product_id) const {
  auto rows = query<Product>(*this, std::string(kProductColumns) + " WHERE id = ?",
                             product_from_row, product_id);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

int64_t Database::create_product(const Product& p) const {
  return insert(*this,
                "INSERT INTO products (name, unit, price, vat_rate, description, "
                "is_according_to_contract, periodicity_type) VALUES (?, ?, ?, ?, ?, ?, ?)",
                p.name, p.unit, p.price, p.vat_rate, p.description, p.is_according_to_contract,
                p.periodicity_type);
}

bool Database::update_product(const Product& p) const {
  if (!p.id) return false;
  return write(*this,
               "UPDATE products SET name = ?, unit = ?, price = ?, vat_rate = ?, "
               "description = ?, is_according_to_contract = ?, periodicity_type = ? "
               "WHERE id = ?",
               p.name, p.unit, p.price, p.vat_rate, p.description, p.is_according_to_contract,
               p.periodicity_type, *p.id) > 0;
}

bool Database::delete_product(int64_t product_id) const {
  return write(*this, "DELETE FROM products WHERE id = ?", product_id) > 0;
}

std::vector<Contact> Database::get_contacts() const {
  return query<Contact>(*this, "SELECT * FROM contacts ORDER BY name", contact_from_row);
}

std::vector<Contact> Database::get_contacts_by_company(int64_t company_id) const {
  return query<Contact>(*this, "SELECT * FROM contacts WHERE company_id = ? ORDER BY name",
                        contact_from_row, company_id);
}

std::optional<Contact> Database::get_contact(int64_t contact_id) const {
  auto rows =
      query<Contact>(*this, "SELECT * FROM contacts WHERE id = ?", contact_from_row, contact_id);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

int64_t Database::create_contact(const Contact& c) const {
  return insert(*this,
                "INSERT INTO contacts (company_id, name, email, phone, notes) "
                "VALUES (?, ?, ?, ?, ?)",
                c.company_id, c.name, c.email, c.phone, c.notes);
}

bool Database::update_contact(const Contact& c) const {
  if (!c.id) return false;
  return write(*this,
               "UPDATE contacts SET company_id = ?, name = ?, email = ?, phone = ?, notes = ?, "
               "updated_at = CURRENT_TIMESTAMP WHERE id = ?",
               c.company_id, c.name, c.email, c.phone, c.notes, *c.id) > 0;
}

bool Database::delete_contact(int64_t contact_id) const {
  return write(*this, "DELETE FROM contacts WHERE id = ?", contact_id) > 0;
}

}  // namespace quillory
