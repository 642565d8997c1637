// Creates the schema of a new file and brings a file made by an earlier
// version up to date. Columns added by a migration land at the end of their
// table, which is why readers take columns by name.
#include <set>
#include <string>

#include "database/database.h"
#include "util/text.h"

namespace quillory {
namespace database::internal {
void create_search_index(Connection& conn);  // search.cpp
}  // namespace database::internal
std::vector<EmailTemplate> default_document_templates();  // mail_tasks.cpp
namespace {

std::set<std::string> column_names(Connection& conn, const std::string& table) {
  // Table names here are our own constants, never outside input.
  Statement st(conn, "PRAGMA table_info(" + table + ")");
  std::set<std::string> names;
  while (st.step()) names.insert(st.text("name"));
  return names;
}

// Whether the column was added now, for steps that run once with it.
bool add_column_if_missing(Connection& conn, const std::string& table, const std::string& column,
                           const std::string& declaration) {
  if (column_names(conn, table).count(column)) return false;
  conn.exec("ALTER TABLE " + table + " ADD COLUMN " + column + " " + declaration);
  return true;
}

constexpr const char* kCreateCompanies = R"(CREATE TABLE IF NOT EXISTS companies (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    inn TEXT,
    kpp TEXT,
    ogrn TEXT,
    legal_address TEXT,
    bank_name TEXT,
    bik TEXT,
    corr_account TEXT,
    settlement_account TEXT,
    director TEXT,
    contact_person TEXT,
    phone TEXT,
    email TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

constexpr const char* kCreateProducts = R"(CREATE TABLE IF NOT EXISTS products (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    unit TEXT,
    price REAL DEFAULT 0,
    vat_rate REAL DEFAULT 22.0,
    description TEXT,
    is_according_to_contract INTEGER DEFAULT 0,
    periodicity_type TEXT DEFAULT 'none',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

constexpr const char* kCreateContracts = R"(CREATE TABLE IF NOT EXISTS contracts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL,
    number TEXT NOT NULL,
    date TEXT,
    subject TEXT,
    amount REAL DEFAULT 0,
    status TEXT DEFAULT 'active',
    start_date TEXT,
    end_date TEXT,
    description TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (company_id) REFERENCES companies (id) ON DELETE CASCADE
))";

constexpr const char* kCreateInvoices = R"(CREATE TABLE IF NOT EXISTS invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL,
    number TEXT NOT NULL,
    date TEXT,
    supplier_name TEXT,
    supplier_inn TEXT,
    supplier_kpp TEXT,
    supplier_address TEXT,
    supplier_phone TEXT,
    buyer_name TEXT,
    buyer_inn TEXT,
    buyer_kpp TEXT,
    buyer_address TEXT,
    foundation TEXT,
    total_amount REAL DEFAULT 0,
    vat_amount REAL DEFAULT 0,
    total_with_vat REAL DEFAULT 0,
    bank_name TEXT,
    bank_bik TEXT,
    bank_corr_account TEXT,
    bank_settlement_account TEXT,
    status TEXT DEFAULT 'draft',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (company_id) REFERENCES companies (id) ON DELETE CASCADE
))";

constexpr const char* kCreateInvoiceItems = R"(CREATE TABLE IF NOT EXISTS invoice_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    product_id INTEGER,
    product_name TEXT NOT NULL,
    quantity REAL DEFAULT 0,
    unit TEXT,
    price REAL DEFAULT 0,
    amount REAL DEFAULT 0,
    vat_rate REAL DEFAULT 22.0,
    description TEXT,
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE,
    FOREIGN KEY (product_id) REFERENCES products (id) ON DELETE SET NULL
))";

// An act or a УПД made from an invoice. It goes with its invoice: without
// the invoice it has no lines, buyer or amounts to print.
constexpr const char* kCreateClosingDocuments = R"(CREATE TABLE IF NOT EXISTS closing_documents (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER NOT NULL,
    kind TEXT NOT NULL CHECK (kind IN ('act', 'upd')),
    number TEXT NOT NULL,
    date TEXT,
    upd_status INTEGER CHECK (upd_status IS NULL OR upd_status IN (1, 2)),
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE CASCADE
))";

