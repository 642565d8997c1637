// Payments and the state of invoices they give. The invoices keep their
// sums as the pages sent them (roubles, REAL); every comparison here turns
// them and each payment into whole kopecks first, so that 0.1 + 0.2 paid
// against 0.3 owed is "paid", not "partly_paid".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "database/internal/store_helpers.h"
#include "util/text.h"

namespace quillory {

using namespace database::internal;

namespace {

constexpr const char* kPayments = "payments";

// Reads only the first ten characters, so a value with a time after the date still gives its day.
// Returns nullopt for short text, wrong separators, a non-digit or an impossible day, and callers
// treat that as "no date known" rather than as an error.
std::optional<std::chrono::sys_days> parse_iso(std::string_view date) {
  if (date.size() < 10 || date[4] != '-' || date[7] != '-') return std::nullopt;
  int y = 0;
  unsigned m = 0, d = 0;
  for (size_t i : {0, 1, 2, 3}) {
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
    y = y * 10 + (date[i] - '0');
  }
  for (size_t i : {5, 6, 8, 9})
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
  m = unsigned((date[5] - '0') * 10 + (date[6] - '0'));
  d = unsigned((date[8] - '0') * 10 + (date[9] - '0'));
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                        std::chrono::day(d)};
  // Digits alone do not make a date: 2026-02-30 gets this far and is turned away here, before the
  // conversion to sys_days, which needs a valid day.
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

// The zero padding matters: parse_iso reads the result back by fixed positions, and dates kept as
// text sort correctly only in this form.
std::string iso(std::chrono::sys_days day) {
  const std::chrono::year_month_day ymd(day);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return buf;
}

// The invoice's own due date wins and is returned trimmed but unchecked. Without one, the term is
// added to the issue date in calendar days: 2026-01-30 with 5 days gives 2026-02-04. An unreadable
// issue date gives "", which later means never overdue.
std::string effective_due_date(std::string_view due_date, std::string_view date, int64_t due_days) {
  if (!trim_space(due_date).empty()) return std::string(trim_space(due_date));
  const auto issued = parse_iso(date);
  if (!issued) return "";
  return iso(*issued + std::chrono::days(due_days));
}

int64_t invoice_total_kopecks(const Invoice& inv) {
  // Pages that sent no VAT figures leave total_with_vat at 0.
  return to_kopecks(inv.total_with_vat != 0.0 ? inv.total_with_vat : inv.total_amount);
}

// Both sums are in kopecks. Nothing paid is tested first, so an invoice with a total of 0 and no
// payments is "unpaid" and not "paid". With a total of 10000, paid 9999 is "partly_paid", 10000
// "paid" and 10001 "overpaid".
std::string status_of(int64_t total, int64_t paid) {
  if (paid <= 0) return "unpaid";
  if (paid < total) return "partly_paid";
  if (paid == total) return "paid";
  return "overpaid";
}

// The two directions money goes in: received on our invoices, paid out on
// suppliers'. Everything that tells what is owed is the same for both;
// only the tables and the party whose INN a payment names differ.
enum class Direction { kIn, kOut };

// Anything but exactly "out", an empty direction included, counts as money received, which agrees
// with the COALESCE in unmatched_payments.
Direction direction_of(const Payment& p) {
  return p.direction == "out" ? Direction::kOut : Direction::kIn;
}

// Sums all payments of one direction in a single pass, keyed by document id, so that callers need
// no query per invoice. Each amount is rounded to kopecks before it is added: 0.1 and 0.2 give 10
// + 20 = 30. A document without payments has no entry, and callers must take that as 0.
std::unordered_map<int64_t, int64_t> paid_by_invoice(Connection& conn, Direction d) {
  std::unordered_map<int64_t, int64_t> paid;
  Statement st(conn, d == Direction::kIn ? "SELECT invoice_id AS doc, amount FROM payments "
                                           "WHERE invoice_id IS NOT NULL"
                                         : "SELECT supplier_invoice_id AS doc, amount FROM "
                                           "payments WHERE supplier_invoice_id IS NOT NULL");
  const int doc_col = st.column("doc");
  const int amount_col = st.column("amount");
  while (st.step()) paid[st.integer_at(doc_col)] += to_kopecks(st.real_at(amount_col));
  return paid;
}

// What a document owed `total` and paid `paid` (kopecks) is as of `now`.
struct PaymentState {
  std::string status, due_date;
  int64_t overdue_days = 0;
};

// Shared by receivables and payables so both follow the same rules. `now` is empty when the
// caller's date could not be parsed; the status is still worked out then, but overdue_days stays
// 0.
PaymentState payment_state(int64_t total, int64_t paid, std::string_view due_date,
                           std::string_view date, int64_t due_days,
                           std::optional<std::chrono::sys_days> now) {
  PaymentState out;
  out.status = status_of(total, paid);
  out.due_date = effective_due_date(due_date, date, due_days);
  const auto due = parse_iso(out.due_date);
  // The due day itself is not late, only the days after it: due 2026-02-04 and now 2026-02-06
  // gives 2. A fully paid document is never overdue, however old.
  if (now && due && paid<total&& * now> * due) out.overdue_days = (*now - *due).count();
  return out;
}

// "overdue" is not a value status_of returns: it cuts across "unpaid" and "partly_paid", so it is
// tested by the day count.
bool kept_by(const ReceivablesFilter& filter, const PaymentState& state) {
  if (filter.status.empty()) return true;
  return filter.status == "overdue" ? state.overdue_days > 0 : state.status == filter.status;
}

// A file with no settings row yet falls back to the default member value of Settings.
int64_t settings_due_days(Connection& conn) {
  Statement st(conn, "SELECT * FROM settings LIMIT 1");
  return st.step() ? RowReader<Settings>(st).read().invoice_due_days : Settings{}.invoice_due_days;
}

// ---- Invoice numbers in purposes ------------------------------------------

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
// The Cyrillic range А–я does not contain Ё and ё, hence the two separate code points.
bool is_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0x0410 && c <= 0x044F) ||
         c == 0x0401 || c == 0x0451;
}

