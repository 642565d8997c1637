#pragma once
// The data-access object over the database file. It holds nothing but the
// path: every operation opens its own connection (foreign keys on), commits
// once when it writes, and closes it, so one Database may be used from
// several threads at once. Operations throw DatabaseError on failure; a
// lookup that finds nothing answers std::nullopt or an empty list.
// Operations are defined in one source file per group of tables.
#include <optional>
#include <string>
#include <vector>

#include "database/sqlite_handle.h"
#include "models/records.h"

namespace quillory {

class Database {
 public:
  // Stores the path and brings the file to the current schema at once;
  // a failure of the schema work is thrown to the caller.
  explicit Database(std::string db_path = "quillory.db");

  // A new connection to the file, foreign keys on. The caller owns it.
  Connection get_connection() const;
  const std::string& db_path() const { return db_path_; }

  // ---- counterparties, products and contacts (companies.cpp) ----
  std::vector<Company> get_companies() const;            // by name, byte order
  std::optional<Company> get_company(int64_t company_id) const;

  // ---- settings (settings.cpp) ----
  // The first settings row with the read fallbacks; record defaults when the
  // table is empty. Never nullopt. The AI key comes back in plain text.
  Settings get_settings() const;

  // ---- contracts and numbering (contracts.cpp) ----

  // ---- contract templates (templates.cpp) ----

  // ---- invoices (invoices.cpp) ----
  // A counterparty's invoices by date then id, newest first (an empty date
  // last), each with its lines in stored order.
  std::vector<Invoice> get_invoices_by_company(int64_t company_id) const;
  // The same order, at most `limit` invoices, lines not read (empty items).
  std::vector<Invoice> get_invoices_recent(int64_t company_id, int64_t limit = 10) const;
  std::optional<Invoice> get_invoice(int64_t invoice_id) const;  // with its lines
  // Header and lines in one transaction; the new id. Nothing is stored on failure.
  int64_t create_invoice(const Invoice& invoice) const;
  // Rewrites the header (never company_id) and replaces the lines wholesale;
  // false, with nothing touched, when no invoice has that id.
  bool update_invoice(const Invoice& invoice) const;
  bool delete_invoice(int64_t invoice_id) const;  // its lines go with it

  // ---- mail (mail.cpp) ----

 private:
  void init_db();  // schema.cpp
  std::string db_path_;
};

}  // namespace quillory