constexpr const char* kCreateSettings = R"(CREATE TABLE IF NOT EXISTS settings (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_name TEXT,
    company_inn TEXT,
    company_kpp TEXT,
    company_ogrn TEXT,
    company_address TEXT,
    company_phone TEXT,
    company_email TEXT,
    company_director TEXT,
    company_accountant TEXT,
    bank_name TEXT,
    bank_bik TEXT,
    bank_corr_account TEXT,
    bank_settlement_account TEXT,
    ai_enabled INTEGER DEFAULT 0,
    ai_api_key TEXT,
    ai_model TEXT DEFAULT 'gpt-3.5-turbo',
    ai_model_name TEXT DEFAULT 'gpt-3.5-turbo',
    ai_provider TEXT DEFAULT 'openai',
    ai_endpoint TEXT,
    ai_endpoint_llama TEXT,
    ai_endpoint_lmstudio TEXT DEFAULT 'http://localhost:1234/v1',
    ai_prompt_template TEXT,
    ai_auto_suggest INTEGER DEFAULT 1,
    default_vat_type TEXT DEFAULT '22',
    default_vat_rate REAL DEFAULT 22.0,
    default_currency TEXT DEFAULT 'RUB',
    invoice_format TEXT DEFAULT 'СЧ-{YYYY}-{NNN}',
    contract_format TEXT DEFAULT 'Д-{YYYY}-{NNN}'
))";

constexpr const char* kCreateTemplates = R"(CREATE TABLE IF NOT EXISTS contract_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    title TEXT DEFAULT '',
    intro TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))";

constexpr const char* kCreateClauses = R"(CREATE TABLE IF NOT EXISTS contract_template_clauses (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    template_id INTEGER NOT NULL,
    number INTEGER NOT NULL,
    title TEXT DEFAULT '',
    text TEXT NOT NULL,
    sort_order INTEGER DEFAULT 0,
    FOREIGN KEY (template_id) REFERENCES contract_templates (id) ON DELETE CASCADE
))";

constexpr const char* kCreateAppendixes =
    R"(CREATE TABLE IF NOT EXISTS contract_template_appendixes (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    template_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    title TEXT DEFAULT '',
    content TEXT,
    sort_order INTEGER DEFAULT 0,
    FOREIGN KEY (template_id) REFERENCES contract_templates (id) ON DELETE CASCADE
))";

constexpr const char* kCreateContacts = R"(CREATE TABLE IF NOT EXISTS contacts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL,
    name TEXT NOT NULL,
    email TEXT,
    phone TEXT,
    notes TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (company_id) REFERENCES companies (id) ON DELETE CASCADE
))";

constexpr const char* kCreateMailTables[] = {
    R"(CREATE TABLE IF NOT EXISTS email_accounts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    email TEXT NOT NULL,
    imap_server TEXT,
    imap_port INTEGER DEFAULT 993,
    smtp_server TEXT,
    smtp_port INTEGER DEFAULT 587,
    username TEXT,
    password_enc TEXT,
    use_ssl INTEGER DEFAULT 1,
    use_tls INTEGER DEFAULT 1,
    sync_enabled INTEGER DEFAULT 1,
    last_sync_at TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))",
    R"(CREATE TABLE IF NOT EXISTS emails (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL,
    message_id TEXT,
    thread_id TEXT,
    in_reply_to TEXT,
    subject TEXT,
    body_text TEXT,
    body_html TEXT,
    from_name TEXT,
    from_email TEXT,
    to_emails TEXT DEFAULT '[]',
    cc_emails TEXT DEFAULT '[]',
    date_sent TEXT,
    date_received TEXT,
    folder TEXT DEFAULT 'inbox',
    is_read INTEGER DEFAULT 0,
    is_starred INTEGER DEFAULT 0,
    is_important INTEGER DEFAULT 0,
    attachments_count INTEGER DEFAULT 0,
    status TEXT DEFAULT 'received',
    linked_company_id INTEGER,
    linked_contact_id INTEGER,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (account_id) REFERENCES email_accounts (id) ON DELETE CASCADE,
    FOREIGN KEY (linked_company_id) REFERENCES companies (id) ON DELETE SET NULL,
    FOREIGN KEY (linked_contact_id) REFERENCES contacts (id) ON DELETE SET NULL
))",
    R"(CREATE TABLE IF NOT EXISTS email_attachments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER NOT NULL,
    filename TEXT,
    content_type TEXT,
    size INTEGER DEFAULT 0,
    file_path TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (email_id) REFERENCES emails (id) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS email_tags (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    color TEXT DEFAULT '#10b981'
))",
    R"(CREATE TABLE IF NOT EXISTS email_email_tags (
    email_id INTEGER NOT NULL,
    tag_id INTEGER NOT NULL,
    PRIMARY KEY (email_id, tag_id),
    FOREIGN KEY (email_id) REFERENCES emails (id) ON DELETE CASCADE,
    FOREIGN KEY (tag_id) REFERENCES email_tags (id) ON DELETE CASCADE
))",
    R"(CREATE TABLE IF NOT EXISTS email_tasks (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    email_id INTEGER,
    company_id INTEGER,
    contact_id INTEGER,
    title TEXT NOT NULL,
    due_date TEXT,
    status TEXT DEFAULT 'open',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (email_id) REFERENCES emails (id) ON DELETE SET NULL,
    FOREIGN KEY (company_id) REFERENCES companies (id) ON DELETE SET NULL,
    FOREIGN KEY (contact_id) REFERENCES contacts (id) ON DELETE SET NULL
))",
    R"(CREATE TABLE IF NOT EXISTS email_templates (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL,
    subject TEXT,
    body TEXT,
    variables_json TEXT DEFAULT '[]',
    created_at TEXT DEFAULT CURRENT_TIMESTAMP
))",
};