// The words of a folded text: letters, digits and the joiners of numbers
// («-», «/», «_»; a «.» only between two digits, so «15.01.2026» stays one
// word and «сч.15» is two). «№» and spaces separate.
std::vector<std::string> words_of(std::string_view folded) {
  // The text is decoded in full first because a dot can be judged only by looking at the character
  // on each side of it.
  std::vector<char32_t> cps;
  for (size_t pos = 0; pos < folded.size();) {
    // The loop has no step of its own and relies on next_code_point moving pos forward. Bytes that
    // do not decode become a space, so they end a word instead of joining its neighbours.
    const auto cp = next_code_point(folded, pos);
    cps.push_back(cp ? *cp : U' ');
  }
  std::vector<std::string> words;
  std::string current;
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    const bool joins =
        c == '-' || c == '/' || c == '_' ||
        (c == '.' && i > 0 && i + 1 < cps.size() && is_digit(cps[i - 1]) && is_digit(cps[i + 1]));
    if (is_letter(c) || is_digit(c) || joins) {
      append_utf8(current, c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified content; clear() makes sure the next word starts
      // empty.
      current.clear();
    }
  }
  // The last word has no separator after it to push it out of the loop.
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// A word without the «счет»/«сч» and «N» people put before a number, and
// without joiners at its ends: «сч-2026-001» → «2026-001», «n15» → «15».
std::string core_of(std::string_view word) {
  // The longer prefix has to come first: with «сч» ahead, «счет» would lose two letters and leave
  // «ет» behind as a core of its own.
  for (std::string_view prefix : {"счет", "сч"}) {
    if (starts_with(word, prefix)) {
      word.remove_prefix(prefix.size());
      break;
    }
  }
  while (!word.empty() && (word.front() == '-' || word.front() == '/' || word.front() == '_'))
    word.remove_prefix(1);
  // The «n» goes only when a digit follows, so an ordinary Latin word keeps its first letter.
  if (word.size() > 1 && word.front() == 'n' && word[1] >= '0' && word[1] <= '9')
    word.remove_prefix(1);
  while (!word.empty() && (word.back() == '-' || word.back() == '/' || word.back() == '_'))
    word.remove_suffix(1);
  return std::string(word);
}

// Purposes and invoice numbers both pass through here, which is what makes them comparable. Words
// that come out empty are dropped: «Счет № 15» splits into «счет» and «15», the first has an empty
// core, and the result is just «15», the same as for «СЧ-15».
std::vector<std::string> cores_of(std::string_view text) {
  std::vector<std::string> cores;
  for (const std::string& word : words_of(fold_russian(text))) {
    std::string core = core_of(word);
    if (!core.empty()) cores.push_back(std::move(core));
  }
  return cores;
}

bool contains_run(const std::vector<std::string>& haystack, const std::vector<std::string>& run,
                  size_t at) {
  // An empty run matches nothing; otherwise an invoice whose number yields no cores would be named
  // by every purpose. The length test also keeps the indexing below within bounds.
  if (run.empty() || at + run.size() > haystack.size()) return false;
  for (size_t k = 0; k < run.size(); ++k)
    if (haystack[at + k] != run[k]) return false;
  return true;
}

// What the import needs of an invoice to match payments to it.
struct OpenInvoice {
  int64_t id = 0;
  std::string number, inn;
  int64_t total = 0, paid = 0;
  std::vector<std::string> cores;
  // In kopecks; 0 when paid in full and negative when overpaid. The matcher holds paid invoices
  // too, so this is what tells which ones are open.
  int64_t remaining() const { return total - paid; }
};

// Trims the INN and maps an empty or all-zero one to "", which the matcher reads as unknown.
// Characters inside are left as they are.
std::string digits_only(std::string_view inn) {
  std::string out(trim_space(inn));
  // An INN of zeros is what a bank writes for «not given».
  if (out.find_first_not_of('0') == std::string::npos) return "";
  return out;
}

// Our invoices owe by total_with_vat (total_amount when a page sent no VAT
// figures) and name the payer by the buyer's INN; a supplier's invoice
// owes its total_amount and names the payee by the supplier card's INN.
constexpr const char* kOurOpenInvoices =
    "SELECT i.id AS id, i.number AS number, i.total_amount AS total_amount, "
    "i.total_with_vat AS total_with_vat, "
    "COALESCE(NULLIF(TRIM(i.buyer_inn), ''), c.inn, '') AS inn "
    "FROM invoices i LEFT JOIN companies c ON c.id = i.company_id ORDER BY i.id";
// Returns the same columns as the query for our invoices so that one constructor reads both; the
// constant 0 for total_with_vat makes it fall back to total_amount.
constexpr const char* kSupplierOpenInvoices =
    "SELECT s.id AS id, s.number AS number, s.total_amount AS total_amount, "
    "0 AS total_with_vat, COALESCE(c.inn, '') AS inn "
    "FROM supplier_invoices s LEFT JOIN companies c ON c.id = s.company_id ORDER BY s.id";

// Loads every invoice of one direction with its paid sum once, then matches in memory. It does not
// see payments written later: the importer has to add each stored amount to the returned invoice's
// `paid`. The vector does not grow after construction, so pointers from match() stay valid as long
// as the matcher lives.
class Matcher {
 public:
  Matcher(Connection& conn, Direction d) {
    const auto paid = paid_by_invoice(conn, d);
    Statement st(conn, d == Direction::kIn ? kOurOpenInvoices : kSupplierOpenInvoices);
    const int id_col = st.column("id"), number_col = st.column("number"),
              total_col = st.column("total_amount"), with_vat_col = st.column("total_with_vat"),
              inn_col = st.column("inn");
    while (st.step()) {
      OpenInvoice inv;
      inv.id = st.integer_at(id_col);
      inv.number = st.text_at(number_col);
      inv.inn = digits_only(st.text_view_at(inn_col));
      const double with_vat = st.real_at(with_vat_col);
      inv.total = to_kopecks(with_vat != 0.0 ? with_vat : st.real_at(total_col));
      if (const auto it = paid.find(inv.id); it != paid.end()) inv.paid = it->second;
      inv.cores = cores_of(inv.number);
      const size_t index = invoices_.size();
      // Only the first core is a key; match() checks the rest of a number of several words with
      // contains_run. Positions are stored, not pointers, because the vector may still reallocate,
      // and both indexes must be filled before `inv` is moved away.
      if (!inv.cores.empty()) by_first_core_[inv.cores.front()].push_back(index);
      if (!inv.inn.empty()) by_inn_[inv.inn].push_back(index);
      invoices_.push_back(std::move(inv));
    }
  }

  // The invoice a payment pays, or nullptr when that is not clear.
  // `party_inn` is the other side's: the payer of money received, the
  // payee of money paid out.
  OpenInvoice* match(const Payment& p, std::string_view party_inn) {
    const std::string payer_inn = digits_only(party_inn);
    const int64_t amount = to_kopecks(p.amount);
    // (1) By the number in the purpose.
    const std::vector<std::string> words = cores_of(p.purpose);
    std::vector<size_t> named;
    for (size_t at = 0; at < words.size(); ++at) {
      const auto it = by_first_core_.find(words[at]);
      if (it == by_first_core_.end()) continue;
      for (size_t index : it->second) {
        const OpenInvoice& inv = invoices_[index];
        if (!contains_run(words, inv.cores, at)) continue;
        // A differing INN rules the invoice out only when both are known; a missing one on either
        // side leaves the number to decide.
        if (!payer_inn.empty() && !inv.inn.empty() && payer_inn != inv.inn) continue;
        // A purpose may repeat a number. Counted twice, one invoice would look like an ambiguous
        // pair.
        if (std::find(named.begin(), named.end(), index) == named.end()) named.push_back(index);
      }
    }
    if (named.size() > 1) {
      // The same number in two years, or two numbers in one purpose: an
      // invoice still owed wins only when it is the one.
      std::vector<size_t> open;
      for (size_t index : named)
        if (invoices_[index].remaining() > 0) open.push_back(index);
      named = open;
    }
    // A single named invoice is taken whatever the amount, even if it is already paid; that is how
    // part payments and overpayments get tied to it.
    if (named.size() == 1) return &invoices_[named.front()];
    // Several open invoices named at once stay undecided, and the amount is not used to choose
    // between them. If all the named ones were already paid, the list is empty here and the search
    // by amount goes on.
    if (!named.empty() || payer_inn.empty()) return nullptr;
    // (2) The one open invoice of this payer owed exactly this amount.
    const auto it = by_inn_.find(payer_inn);
    if (it == by_inn_.end()) return nullptr;
    OpenInvoice* found = nullptr;
    for (size_t index : it->second) {
      OpenInvoice& inv = invoices_[index];
      // The first test matters for a payment of 0, which would otherwise equal the remainder of a
      // paid invoice.
      if (inv.remaining() <= 0 || inv.remaining() != amount) continue;
      // Two open invoices with the same remainder cannot be told apart, so neither is chosen.
      if (found) return nullptr;
      found = &inv;
    }
    return found;
  }

 private:
  std::vector<OpenInvoice> invoices_;
  std::unordered_map<std::string, std::vector<size_t>> by_first_core_;
  std::unordered_map<std::string, std::vector<size_t>> by_inn_;
};

// Appended to a WHERE clause, hence the leading space. The id settles the order of payments made
// on one day.
constexpr const char* kPaymentOrder = " ORDER BY date, id";

}  // namespace

