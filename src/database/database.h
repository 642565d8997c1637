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
  // Creations return the new id; updates and deletes return whether a row
  // matched (false for a missing id). Deleting a counterparty deletes its
  // contracts, invoices and contacts; deleting a product unlinks its lines.
  int64_t create_company(const Company& company) const;
  bool update_company(const Company& company) const;  // also sets updated_at
  bool delete_company(int64_t company_id) const;
  std::vector<Product> get_products() const;  // by name, byte order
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

  // ---- settings (settings.cpp) ----
  // The first settings row with the read fallbacks; record defaults when the
  // table is empty. Never nullopt. `ai_api_key` is the key as stored, in its
  // protected form: only the callers that use it decrypt it.
  Settings get_settings() const;
  // Replaces the one settings row (creating it on first save) and returns its
  // id. `ai_api_key` is stored as given: the caller protects it first.
  int64_t save_settings(const Settings& settings) const;

  // ---- contracts and numbering (contracts.cpp) ----
  // A contract with the name of its template; nullopt when the contract has
  // no template or the template no longer exists.
  struct ContractWithTemplate {
    Contract contract;
    std::optional<std::string> template_name;
  };
  std::vector<Contract> get_contracts_by_company(int64_t company_id) const;  // date, id desc
  std::vector<Contract> get_contracts_recent(int64_t company_id, int64_t limit = 10) const;
  std::optional<Contract> get_contract(int64_t contract_id) const;
  std::vector<ContractWithTemplate> get_contracts_with_template() const;  // id desc
  int64_t create_contract(const Contract& contract) const;  // the new id
  bool update_contract(const Contract& contract) const;     // false: no row with that id
  bool delete_contract(int64_t contract_id) const;
  // The number the next contract is offered under, from the settings' format,
  // today's local date and the number of the most recently created contract.
  // Nothing is reserved.
  std::string get_next_contract_number() const;
  // The rule behind it: placeholders {YYYY} {MM} {DD} {NNN} {num} of `format`
  // filled from the date and the last run of digits of `last_number` plus 1
  // (1 when it has none or the run does not fit a 64-bit integer).
  static std::string format_contract_number(const std::string& format,
                                            const std::string& last_number, int year, int month,
                                            int day);

  // ---- contract templates (templates.cpp) ----
  // Templates by name (byte order) with their child counts, children not read.
  std::vector<ContractTemplate> get_contract_templates() const;
  // The template with clauses by number and appendices by sort_order.
  std::optional<ContractTemplate> get_contract_template(int64_t template_id) const;
  // Template and children in one transaction; a failure stores nothing.
  int64_t create_contract_template(const ContractTemplate& tpl) const;
  // Rewrites the template and replaces all its children; false (and nothing
  // touched) when no template has that id.
  bool update_contract_template(const ContractTemplate& tpl) const;
  bool delete_contract_template(int64_t template_id) const;  // children go with it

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