// The documents sent by e-mail. A table of its own rather than columns of
// emails: a document is sent more than once (the invoice, then reminders),
// and the fact of a sending outlives the deletion of the stored copy
// (email_id becomes null, address and time stay). The document's own row is
// named by kind and id, so its deletion is followed by triggers.
constexpr const char* kDocumentMail[] = {
    R"(CREATE TABLE IF NOT EXISTS document_emails (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    document_kind TEXT NOT NULL CHECK (document_kind IN ('invoice', 'closing', 'contract')),
    document_id INTEGER NOT NULL,
    email_id INTEGER,
    purpose TEXT NOT NULL DEFAULT 'document' CHECK (purpose IN ('document', 'reminder')),
    sent_to TEXT NOT NULL DEFAULT '',
    sent_at TEXT NOT NULL,
    FOREIGN KEY (email_id) REFERENCES emails (id) ON DELETE SET NULL
))",
    "CREATE INDEX IF NOT EXISTS idx_document_emails_document ON "
    "document_emails(document_kind, document_id, sent_at)",
    "CREATE INDEX IF NOT EXISTS idx_document_emails_email ON document_emails(email_id)",
    "CREATE TRIGGER IF NOT EXISTS document_emails_invoice_gone AFTER DELETE ON invoices BEGIN "
    "DELETE FROM document_emails WHERE document_kind = 'invoice' AND document_id = old.id; END",
    "CREATE TRIGGER IF NOT EXISTS document_emails_closing_gone AFTER DELETE ON closing_documents "
    "BEGIN DELETE FROM document_emails WHERE document_kind = 'closing' AND document_id = old.id; "
    "END",
    "CREATE TRIGGER IF NOT EXISTS document_emails_contract_gone AFTER DELETE ON contracts BEGIN "
    "DELETE FROM document_emails WHERE document_kind = 'contract' AND document_id = old.id; END",
};

constexpr const char* kMailIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_emails_account ON emails(account_id)",
    "CREATE INDEX IF NOT EXISTS idx_emails_message_id ON emails(account_id, message_id)",
    "CREATE INDEX IF NOT EXISTS idx_emails_thread ON emails(thread_id)",
    "CREATE INDEX IF NOT EXISTS idx_emails_folder ON emails(account_id, folder)",
    "CREATE INDEX IF NOT EXISTS idx_emails_company ON emails(linked_company_id)",
    "CREATE INDEX IF NOT EXISTS idx_emails_from ON emails(from_email)",
    "CREATE INDEX IF NOT EXISTS idx_emails_date ON emails(date_received)",
    "CREATE INDEX IF NOT EXISTS idx_email_tasks_status ON email_tasks(status)",
    "CREATE INDEX IF NOT EXISTS idx_email_attachments_email ON email_attachments(email_id)",
};