// Uses the same cores as the import but checks neither INN nor amount. «Оплата сч.15» names
// «СЧ-15», since both reduce to «15»; «Оплата 150» does not, because whole words are compared.
bool purpose_names_invoice(std::string_view purpose, std::string_view invoice_number) {
  const auto words = cores_of(purpose);
  const auto number = cores_of(invoice_number);
  for (size_t at = 0; at < words.size(); ++at)
    if (contains_run(words, number, at)) return true;
  return false;
}

std::string local_today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills our own struct, whereas localtime shares a static one between threads.
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

Json Payable::to_dict() const {
  Json out = fields_to_dict(invoice, 6);
  // emplace_back appends in order without looking for an equal key, so a name added here must not
  // be one of the invoice's own. That is why the computed date goes out as effective_due_date,
  // apart from the invoice's due_date.
  auto& object = out.get_ref<Json::object_t&>();
  object.emplace_back("supplier_name", supplier_name);
  object.emplace_back("supplier_inn", supplier_inn);
  object.emplace_back("paid_amount", double(paid_kopecks) / 100.0);
  object.emplace_back("payment_status", payment_status);
  object.emplace_back("overdue_days", overdue_days);
  object.emplace_back("effective_due_date", due_date);
  return out;
}

Json Receivable::to_dict() const {
  Json out = fields_to_dict(invoice, 3);
  auto& object = out.get_ref<Json::object_t&>();
  object.emplace_back("paid_amount", double(paid_kopecks) / 100.0);
  object.emplace_back("payment_status", payment_status);
  object.emplace_back("overdue_days", overdue_days);
  return out;
}

