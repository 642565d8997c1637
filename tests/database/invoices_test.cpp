#include <gtest/gtest.h>

#include "database/database.h"
#include "support/test_support.h"

namespace quillory {
namespace {

class InvoicesStore : public ::testing::Test {
 protected:
  InvoicesStore()
      : db((dir / "quillory.db").string()),
        company_id(testing::add_company(db, "ООО Покупатель")) {}
  int64_t count(const char* table) { return testing::count_rows(db, table); }
  testing::TempDir dir;
  Database db;
  int64_t company_id = 0;
};

// Rows written by older versions carry nulls; they read as the defaults the
// pages expect, and a stored rate of 0 is not mistaken for a missing one.
TEST_F(InvoicesStore, NullColumnsReadAsDefaults) {
  int64_t invoice_id = 0;
  {
    Connection conn = db.get_connection();
    Statement inv(conn,
                  "INSERT INTO invoices (company_id, number, status, total_amount, created_at, "
                  "updated_at) VALUES (?, ?, NULL, NULL, NULL, NULL)");
    inv.bind_all(company_id, "1");
    inv.run();
    invoice_id = conn.last_insert_rowid();
    Statement line(conn,
                   "INSERT INTO invoice_items (invoice_id, product_name, quantity, price, amount, "
                   "vat_rate) VALUES (?, ?, NULL, NULL, NULL, ?)");
    line.bind_all(invoice_id, "Без ставки", nullptr);
    line.run();
    Statement zero(
        conn, "INSERT INTO invoice_items (invoice_id, product_name, vat_rate) VALUES (?, ?, ?)");
    zero.bind_all(invoice_id, "Ставка 0", 0.0);
    zero.run();
  }
  const auto inv = db.invoices().get_invoice(invoice_id);
  ASSERT_TRUE(inv);
  EXPECT_EQ("draft", inv->status);
  EXPECT_EQ(0.0, inv->total_amount);
  EXPECT_EQ("", inv->date);
  EXPECT_FALSE(inv->created_at);
  ASSERT_EQ(2u, inv->items.size());
  EXPECT_EQ(20.0, inv->items[0].vat_rate);
  EXPECT_EQ(0.0, inv->items[0].quantity);
  EXPECT_FALSE(inv->items[0].product_id);
  EXPECT_EQ(0.0, inv->items[1].vat_rate);
}

// A line that the database refuses undoes the header written before it.
TEST_F(InvoicesStore, ARefusedLineStoresNothing) {
  Invoice inv;
  inv.company_id = company_id;
  inv.number = "1";
  InvoiceItem good;
  good.product_name = "Услуга";
  InvoiceItem bad;
  bad.product_name = "Нет такого товара";
  bad.product_id = 0;
  inv.items = {good, bad};
  EXPECT_THROW(db.invoices().create_invoice(inv), DatabaseError);
  EXPECT_EQ(0, count("invoices"));
  EXPECT_EQ(0, count("invoice_items"));

  inv.items = {good};
  const int64_t id = db.invoices().create_invoice(inv);
  inv.id = id;
  inv.number = "2";
  inv.items = {good, bad};
  EXPECT_THROW(db.invoices().update_invoice(inv), DatabaseError);
  const auto kept = db.invoices().get_invoice(id);
  ASSERT_TRUE(kept);
  EXPECT_EQ("1", kept->number);
  EXPECT_EQ(1u, kept->items.size());
}

}  // namespace
}  // namespace quillory

namespace quillory {
namespace {

// The printed invoice's reads from one connection: the invoice with its
// lines in stored order, its counterparty and the settings row.
TEST(InvoicesForPrint, ReadsInvoiceCounterpartyAndSettingsTogether) {
  testing::TempDir dir;
  Database db((dir / "quillory.db").string());
  const int64_t company_id = testing::add_company(db, "ООО Покупатель");
  {
    Connection conn = db.get_connection();
    conn.exec("INSERT INTO settings (company_name, bank_bik) VALUES ('ООО Вектор', '044525974')");
  }
  Invoice inv;
  inv.company_id = company_id;
  inv.number = "СЧ-1";
  for (const char* name : {"Первая", "Вторая"}) {
    InvoiceItem item;
    item.product_name = name;
    inv.items.push_back(item);
  }
  const int64_t id = db.invoices().create_invoice(inv);

  const auto print = db.invoices().get_invoice_for_print(id);
  ASSERT_TRUE(print);
  EXPECT_EQ(db.invoices().get_invoice(id)->to_dict(), print->invoice.to_dict());
  ASSERT_EQ(2u, print->invoice.items.size());
  EXPECT_EQ("Вторая", print->invoice.items[1].product_name);
  ASSERT_TRUE(print->company);
  EXPECT_EQ(db.companies().get(company_id)->to_dict(), print->company->to_dict());
  EXPECT_EQ(db.settings().get_settings().to_dict(), print->settings.to_dict());
  EXPECT_EQ("044525974", print->settings.bank_bik);

  EXPECT_FALSE(db.invoices().get_invoice_for_print(id + 100));
  // Empty settings read as the record defaults, as get_settings gives them.
  db.get_connection().exec("DELETE FROM settings");
  EXPECT_EQ(Settings{}.to_dict(), db.invoices().get_invoice_for_print(id)->settings.to_dict());
  // Nothing is left locked: a write goes through right after.
  EXPECT_TRUE(db.invoices().delete_invoice(id));
}

}  // namespace
}  // namespace quillory