// The mail lists filter on one value and walk the rest in date order: with
// the date as the index's last column SQLite reads the newest rows of a
// folder straight off the index and stops at the limit, instead of sorting
// every row of the account. The unread total counts a partial index of the
// unread rows only. Added to older files as they are opened; each is a plain
// CREATE INDEX IF NOT EXISTS, so a file stays valid for an older program.
constexpr const char* kMailListIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_emails_folder_date ON emails(account_id, folder, "
    "date_received)",
    "CREATE INDEX IF NOT EXISTS idx_emails_company_date ON emails(linked_company_id, "
    "date_received)",
    "CREATE INDEX IF NOT EXISTS idx_emails_thread_date ON emails(thread_id, date_received)",
    "CREATE INDEX IF NOT EXISTS idx_emails_unread ON emails(is_read) WHERE is_read = 0",
    "CREATE INDEX IF NOT EXISTS idx_email_tasks_due_date ON email_tasks(due_date)",
};

// A message is listed by its own date (the Date header it was written
// with), not by when this program fetched it: the first check of a mailbox
// fetches months of mail within seconds. Dates come as text in two forms,
// the sender's local time with its offset ("…T10:00:00+03:00") and our own
// local time without one, so each row keeps an UTC key to sort by. A
// trigger fills it on every insert and date change, whichever code writes
// the row; its value is SQLite's date text, comparable as text.
constexpr const char* kDateSortValue =
    "(SELECT CASE WHEN d IS NULL THEN NULL "
    "WHEN d GLOB '*[+-][0-9][0-9]:[0-9][0-9]' OR d GLOB '*Z' THEN datetime(d) "
    "ELSE datetime(d, 'utc') END "
    "FROM (SELECT COALESCE(NULLIF(NEW.date_sent, ''), NULLIF(NEW.date_received, '')) AS d))";

constexpr const char* kMailSortIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_emails_folder_sort ON emails(account_id, folder, date_sort)",
    "CREATE INDEX IF NOT EXISTS idx_emails_company_sort ON emails(linked_company_id, date_sort)",
};

void add_mail_date_sort(Connection& conn) {
  const bool added = !column_names(conn, "emails").count("date_sort");
  add_column_if_missing(conn, "emails", "date_sort", "TEXT");
  const std::string value = kDateSortValue;
  conn.exec(
      "CREATE TRIGGER IF NOT EXISTS emails_date_sort_insert AFTER INSERT ON emails BEGIN "
      "UPDATE emails SET date_sort = " +
      value + " WHERE id = NEW.id; END");
  conn.exec(
      "CREATE TRIGGER IF NOT EXISTS emails_date_sort_update AFTER UPDATE OF date_sent, "
      "date_received ON emails BEGIN UPDATE emails SET date_sort = " +
      value + " WHERE id = NEW.id; END");
  // Rows of a file made before the key existed get it once, here.
  if (added) {
    std::string backfill = "UPDATE emails SET date_sort = " + value;
    replace_all(backfill, "NEW.", "emails.");
    conn.exec(backfill);
  }
  for (const char* sql : kMailSortIndexes) conn.exec(sql);
}

// Money received. A payment outlives the invoice it paid (ON DELETE SET
// NULL): deleting a document does not make received money vanish, it only
// leaves the payment unmatched. import_key is unique where it is set, so a
// bank document imported twice is stored once; manual payments have none.
constexpr const char* kCreatePayments = R"(CREATE TABLE IF NOT EXISTS payments (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    invoice_id INTEGER,
    date TEXT,
    amount REAL DEFAULT 0,
    payer_name TEXT,
    payer_inn TEXT,
    payer_account TEXT,
    purpose TEXT,
    document_number TEXT,
    source TEXT DEFAULT 'manual',
    import_key TEXT,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (invoice_id) REFERENCES invoices (id) ON DELETE SET NULL
))";

constexpr const char* kPaymentIndexes[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_payments_import_key ON payments(import_key)",
    "CREATE INDEX IF NOT EXISTS idx_payments_invoice ON payments(invoice_id)",
    "CREATE INDEX IF NOT EXISTS idx_payments_date ON payments(date)",
};