// No matching happens here: the payment keeps the invoice ids the caller set.
int64_t PaymentStore::add_payment(const Payment& payment) const {
  return insert_record(db_, kPayments, payment);
}

bool PaymentStore::delete_payment(int64_t payment_id) const {
  return write(db_, "DELETE FROM payments WHERE id = ?", payment_id) > 0;
}

bool PaymentStore::match_payment(int64_t payment_id, std::optional<int64_t> invoice_id) const {
  Connection conn = db_.get_connection();
  // The check that the invoice exists and the update share one transaction, so the two act as one
  // step.
  Transaction tx(conn);
  if (invoice_id) {
    Statement st(conn, "SELECT 1 FROM invoices WHERE id = ?");
    st.bind(1, *invoice_id);
    if (!st.step()) return false;
  }
  {
    Statement st(conn, "UPDATE payments SET invoice_id = ? WHERE id = ?");
    st.bind_all(invoice_id, payment_id);
    st.run();
  }
  // SQLite counts the rows the WHERE found, not those whose value differs, so tying a payment
  // again to the same invoice still returns true.
  const bool changed = conn.changes() > 0;
  tx.commit();
  return changed;
}

std::vector<Payment> PaymentStore::invoice_payments(int64_t invoice_id) const {
  return query<Payment>(
      db_, std::string("SELECT * FROM payments WHERE invoice_id = ?") + kPaymentOrder, invoice_id);
}

