// Supplier invoices and their lines. As with our own invoices the page
// computes the amounts; the store keeps them as sent.
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

namespace {

constexpr const char* kTable = "supplier_invoices";
constexpr const char* kItems = "supplier_invoice_items";

// Items are copied by value so that the parent id can be set here; whatever supplier_invoice_id
// the caller left in them is overridden.
void insert_items(Connection& conn, int64_t id, const std::vector<SupplierInvoiceItem>& items) {
  for (SupplierInvoiceItem item : items) {
    item.supplier_invoice_id = id;
    insert_record(conn, kItems, item);
  }
}

// Runs two queries, so the caller holds a transaction on conn for header and lines to match.
std::optional<SupplierInvoice> read_one(Connection& conn, int64_t id) {
  std::optional<SupplierInvoice> out;
  {
    Statement st(conn, "SELECT * FROM supplier_invoices WHERE id = ?");
    st.bind(1, id);
    if (!st.step()) return std::nullopt;
    out = RowReader<SupplierInvoice>(st).read();
  }
  Statement st(conn,
               "SELECT * FROM supplier_invoice_items WHERE supplier_invoice_id = ? ORDER BY id");
  st.bind(1, id);
  const RowReader<SupplierInvoiceItem> reader(st);
  while (st.step()) out->items.push_back(reader.read());
  return out;
}

}  // namespace

int64_t SupplierInvoiceStore::create(const SupplierInvoice& inv) const {
  Connection conn = db_.get_connection();
  // Leaving before commit(), by a throw or an early return, rolls everything back.
  Transaction tx(conn);
  const int64_t id = insert_record(conn, kTable, inv);
  insert_items(conn, id, inv.items);
  tx.commit();
  return id;
}

bool SupplierInvoiceStore::update(const SupplierInvoice& inv) const {
  // Without an id there is no row to match, and *inv.id is dereferenced below.
  if (!inv.id) return false;
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  // The header goes first because it tells whether the invoice exists; a miss returns before the
  // old lines are deleted.
  if (!update_record(conn, kTable, inv)) return false;
  Statement del(conn, "DELETE FROM supplier_invoice_items WHERE supplier_invoice_id = ?");
  del.bind(1, *inv.id);
  del.run();
  insert_items(conn, *inv.id, inv.items);
  tx.commit();
  return true;
}

std::optional<SupplierInvoice> SupplierInvoiceStore::remove(int64_t id) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  // Read before the delete and in its transaction: afterwards neither the lines nor file_path
  // could be returned.
  auto found = read_one(conn, id);
  if (!found) return std::nullopt;
  Statement del(conn, "DELETE FROM supplier_invoices WHERE id = ?");
  del.bind(1, id);
  del.run();
  tx.commit();
  return found;
}

std::optional<SupplierInvoice> SupplierInvoiceStore::get(int64_t id) const {
  Connection conn = db_.get_connection();
  // Keeps a concurrent save from landing between the two SELECTs.
  ReadTransaction snapshot(conn);
  return read_one(conn, id);
}

bool SupplierInvoiceStore::set_file_path(int64_t id, const std::string& file_path) const {
  // Arguments follow the order of the placeholders; zero changed rows means an unknown id.
  return write(db_, "UPDATE supplier_invoices SET file_path = ? WHERE id = ?", file_path, id) > 0;
}

}  // namespace quillory
