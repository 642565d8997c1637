// Acts and УПД made from invoices: the rows, their numbering per kind and
// year, and the read of everything a form prints.
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

namespace {

constexpr const char* kTable = "closing_documents";

// Any kind other than "upd" takes the act format; the kind is not checked here.
std::string format_of(const Settings& settings, std::string_view kind) {
  return kind == "upd" ? settings.upd_format : settings.act_format;
}

// Pads on the left and never cuts: 7 at width 4 gives "0007", while 12345 stays whole.
std::string zero_padded(int value, size_t width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

// The number on an open connection, so that create() takes it in its own
// transaction. Acts and УПД are numbered apart and start again each year,
// as a book of acts is kept per year whatever the format prints.
std::string next_number_on(Connection& conn, std::string_view kind, std::string_view date) {
  // With no settings row the defaults of Settings remain in force.
  Settings settings;
  {
    Statement st(conn, "SELECT * FROM settings LIMIT 1");
    if (st.step()) settings = RowReader<Settings>(st).read();
  }
  // This one day supplies both the year whose numbers are searched and the date parts put into the
  // format.
  const auto day = InvoiceStore::day_or_today(date);
  std::vector<std::string> used;
  {
    // The year is compared as text with the first four characters of the stored date, so it must
    // be padded to four digits as well. For an act dated 2024-03-05 only acts whose date begins
    // with "2024" count.
    Statement st(conn,
                 "SELECT number FROM closing_documents WHERE kind = ? AND substr(date, 1, 4) = ?");
    st.bind_all(std::string(kind), zero_padded(day.year, 4));
    while (st.step()) used.push_back(st.text("number"));
  }
  std::string format = format_of(settings, kind);
  // An empty format would leave the sequence no place in the number, so a bare "{NNN}" is used.
  if (format.empty()) format = "{NNN}";
  return InvoiceStore::format_invoice_number(format, used, day.year, day.month, day.day);
}

}  // namespace

std::vector<ClosingDocument> ClosingDocumentStore::by_invoice(int64_t invoice_id) const {
  return query<ClosingDocument>(
      db_, "SELECT * FROM closing_documents WHERE invoice_id = ? ORDER BY date, id", invoice_id);
}

std::vector<ListedClosingDocument> ClosingDocumentStore::by_company(int64_t company_id) const {
  Connection conn = db_.get_connection();
  // The aliases keep the invoice's number and date apart from the document's own columns of the
  // same names, which c.* brings into the same row.
  Statement st(conn,
               "SELECT c.*, i.number AS invoice_number, i.date AS invoice_date, "
               "i.total_with_vat AS invoice_total FROM closing_documents c "
               "JOIN invoices i ON i.id = c.invoice_id WHERE i.company_id = ? "
               "ORDER BY c.date DESC, c.id DESC");
  st.bind(1, company_id);
  const RowReader<ClosingDocument> reader(st);
  std::vector<ListedClosingDocument> out;
  while (st.step()) {
    out.push_back({reader.read(), st.text("invoice_number"), st.text("invoice_date"),
                   st.real("invoice_total")});
  }
  return out;
}

std::optional<ClosingDocument> ClosingDocumentStore::get(int64_t id) const {
  return query_one<ClosingDocument>(db_, "SELECT * FROM closing_documents WHERE id = ?", id);
}

// Reads the document first, because its invoice_id leads to the invoice data. Either one missing
// gives nullopt, so a caller never gets a document without its invoice.
std::optional<ClosingDocumentPrintData> ClosingDocumentStore::get_for_print(int64_t id) const {
  auto document = get(id);
  if (!document) return std::nullopt;
  auto invoice = db_.invoices().get_invoice_for_print(document->invoice_id);
  if (!invoice) return std::nullopt;
  return ClosingDocumentPrintData{std::move(*document), std::move(*invoice)};
}

std::pair<int64_t, std::string> ClosingDocumentStore::create(ClosingDocument document) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  // The number is worked out after the transaction opens and on its connection, so that reading
  // the used numbers and inserting the row belong together. A number the caller filled in is
  // stored as given, without a look at those in use.
  if (document.number.empty()) document.number = next_number_on(conn, document.kind, document.date);
  const int64_t id = insert_record(conn, kTable, document);
  // Reached only when the insert did not throw.
  tx.commit();
  return {id, document.number};
}

bool ClosingDocumentStore::remove(int64_t id) const {
  return write(db_, "DELETE FROM closing_documents WHERE id = ?", id) > 0;
}

// Only a preview: nothing is reserved, so two calls with no document stored between them offer the
// same number. create() works the number out afresh when it is left empty.
std::string ClosingDocumentStore::next_number(std::string_view kind, std::string_view date) const {
  Connection conn = db_.get_connection();
  return next_number_on(conn, kind, date);
}

}  // namespace quillory
