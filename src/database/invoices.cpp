// Invoices and their lines. The pages compute every amount; the store keeps
// the values as sent and computes none of them.
#include "database/database.h"

namespace quillory {
namespace {

// Every field by column name; null columns read as the record defaults, a
// line's missing VAT rate as 20 (a stored 0 stays 0).
Invoice invoice_from_row(const Statement& st) {
  Invoice inv;
  inv.id = st.opt_integer("id");
  inv.company_id = st.integer("company_id");
  inv.number = st.text("number");
  inv.date = st.text("date");
  inv.supplier_name = st.text("supplier_name");
  inv.supplier_inn = st.text("supplier_inn");
  inv.supplier_kpp = st.text("supplier_kpp");
  inv.supplier_address = st.text("supplier_address");
  inv.supplier_phone = st.text("supplier_phone");
  inv.buyer_name = st.text("buyer_name");
  inv.buyer_inn = st.text("buyer_inn");
  inv.buyer_kpp = st.text("buyer_kpp");
  inv.buyer_address = st.text("buyer_address");
  inv.foundation = st.text("foundation");
  inv.total_amount = st.real("total_amount");
  inv.vat_amount = st.real("vat_amount");
  inv.total_with_vat = st.real("total_with_vat");
  inv.bank_name = st.text("bank_name");
  inv.bank_bik = st.text("bank_bik");
  inv.bank_corr_account = st.text("bank_corr_account");
  inv.bank_settlement_account = st.text("bank_settlement_account");
  inv.status = st.is_null("status") ? std::string("draft") : st.text("status");
  inv.created_at = st.opt_text("created_at");
  inv.updated_at = st.opt_text("updated_at");
  return inv;
}

InvoiceItem item_from_row(const Statement& st) {
  InvoiceItem item;
  item.id = st.opt_integer("id");
  item.invoice_id = st.opt_integer("invoice_id");
  item.product_id = st.opt_integer("product_id");
  item.product_name = st.text("product_name");
  item.quantity = st.real("quantity");
  item.unit = st.text("unit");
  item.price = st.real("price");
  item.amount = st.real("amount");
  item.vat_rate = st.opt_real("vat_rate").value_or(20.0);
  item.description = st.text("description");
  return item;
}

std::vector<InvoiceItem> read_items(Connection& conn, int64_t invoice_id) {
  Statement st(conn, "SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY id");
  st.bind(1, invoice_id);
  std::vector<InvoiceItem> items;
  while (st.step()) items.push_back(item_from_row(st));
  return items;
}

void insert_items(Connection& conn, int64_t invoice_id, const std::vector<InvoiceItem>& items) {
  for (const InvoiceItem& item : items) {
    Statement row(conn,
                  "INSERT INTO invoice_items (invoice_id, product_id, product_name, quantity, "
                  "unit, price, amount, vat_rate, description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    row.bind_all(invoice_id, item.product_id, item.product_name, item.quantity, item.unit,
                 item.price, item.amount, item.vat_rate, item.description);
    row.run();
  }
}

constexpr const char* kListSql =
    "SELECT * FROM invoices WHERE company_id = ? ORDER BY date DESC, id DESC";

}  // namespace

std::vector<Invoice> Database::get_invoices_by_company(int64_t company_id) const {
  Connection conn = get_connection();
  std::vector<Invoice> out;
  {
    Statement st(conn, kListSql);
    st.bind(1, company_id);
    while (st.step()) out.push_back(invoice_from_row(st));
  }
  for (Invoice& inv : out) inv.items = read_items(conn, *inv.id);
  return out;
}

std::vector<Invoice> Database::get_invoices_recent(int64_t company_id, int64_t limit) const {
  Connection conn = get_connection();
  Statement st(conn, std::string(kListSql) + " LIMIT ?");
  st.bind_all(company_id, limit);
  std::vector<Invoice> out;
  while (st.step()) out.push_back(invoice_from_row(st));
  return out;
}

std::optional<Invoice> Database::get_invoice(int64_t invoice_id) const {
  Connection conn = get_connection();
  std::optional<Invoice> inv;
  {
    Statement st(conn, "SELECT * FROM invoices WHERE id = ?");
    st.bind(1, invoice_id);
    if (!st.step()) return std::nullopt;
    inv = invoice_from_row(st);
  }
  inv->items = read_items(conn, invoice_id);
  return inv;
}

int64_t Database::create_invoice(const Invoice& inv) const {
  Connection conn = get_connection();
  Transaction tx(conn);
  Statement st(conn,
               "INSERT INTO invoices (company_id, number, date, supplier_name, supplier_inn, "
               "supplier_kpp, supplier_address, supplier_phone, buyer_name, buyer_inn, "
               "buyer_kpp, buyer_address, foundation, total_amount, vat_amount, total_with_vat, "
               "bank_name, bank_bik, bank_corr_account, bank_settlement_account, status) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  st.bind_all(inv.company_id, inv.number, inv.date, inv.supplier_name, inv.supplier_inn,
              inv.supplier_kpp, inv.supplier_address, inv.supplier_phone, inv.buyer_name,
              inv.buyer_inn, inv.buyer_kpp, inv.buyer_address, inv.foundation, inv.total_amount,
              inv.vat_amount, inv.total_with_vat, inv.bank_name, inv.bank_bik,
              inv.bank_corr_account, inv.bank_settlement_account, inv.status);
  st.run();
  const int64_t id = conn.last_insert_rowid();
  insert_items(conn, id, inv.items);
  tx.commit();
  return id;
}

bool Database::update_invoice(const Invoice& inv) const {
  if (!inv.id) return false;
  Connection conn = get_connection();
  Transaction tx(conn);
  // company_id is left out on purpose: an invoice stays with the
  // counterparty it was issued to.
  Statement st(conn,
               "UPDATE invoices SET number = ?, date = ?, supplier_name = ?, supplier_inn = ?, "
               "supplier_kpp = ?, supplier_address = ?, supplier_phone = ?, buyer_name = ?, "
               "buyer_inn = ?, buyer_kpp = ?, buyer_address = ?, foundation = ?, "
               "total_amount = ?, vat_amount = ?, total_with_vat = ?, bank_name = ?, "
               "bank_bik = ?, bank_corr_account = ?, bank_settlement_account = ?, status = ?, "
               "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
  st.bind_all(inv.number, inv.date, inv.supplier_name, inv.supplier_inn, inv.supplier_kpp,
              inv.supplier_address, inv.supplier_phone, inv.buyer_name, inv.buyer_inn,
              inv.buyer_kpp, inv.buyer_address, inv.foundation, inv.total_amount, inv.vat_amount,
              inv.total_with_vat, inv.bank_name, inv.bank_bik, inv.bank_corr_account,
              inv.bank_settlement_account, inv.status, *inv.id);
  st.run();
  if (conn.changes() == 0) return false;
  Statement del(conn, "DELETE FROM invoice_items WHERE invoice_id = ?");
  del.bind(1, *inv.id);
  del.run();
  insert_items(conn, *inv.id, inv.items);
  tx.commit();
  return true;
}

bool Database::delete_invoice(int64_t invoice_id) const {
  Connection conn = get_connection();
  Statement st(conn, "DELETE FROM invoices WHERE id = ?");
  st.bind(1, invoice_id);
  st.run();
  return conn.changes() > 0;
}

}  // namespace quillory
