// Invoices and their lines. The pages compute every amount; the store keeps
// the values as sent and computes none of them. Rows are read along the
// field tables: null columns read as the record defaults (status "draft", a
// line's vat_rate 20; a stored 0 stays 0).
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

namespace {

constexpr const char* kInvoices = "invoices";

std::vector<InvoiceItem> read_items(Connection& conn, int64_t invoice_id) {
  Statement st(conn, "SELECT * FROM invoice_items WHERE invoice_id = ? ORDER BY id");
  st.bind(1, invoice_id);
  const RowReader<InvoiceItem> reader(st);
  std::vector<InvoiceItem> items;
  while (st.step()) items.push_back(reader.read());
  return items;
}

void insert_items(Connection& conn, int64_t invoice_id, const std::vector<InvoiceItem>& items) {
  for (InvoiceItem item : items) {
    item.invoice_id = invoice_id;
    insert_record(conn, "invoice_items", item);
  }
}

std::vector<Invoice> read_invoices(Statement& st) {
  const RowReader<Invoice> reader(st);
  std::vector<Invoice> out;
  while (st.step()) out.push_back(reader.read());
  return out;
}

constexpr const char* kListSql =
    "SELECT * FROM invoices WHERE company_id = ? ORDER BY date DESC, id DESC";

}  // namespace

std::vector<Invoice> InvoiceStore::get_invoices_by_company(int64_t company_id) const {
  Connection conn = db_.get_connection();
  std::vector<Invoice> out;
  {
    Statement st(conn, kListSql);
    st.bind(1, company_id);
    out = read_invoices(st);
  }
  for (Invoice& inv : out) inv.items = read_items(conn, *inv.id);
  return out;
}

std::vector<Invoice> InvoiceStore::get_invoices_recent(int64_t company_id, int64_t limit) const {
  return query<Invoice>(db_, std::string(kListSql) + " LIMIT ?", company_id, limit);
}

std::optional<Invoice> InvoiceStore::get_invoice(int64_t invoice_id) const {
  Connection conn = db_.get_connection();
  std::optional<Invoice> inv;
  {
    Statement st(conn, "SELECT * FROM invoices WHERE id = ?");
    st.bind(1, invoice_id);
    if (!st.step()) return std::nullopt;
    inv = RowReader<Invoice>(st).read();
  }
  inv->items = read_items(conn, invoice_id);
  return inv;
}

std::optional<InvoicePrintData> InvoiceStore::get_invoice_for_print(int64_t invoice_id) const {
  // One connection instead of three: opening one costs more than the reads.
  Connection conn = db_.get_connection();
  // One snapshot for all four reads. Not Transaction: that one takes the
  // write lock, which a read must not hold.
  ReadTransaction snapshot(conn);
  InvoicePrintData out;
  {
    Statement st(conn, "SELECT * FROM invoices WHERE id = ?");
    st.bind(1, invoice_id);
    if (!st.step()) return std::nullopt;
    out.invoice = RowReader<Invoice>(st).read();
  }
  out.invoice.items = read_items(conn, invoice_id);
  {
    Statement st(conn, "SELECT * FROM companies WHERE id = ?");
    st.bind(1, out.invoice.company_id);
    if (st.step()) out.company = RowReader<Company>(st).read();
  }
  {
    // The same row and fallbacks as SettingsStore::get_settings.
    Statement st(conn, "SELECT * FROM settings LIMIT 1");
    if (st.step()) out.settings = RowReader<Settings>(st).read();
  }
  return out;
}

int64_t InvoiceStore::create_invoice(const Invoice& inv) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  const int64_t id = insert_record(conn, kInvoices, inv);
  insert_items(conn, id, inv.items);
  tx.commit();
  return id;
}

bool InvoiceStore::update_invoice(const Invoice& inv) const {
  if (!inv.id) return false;
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  // company_id is kept on update (the field table says so): an invoice
  // stays with the counterparty it was issued to.
  if (!update_record(conn, kInvoices, inv)) return false;
  Statement del(conn, "DELETE FROM invoice_items WHERE invoice_id = ?");
  del.bind(1, *inv.id);
  del.run();
  insert_items(conn, *inv.id, inv.items);
  tx.commit();
  return true;
}

bool InvoiceStore::delete_invoice(int64_t invoice_id) const {
  return write(db_, "DELETE FROM invoices WHERE id = ?", invoice_id) > 0;
}

}  // namespace quillory
