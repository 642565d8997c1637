// Invoices and their lines. The pages compute every amount; the store keeps
// the values as sent and computes none of them. Rows are read along the
// field tables: null columns read as the record defaults (status "draft", a
// line's vat_rate 20; a stored 0 stays 0).
#include <charconv>
#include <ctime>
#include <limits>

#include "database/internal/store_helpers.h"
#include "util/text.h"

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

// A number format cut at its sequence placeholders: literal texts with a
// sequence between each two ({NNN} zero-filled to three digits, {num} as
// is). The date placeholders are already filled in.
struct NumberPattern {
  std::vector<std::string> literals;  // one more than sequences
  std::vector<bool> zero_filled;      // per sequence

  explicit NumberPattern(const std::string& filled) {
    std::string current;
    size_t i = 0;
    while (i < filled.size()) {
      if (filled.compare(i, 5, "{NNN}") == 0 || filled.compare(i, 5, "{num}") == 0) {
        zero_filled.push_back(filled[i + 1] == 'N');
        literals.push_back(std::move(current));
        current.clear();
        i += 5;
      } else {
        current += filled[i++];
      }
    }
    literals.push_back(std::move(current));
  }

  bool has_sequence() const { return !zero_filled.empty(); }

  // The sequence a stored number carries when it is written in this
  // pattern (every sequence place holding the same value); nullopt if not.
  std::optional<int64_t> sequence_of(std::string_view number) const {
    std::optional<int64_t> seq;
    size_t pos = 0;
    for (size_t k = 0; k < literals.size(); ++k) {
      if (number.substr(pos, literals[k].size()) != literals[k]) return std::nullopt;
      pos += literals[k].size();
      if (k == zero_filled.size()) break;
      size_t end = pos;
      while (end < number.size() && number[end] >= '0' && number[end] <= '9') ++end;
      int64_t value = 0;
      const auto [ptr, ec] = std::from_chars(number.data() + pos, number.data() + end, value);
      if (end == pos || ec != std::errc() || ptr != number.data() + end) return std::nullopt;
      if (seq && *seq != value) return std::nullopt;
      seq = value;
      pos = end;
    }
    if (pos != number.size()) return std::nullopt;
    return seq;
  }

  std::string with(int64_t seq) const {
    std::string out = literals[0];
    for (size_t k = 0; k < zero_filled.size(); ++k) {
      std::string digits = std::to_string(seq);
      if (zero_filled[k] && digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
      out += digits;
      out += literals[k + 1];
    }
    return out;
  }
};

std::string padded(int value, int width = 2) {
  std::string digits = std::to_string(value);
  if (digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), '0');
  return digits;
}

// Year, month and day of YYYY-MM-DD; today's local date for anything else.
std::tm date_parts(std::string_view date) {
  std::tm out{};
  int y = 0, m = 0, d = 0;
  const bool shaped = date.size() >= 10 && date[4] == '-' && date[7] == '-';
  if (shaped && std::from_chars(date.data(), date.data() + 4, y).ec == std::errc() &&
      std::from_chars(date.data() + 5, date.data() + 7, m).ec == std::errc() &&
      std::from_chars(date.data() + 8, date.data() + 10, d).ec == std::errc() && y > 0 && m >= 1 &&
      m <= 12 && d >= 1 && d <= 31) {
    out.tm_year = y - 1900;
    out.tm_mon = m - 1;
    out.tm_mday = d;
    return out;
  }
  const std::time_t now = std::time(nullptr);
  localtime_r(&now, &out);
  return out;
}

// How a number is compared for a repeat: «СЧ-2026-002 » and «сч-2026-002»
// are the same number to a reader.
std::string number_key(std::string_view number) { return fold_russian(trim_space(number)); }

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

std::string InvoiceStore::format_invoice_number(const std::string& format,
                                                const std::vector<std::string>& used, int year,
                                                int month, int day) {
  std::string filled = format.empty() ? Settings{}.invoice_format : format;
  replace_all(filled, "{YYYY}", padded(year, 4));
  replace_all(filled, "{MM}", padded(month));
  replace_all(filled, "{DD}", padded(day));
  const NumberPattern pattern(filled);
  if (!pattern.has_sequence()) return filled;
  int64_t greatest = 0;
  for (const std::string& number : used) {
    const auto seq = pattern.sequence_of(trim_space(number));
    if (seq && *seq > greatest) greatest = *seq;
  }
  if (greatest == std::numeric_limits<int64_t>::max()) --greatest;
  return pattern.with(greatest + 1);
}

InvoiceStore::Day InvoiceStore::day_or_today(std::string_view date) {
  const std::tm when = date_parts(date);
  return {when.tm_year + 1900, when.tm_mon + 1, when.tm_mday};
}

std::string InvoiceStore::next_invoice_number(std::string_view date) const {
  const Settings settings = db_.settings().get_settings();
  const std::tm when = date_parts(date);
  std::vector<std::string> used;
  {
    Connection conn = db_.get_connection();
    Statement st(conn, "SELECT number FROM invoices");
    while (st.step()) used.push_back(st.text("number"));
  }
  return format_invoice_number(settings.invoice_format, used, when.tm_year + 1900, when.tm_mon + 1,
                               when.tm_mday);
}

std::vector<Invoice> InvoiceStore::invoices_with_number(std::string_view number,
                                                        std::string_view date,
                                                        std::optional<int64_t> except_id) const {
  const std::string key = number_key(number);
  if (key.empty()) return {};
  std::vector<Invoice> out;
  for (Invoice& inv : query<Invoice>(db_,
                                     "SELECT * FROM invoices WHERE substr(date, 1, 4) = "
                                     "substr(?, 1, 4) AND id IS NOT ? ORDER BY date, id",
                                     std::string(date), except_id)) {
    if (number_key(inv.number) == key) out.push_back(std::move(inv));
  }
  return out;
}

}  // namespace quillory