std::vector<Payment> PaymentStore::supplier_invoice_payments(int64_t supplier_invoice_id) const {
  return query<Payment>(
      db_, std::string("SELECT * FROM payments WHERE supplier_invoice_id = ?") + kPaymentOrder,
      supplier_invoice_id);
}

std::vector<Payment> PaymentStore::unmatched_payments() const {
  // Without COALESCE a row with a NULL direction would drop out, since NULL <> 'out' is not true
  // in SQL.
  return query<Payment>(db_,
                        "SELECT * FROM payments WHERE invoice_id IS NULL AND "
                        "COALESCE(direction, 'in') <> 'out' ORDER BY date DESC, id DESC");
}

std::vector<std::pair<Payment, std::string>> PaymentStore::payments_since(
    std::string_view since) const {
  Connection conn = db_.get_connection();
  // Dates compare as text, which works for YYYY-MM-DD; rows without a date are left out. Only our
  // own invoices are joined, so a payment out has an empty number.
  Statement st(conn,
               "SELECT p.*, COALESCE(i.number, '') AS invoice_number FROM payments p "
               "LEFT JOIN invoices i ON i.id = p.invoice_id WHERE p.date >= ? "
               "ORDER BY p.date DESC, p.id DESC");
  st.bind(1, since);
  const RowReader<Payment> reader(st);
  const int number_col = st.column("invoice_number");
  std::vector<std::pair<Payment, std::string>> out;
  while (st.step()) out.emplace_back(reader.read(), st.text_at(number_col));
  return out;
}

