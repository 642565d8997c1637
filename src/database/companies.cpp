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

}  // namespace quillory
