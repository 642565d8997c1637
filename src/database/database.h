#pragma once
// The data-access object over the database file. Every operation takes a
// connection of its own (foreign keys on) from this object's pool, commits
// once when it writes, and gives it back reset, so one Database may be used
// from several threads at once and each operation sees committed data. The operations live in one
// store per group of tables, reached through the accessors below (db.companies().get(7));
// a store is a light view of this object and must not outlive it.
#include <string>

#include "database/closing_document_store.h"
#include "database/company_store.h"
#include "database/contract_store.h"
#include "database/document_mail_store.h"
#include "database/invoice_store.h"
#include "database/mail_store.h"
#include "database/mail_task_store.h"
#include "database/payment_store.h"
#include "database/search_store.h"
#include "database/settings_store.h"
#include "database/sqlite_handle.h"
#include "database/supplier_invoice_store.h"
#include "database/template_store.h"

namespace quillory {

class Database {
 public:
  // Stores the path and brings the file to the current schema at once;
  // a failure of the schema work is thrown to the caller.
  explicit Database(std::string db_path = "quillory.db");

  // A connection to the file, foreign keys on, for this caller alone until it
  // is destroyed; then it goes back to this object's pool (see
  // Connection). Every store takes its connections from here.
  Connection get_connection() const;
  const std::string& db_path() const { return db_path_; }

  // Replaces the whole content of the file with that of the database file
  // at `source_path` in one write transaction (SQLite's online backup API,
  // so open connections see either the old or the new content, never a
  // mix), then brings the new content to the current schema. Throws
  // DatabaseError and leaves the content as it was when the copy fails.
  void replace_contents_from(const std::string& source_path);

  CompanyStore companies() const { return CompanyStore(*this); }
  RecordStore<Product> products() const { return RecordStore<Product>(*this); }
  ContactStore contacts() const { return ContactStore(*this); }
  SettingsStore settings() const { return SettingsStore(*this); }
  ContractStore contracts() const { return ContractStore(*this); }
  TemplateStore templates() const { return TemplateStore(*this); }
  InvoiceStore invoices() const { return InvoiceStore(*this); }
  ClosingDocumentStore closing_documents() const { return ClosingDocumentStore(*this); }
  MailStore mail() const { return MailStore(*this); }  // accounts, messages, attachments
  MailTaskStore mail_tasks() const { return MailTaskStore(*this); }  // tasks, message templates
  DocumentMailStore document_mail() const { return DocumentMailStore(*this); }  // documents sent
  SearchStore search() const { return SearchStore(*this); }      // one search across everything
  PaymentStore payments() const { return PaymentStore(*this); }  // payments, what is owed
  SupplierInvoiceStore supplier_invoices() const { return SupplierInvoiceStore(*this); }

 private:
  void init_db();  // schema.cpp
  std::string db_path_;
  ConnectionPool pool_;
};

}  // namespace quillory
