/*
 * Writes a counterparty or the settings row with plain SQL and opens a connection of its own for
 * each call. A test fills a row struct with the few fields it cares about and hands it to the
 * matching function. Counterparties add up and are known by the returned id, while settings
 * replace what was there.
 */
#pragma once
// Counterparties and the settings row written straight into the file, so
// that the contract tests do not depend on the exposed functions that edit
// them.
#include <string>

#include "database/database.h"

namespace quillory::testing {

// Fields left out are stored as empty strings, not NULL. Callers use designated initializers,
// which must follow the order of declaration, so moving a field breaks them.
struct CompanyRow {
  std::string name = "", inn = "", kpp = "", ogrn = "", legal_address = "", bank_name = "",
              bik = "", corr_account = "", settlement_account = "", director = "", phone = "",
              email = "", director_position = "";
};

// The values are bound by position and must keep the order of the column list.
inline int64_t insert_company(const Database& db, const CompanyRow& c) {
  Connection conn = db.get_connection();
  Statement(conn,
            "INSERT INTO companies (name, inn, kpp, ogrn, legal_address, bank_name, bik, "
            "corr_account, settlement_account, director, phone, email, director_position) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(c.name, c.inn, c.kpp, c.ogrn, c.legal_address, c.bank_name, c.bik, c.corr_account,
                c.settlement_account, c.director, c.phone, c.email, c.director_position)
      .run();
  // SQLite keeps the last rowid per connection, so it is read from the one that did the insert.
  return conn.last_insert_rowid();
}

struct SettingsRow {
  std::string company_name = "", company_inn = "", company_kpp = "", company_ogrn = "",
              company_address = "", company_phone = "", company_email = "", company_director = "",
              bank_name = "", bank_bik = "", bank_corr_account = "", bank_settlement_account = "",
              contract_format = "", contract_city = "", company_director_position = "";
};

inline void insert_settings(const Database& db, const SettingsRow& s) {
  Connection conn = db.get_connection();
  // Clearing first leaves exactly one row, however often a test calls this.
  conn.exec("DELETE FROM settings");
  Statement(conn,
            "INSERT INTO settings (company_name, company_inn, company_kpp, company_ogrn, "
            "company_address, company_phone, company_email, company_director, bank_name, "
            "bank_bik, bank_corr_account, bank_settlement_account, contract_format, "
            "contract_city, company_director_position) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .bind_all(s.company_name, s.company_inn, s.company_kpp, s.company_ogrn, s.company_address,
                s.company_phone, s.company_email, s.company_director, s.bank_name, s.bank_bik,
                s.bank_corr_account, s.bank_settlement_account, s.contract_format, s.contract_city,
                s.company_director_position)
      .run();
}

}  // namespace quillory::testing