std::vector<Receivable> PaymentStore::receivables(const ReceivablesFilter& filter,
                                                  std::string_view today) const {
  Connection conn = db_.get_connection();
  // Settings, payments and invoices come from separate queries. One snapshot keeps a payment
  // stored in between from showing in one and not in another.
  ReadTransaction snapshot(conn);
  const int64_t due_days = settings_due_days(conn);
  const auto paid = paid_by_invoice(conn, Direction::kIn);
  const auto now = parse_iso(today);
  std::vector<Receivable> out;
  Statement st(conn,
               "SELECT * FROM invoices WHERE ? IS NULL OR company_id = ? "
               "ORDER BY date DESC, id DESC");
  // Bound twice for the two placeholders: with no company given the first is NULL, and the
  // condition holds for every row.
  st.bind_all(filter.company_id, filter.company_id);
  const RowReader<Invoice> reader(st);
  while (st.step()) {
    Receivable r;
    r.invoice = reader.read();
    if (const auto it = paid.find(*r.invoice.id); it != paid.end()) r.paid_kopecks = it->second;
    PaymentState state = payment_state(invoice_total_kopecks(r.invoice), r.paid_kopecks,
                                       r.invoice.due_date, r.invoice.date, due_days, now);
    // The state is computed and not a column, so this filter cannot be part of the SQL. It has to
    // run before the strings are moved out of `state`.
    if (!kept_by(filter, state)) continue;
    r.payment_status = std::move(state.status);
    r.due_date = std::move(state.due_date);
    r.overdue_days = state.overdue_days;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<Payable> PaymentStore::payables(const ReceivablesFilter& filter,
                                            std::string_view today) const {
  Connection conn = db_.get_connection();
  ReadTransaction snapshot(conn);
  const int64_t due_days = settings_due_days(conn);
  const auto paid = paid_by_invoice(conn, Direction::kOut);
  const auto now = parse_iso(today);
  std::vector<Payable> out;
  Statement st(conn,
               "SELECT s.*, COALESCE(c.name, '') AS supplier_name, "
               "COALESCE(c.inn, '') AS supplier_inn FROM supplier_invoices s "
               "LEFT JOIN companies c ON c.id = s.company_id "
               "WHERE ? IS NULL OR s.company_id = ? ORDER BY s.date DESC, s.id DESC");
  st.bind_all(filter.company_id, filter.company_id);
  const RowReader<SupplierInvoice> reader(st);
  const int name_col = st.column("supplier_name"), inn_col = st.column("supplier_inn");
  while (st.step()) {
    Payable p;
    p.invoice = reader.read();
    if (const auto it = paid.find(*p.invoice.id); it != paid.end()) p.paid_kopecks = it->second;
    // Unlike our own invoices, a supplier's owes total_amount alone, the same sum the matcher
    // uses.
    PaymentState state = payment_state(to_kopecks(p.invoice.total_amount), p.paid_kopecks,
                                       p.invoice.due_date, p.invoice.date, due_days, now);
    if (!kept_by(filter, state)) continue;
    p.supplier_name = st.text_at(name_col);
    p.supplier_inn = st.text_at(inn_col);
    p.payment_status = std::move(state.status);
    p.due_date = std::move(state.due_date);
    p.overdue_days = state.overdue_days;
    out.push_back(std::move(p));
  }
  return out;
}

ImportOutcome PaymentStore::import_payments(const std::vector<Payment>& payments) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  // Built when a payment of its direction first needs it: a statement of
  // money received alone never reads the suppliers' invoices.
  std::optional<Matcher> incoming, outgoing;
  ImportOutcome out;
  // The conflict clause depends on the unique index on payments.import_key. NULL keys never
  // conflict in SQLite, so rows without one are all inserted.
  const std::string sql = insert_sql<Payment>(kPayments) + " ON CONFLICT(import_key) DO NOTHING";
  for (const Payment& given : payments) {
    Payment p = given;
    OpenInvoice* inv = nullptr;
    if (direction_of(p) == Direction::kOut) {
      if (!outgoing) outgoing.emplace(conn, Direction::kOut);
      inv = outgoing->match(p, p.payee_inn);
      if (!inv) {
        // Stored by an earlier import, when its invoice was still open.
        Statement seen(conn, "SELECT 1 FROM payments WHERE import_key = ?");
        seen.bind(1, p.import_key);
        // Say an invoice for 500 was settled by this payment in an earlier import: its remainder
        // is now 0 and the amount no longer finds it. The stored key shows it is a repeat and not
        // a payment without an invoice.
        if (seen.step())
          ++out.skipped_duplicates;
        else
          out.passed_over.push_back(std::move(p));
        continue;
      }
      // The id of the other direction is cleared whatever the caller passed, so an imported
      // payment is never tied to both kinds of invoice.
      p.invoice_id.reset();
      p.supplier_invoice_id = inv ? std::optional<int64_t>(inv->id) : std::nullopt;
    } else {
      if (!incoming) incoming.emplace(conn, Direction::kIn);
      inv = incoming->match(p, p.payer_inn);
      p.invoice_id = inv ? std::optional<int64_t>(inv->id) : std::nullopt;
      p.supplier_invoice_id.reset();
    }
    Statement st(conn, sql);
    bind_fields(st, p, Write::kInsert);
    st.run();
    // No changed row means the conflict clause skipped the insert. The jump also keeps the
    // repeated amount from being added to `paid`, which already includes it.
    if (conn.changes() == 0) {
      ++out.skipped_duplicates;
      if (direction_of(p) == Direction::kIn) ++out.skipped_incoming;
      continue;
    }
    // Valid only after a real insert; after a skipped one SQLite would still report the id of an
    // earlier row.
    p.id = conn.last_insert_rowid();
    ImportedPayment stored{p, inv ? std::optional<int64_t>(inv->id) : std::nullopt,
                           inv ? inv->number : std::string()};
    // Keeps the remainder current for later payments in the same list. On an invoice for 1000, a
    // payment of 300 that names it leaves 700, and a following 700 with no number can then be
    // matched by INN and amount.
    if (inv) inv->paid += to_kopecks(p.amount);
    out.stored.push_back(std::move(stored));
  }
  tx.commit();
  return out;
}

}  // namespace quillory