// Invoices suppliers issued to us, and their lines. A supplier's invoice
// goes with the supplier's card, as our invoices go with the buyer's; a
// payment out outlives it, unmatched (payments.supplier_invoice_id).
constexpr const char* kCreateSupplierInvoices = R"(CREATE TABLE IF NOT EXISTS supplier_invoices (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    company_id INTEGER NOT NULL,
    number TEXT NOT NULL,
    date TEXT,
    due_date TEXT DEFAULT '',
    total_amount REAL DEFAULT 0,
    vat_amount REAL DEFAULT 0,
    purpose TEXT DEFAULT '',
    file_path TEXT DEFAULT '',
    email_id INTEGER,
    created_at TEXT DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (company_id) REFERENCES companies (id) ON DELETE CASCADE,
    FOREIGN KEY (email_id) REFERENCES emails (id) ON DELETE SET NULL
))";

constexpr const char* kCreateSupplierInvoiceItems =
    R"(CREATE TABLE IF NOT EXISTS supplier_invoice_items (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    supplier_invoice_id INTEGER NOT NULL,
    product_name TEXT NOT NULL,
    quantity REAL DEFAULT 0,
    unit TEXT,
    price REAL DEFAULT 0,
    amount REAL DEFAULT 0,
    vat_rate REAL DEFAULT 0,
    FOREIGN KEY (supplier_invoice_id) REFERENCES supplier_invoices (id) ON DELETE CASCADE
))";

constexpr const char* kSupplierInvoiceIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_supplier_invoices_company ON supplier_invoices(company_id)",
    "CREATE INDEX IF NOT EXISTS idx_supplier_invoice_items_invoice ON "
    "supplier_invoice_items(supplier_invoice_id)",
    "CREATE INDEX IF NOT EXISTS idx_payments_supplier_invoice ON payments(supplier_invoice_id)",
};

constexpr const char* kLookupIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_invoices_company ON invoices(company_id)",
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_invoice ON invoice_items(invoice_id)",
    "CREATE INDEX IF NOT EXISTS idx_invoice_items_product ON invoice_items(product_id)",
    "CREATE INDEX IF NOT EXISTS idx_contracts_company ON contracts(company_id)",
    "CREATE INDEX IF NOT EXISTS idx_closing_documents_invoice ON closing_documents(invoice_id)",
};

}  // namespace

