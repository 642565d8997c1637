// Rows written and counted straight in a database file; apart from the
// other helpers because it links the database module.
#include "support/test_support.h"

namespace quillory::testing {

// Opens a connection of its own, so the statements run apart from the connections the code under
// test holds and take effect only outside any transaction open there.
void exec_sql(const Database& db, const std::string& sql) {
  Connection conn = db.get_connection();
  conn.exec(sql);
}

int64_t count_rows(const Database& db, const std::string& table) {
  Connection conn = db.get_connection();
  // The table name is joined into the text because SQLite cannot bind an identifier as a
  // parameter; it must be a plain, valid table name.
  Statement st(conn, "SELECT COUNT(*) AS n FROM " + table);
  st.step();
  return st.integer("n");
}

int64_t add_company(const Database& db, const std::string& name) {
  Connection conn = db.get_connection();
  Statement st(conn, "INSERT INTO companies (name) VALUES (?)");
  st.bind(1, name).run();
  // SQLite keeps the last rowid per connection, so it is read from the connection that made the
  // insert.
  return conn.last_insert_rowid();
}

void fill_reference_lists(const Database& db, int rows) {
  Connection conn = db.get_connection();
  // One transaction spans both inserts of every row, so SQLite does not commit each of them
  // separately.
  Transaction tx(conn);
  const std::string company_sql =
      "INSERT INTO companies (name, inn, kpp, ogrn, legal_address, bank_name, "
      "bik, corr_account, settlement_account, director, contact_person, phone, "
      "email) VALUES (?, '7701234567', '770101001', '1027700000000', "
      "'г. Москва, ул. Тверская, д. 1', 'ПАО Сбербанк', '044525225', "
      "'30101810400000000225', '40702810900000000001', 'Иванов И. И.', "
      "'Петров П. П.', '+7 495 000-00-00', 'info@example.ru')";
  const std::string product_sql =
      "INSERT INTO products (name, unit, price, vat_rate, description) "
      "VALUES (?, 'шт.', 1500.5, 20, 'Описание товара')";
  for (int i = 0; i < rows; ++i) {
    // Scatters the names instead of inserting them in order: with 10 rows the numbers go 0, 9, 8,
    // 7 and so on. 7919 is prime, so no number repeats unless rows is a multiple of it. The
    // product fits an int up to about 271,000 rows.
    const std::string name = "Позиция " + std::to_string((i * 7919) % rows);
    Statement(conn, company_sql).bind(1, name).run();
    Statement(conn, product_sql).bind(1, name).run();
  }
  tx.commit();
}

}  // namespace quillory::testing
