// Contracts and the proposal of the next contract number.
#include <charconv>
#include <ctime>
#include <limits>

#include "database/database.h"
#include "util/text.h"

namespace quillory {
namespace {

Contract contract_from_row(const Statement& st) {
  Contract c;
  c.id = st.opt_integer("id");
  c.company_id = st.integer("company_id");
  c.template_id = st.integer("template_id");  // NULL (rows older than templates) reads as 0
  c.number = st.text("number");
  c.date = st.text("date");
  c.subject = st.text("subject");
  c.amount = st.real("amount");
  c.status = st.text("status");
  c.start_date = st.text("start_date");
  c.end_date = st.text("end_date");
  c.description = st.text("description");
  c.created_at = st.opt_text("created_at");
  c.updated_at = st.opt_text("updated_at");
  return c;
}

// The value of the last run of decimal digits in `number`; nullopt when there
// is none or it is too long for a 64-bit integer (a hand-typed number such as
// a bank account is no sequence to continue).
std::optional<int64_t> last_digit_run(const std::string& number) {
  size_t end = number.size();
  while (end > 0 && !(number[end - 1] >= '0' && number[end - 1] <= '9')) --end;
  if (end == 0) return std::nullopt;
  size_t begin = end;
  while (begin > 0 && number[begin - 1] >= '0' && number[begin - 1] <= '9') --begin;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(number.data() + begin, number.data() + end, value);
  if (ec != std::errc() || ptr != number.data() + end) return std::nullopt;
  return value;
}

std::string zero_filled(int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), '0');
  return digits;
}

void bind_contract_fields(Statement& st, const Contract& c) {
  st.bind_all(c.company_id, c.template_id, c.number, c.date, c.subject, c.amount, c.status,
              c.start_date, c.end_date, c.description);
}

}  // namespace

std::vector<Contract> Database::get_contracts_by_company(int64_t company_id) const {
  Connection conn = get_connection();
  Statement st(conn,
               "SELECT * FROM contracts WHERE company_id = ? ORDER BY date DESC, id DESC");
  st.bind(1, company_id);
  std::vector<Contract> out;
  while (st.step()) out.push_back(contract_from_row(st));
  return out;
}

std::vector<Contract> Database::get_contracts_recent(int64_t company_id, int64_t limit) const {
  Connection conn = get_connection();
  Statement st(conn,
               "SELECT * FROM contracts WHERE company_id = ? ORDER BY date DESC, id DESC "
               "LIMIT ?");
  st.bind_all(company_id, limit);
  std::vector<Contract> out;
  while (st.step()) out.push_back(contract_from_row(st));
  return out;
}

std::optional<Contract> Database::get_contract(int64_t contract_id) const {
  Connection conn = get_connection();
  Statement st(conn, "SELECT * FROM contracts WHERE id = ?");
  st.bind(1, contract_id);
  if (!st.step()) return std::nullopt;
  return contract_from_row(st);
}

std::vector<Database::ContractWithTemplate> Database::get_contracts_with_template() const {
  Connection conn = get_connection();
  // The template's name under its own alias, so that the contract's columns
  // keep their names.
  Statement st(conn,
               "SELECT c.*, t.name AS joined_template_name FROM contracts c "
               "LEFT JOIN contract_templates t ON t.id = c.template_id ORDER BY c.id DESC");
  std::vector<ContractWithTemplate> out;
  while (st.step())
    out.push_back({contract_from_row(st), st.opt_text("joined_template_name")});
  return out;
}

int64_t Database::create_contract(const Contract& contract) const {
  Connection conn = get_connection();
  Transaction tx(conn);
  Statement st(conn,
               "INSERT INTO contracts (company_id, template_id, number, date, subject, amount, "
               "status, start_date, end_date, description) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  bind_contract_fields(st, contract);
  st.run();
  const int64_t id = conn.last_insert_rowid();
  tx.commit();
  return id;
}

bool Database::update_contract(const Contract& contract) const {
  if (!contract.id) return false;
  Connection conn = get_connection();
  Transaction tx(conn);
  Statement st(conn,
               "UPDATE contracts SET company_id = ?, template_id = ?, number = ?, date = ?, "
               "subject = ?, amount = ?, status = ?, start_date = ?, end_date = ?, "
               "description = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?");
  bind_contract_fields(st, contract);
  st.bind(11, *contract.id);
  st.run();
  const bool changed = conn.changes() > 0;
  tx.commit();
  return changed;
}

bool Database::delete_contract(int64_t contract_id) const {
  Connection conn = get_connection();
  Transaction tx(conn);
  Statement st(conn, "DELETE FROM contracts WHERE id = ?");
  st.bind(1, contract_id);
  st.run();
  const bool deleted = conn.changes() > 0;
  tx.commit();
  return deleted;
}

std::string Database::format_contract_number(const std::string& format,
                                             const std::string& last_number, int year, int month,
                                             int day) {
  int64_t sequence = 1;
  const auto last = last_digit_run(last_number);
  if (last && *last < std::numeric_limits<int64_t>::max()) sequence = *last + 1;
  std::string out = format;
  replace_all(out, "{YYYY}", zero_filled(year, 4));
  replace_all(out, "{MM}", zero_filled(month, 2));
  replace_all(out, "{DD}", zero_filled(day, 2));
  replace_all(out, "{NNN}", zero_filled(sequence, 3));
  replace_all(out, "{num}", std::to_string(sequence));
  return out;
}

std::string Database::get_next_contract_number() const {
  const Settings settings = get_settings();
  const std::string format =
      settings.contract_format.empty() ? Settings{}.contract_format : settings.contract_format;

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);

  // The most recently created contract, whatever its year or format.
  std::string last_number;
  {
    Connection conn = get_connection();
    Statement st(conn, "SELECT number FROM contracts ORDER BY id DESC LIMIT 1");
    if (st.step()) last_number = st.text("number");
  }
  return format_contract_number(format, last_number, local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday);
}

}  // namespace quillory