void Database::init_db() {
  Connection conn = get_connection();
  // WAL lets the page's readers go on while a write commits; it is a
  // property of the file and stays set. Together with the busy timeout of
  // every connection, calls on several server threads do not fail with
  // "database is locked".
  conn.exec("PRAGMA journal_mode = WAL");
  Transaction tx(conn);

  conn.exec(kCreateCompanies);
  conn.exec(kCreateProducts);
  conn.exec(kCreateContracts);
  if (!column_names(conn, "contracts").count("template_id")) {
    conn.exec("ALTER TABLE contracts ADD COLUMN template_id INTEGER DEFAULT 0");
    conn.exec("CREATE INDEX idx_contracts_template ON contracts(template_id)");
  }
  conn.exec(kCreateInvoices);
  conn.exec(kCreateInvoiceItems);
  conn.exec(kCreateClosingDocuments);
  conn.exec(kCreateSettings);
  conn.exec(kCreateTemplates);
  conn.exec(kCreateClauses);
  conn.exec(kCreateAppendixes);
  conn.exec(kCreateContacts);
  conn.exec("CREATE INDEX IF NOT EXISTS idx_contacts_company ON contacts(company_id)");
  for (const char* sql : kCreateMailTables) conn.exec(sql);
  for (const char* sql : kMailIndexes) conn.exec(sql);

  add_column_if_missing(conn, "contract_templates", "title", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "contract_template_clauses", "title", "TEXT DEFAULT ''");
  {
    // Early files kept the appendix's name in a column called title.
    const auto cols = column_names(conn, "contract_template_appendixes");
    if (cols.count("title") && !cols.count("name")) {
      conn.exec("ALTER TABLE contract_template_appendixes RENAME COLUMN title TO name");
      conn.exec("ALTER TABLE contract_template_appendixes ADD COLUMN title TEXT DEFAULT ''");
    } else if (!cols.count("title")) {
      conn.exec("ALTER TABLE contract_template_appendixes ADD COLUMN title TEXT DEFAULT ''");
    }
  }
  for (const char* sql : kLookupIndexes) conn.exec(sql);

  add_column_if_missing(conn, "settings", "ai_provider", "TEXT DEFAULT 'openai'");
  add_column_if_missing(conn, "settings", "ai_endpoint", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "settings", "ai_model_name", "TEXT DEFAULT 'gpt-3.5-turbo'");
  add_column_if_missing(conn, "settings", "ai_endpoint_lmstudio", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "settings", "ai_endpoint_llama", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "settings", "contract_city", "TEXT DEFAULT 'г. Москва'");
  add_column_if_missing(conn, "settings", "company_director_position", "TEXT DEFAULT ''");
  // A company that kept its settings before the flag existed charged VAT.
  add_column_if_missing(conn, "settings", "vat_payer", "INTEGER DEFAULT 1");
  add_column_if_missing(conn, "settings", "act_format", "TEXT DEFAULT '{NNN}'");
  add_column_if_missing(conn, "settings", "upd_format", "TEXT DEFAULT '{NNN}'");
  add_column_if_missing(conn, "companies", "director_position", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "contracts", "vat_rate", "REAL");
  add_column_if_missing(conn, "contract_templates", "our_role", "TEXT DEFAULT 'Исполнитель'");
  add_column_if_missing(conn, "contract_templates", "company_role", "TEXT DEFAULT 'Заказчик'");

  add_column_if_missing(conn, "products", "vat_rate", "REAL DEFAULT 22.0");
  add_column_if_missing(conn, "products", "is_according_to_contract", "INTEGER DEFAULT 0");
  add_column_if_missing(conn, "products", "periodicity_type", "TEXT DEFAULT 'none'");

  add_column_if_missing(conn, "invoice_items", "vat_rate", "REAL DEFAULT 22.0");
  // A counterparty one no longer works with is put away rather than deleted:
  // its issued invoices and contracts are accounting records and stay.
  add_column_if_missing(conn, "companies", "archived", "INTEGER DEFAULT 0");

  add_column_if_missing(conn, "contacts", "position", "TEXT DEFAULT ''");

  add_column_if_missing(conn, "invoices", "due_date", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "settings", "invoice_due_days", "INTEGER DEFAULT 5");
  conn.exec(kCreatePayments);
  for (const char* sql : kPaymentIndexes) conn.exec(sql);
  conn.exec(kCreateSupplierInvoices);
  conn.exec(kCreateSupplierInvoiceItems);
  // A payment out pays a supplier's invoice; the direction tells it from
  // money received, and the payee is the other party of such a payment.
  add_column_if_missing(conn, "payments", "supplier_invoice_id",
                        "INTEGER REFERENCES supplier_invoices (id) ON DELETE SET NULL");
  add_column_if_missing(conn, "payments", "direction", "TEXT DEFAULT 'in'");
  add_column_if_missing(conn, "payments", "payee_name", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "payments", "payee_inn", "TEXT DEFAULT ''");
  add_column_if_missing(conn, "payments", "payee_account", "TEXT DEFAULT ''");
  for (const char* sql : kSupplierInvoiceIndexes) conn.exec(sql);

  for (const char* sql : kMailListIndexes) conn.exec(sql);
  add_mail_date_sort(conn);

  // The letters of documents come with their templates once, when the file
  // first learns of them: a template the user deleted stays deleted (the
  // letter then takes the same default text without storing it).
  if (add_column_if_missing(conn, "email_templates", "document_kind", "TEXT DEFAULT ''")) {
    for (const EmailTemplate& tpl : default_document_templates()) {
      Statement st(conn,
                   "INSERT INTO email_templates (name, subject, body, variables_json, "
                   "document_kind) VALUES (?, ?, ?, ?, ?)");
      st.bind_all(tpl.name, tpl.subject, tpl.body, tpl.variables_json, tpl.document_kind).run();
    }
  }
  for (const char* sql : kDocumentMail) conn.exec(sql);

  // Last: its triggers read columns the steps above may have added.
  database::internal::create_search_index(conn);

  tx.commit();
}

}  // namespace quillory
