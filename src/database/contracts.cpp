// Contracts and the proposal of the next contract number.
#include <charconv>
#include <ctime>
#include <limits>

#include "database/internal/store_helpers.h"
#include "util/text.h"

namespace quillory {

using namespace database::internal;

namespace {

// The value of the last run of decimal digits in `number`; nullopt when there
// is none or it is too long for a 64-bit integer (a hand-typed number such as
// a bank account is no sequence to continue).
std::optional<int64_t> last_digit_run(const std::string& number) {
  // Trailing text is skipped first, then the digits are walked back: for "12/2026-A" end stops at
  // 7 and begin at 3, so the run is "2026". A minus sign is outside the run, so "A-7" reads as 7.
  size_t end = number.size();
  while (end > 0 && !(number[end - 1] >= '0' && number[end - 1] <= '9')) --end;
  // Also the way out for an empty number, where end starts at 0.
  if (end == 0) return std::nullopt;
  size_t begin = end;
  while (begin > 0 && number[begin - 1] >= '0' && number[begin - 1] <= '9') --begin;
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(number.data() + begin, number.data() + end, value);
  if (ec != std::errc() || ptr != number.data() + end) return std::nullopt;
  return value;
}

// The width is a minimum: with width 3, 7 becomes "007" and 1000 stays "1000".
std::string zero_filled(int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (digits.size() < size_t(width)) digits.insert(0, size_t(width) - digits.size(), '0');
  return digits;
}

constexpr const char* kContracts = "contracts";

}  // namespace

std::vector<Contract> ContractStore::get_contracts_by_company(int64_t company_id) const {
  return query<Contract>(
      db_, "SELECT * FROM contracts WHERE company_id = ? ORDER BY date DESC, id DESC", company_id);
}

// SQLite takes a negative limit as no limit; 0 gives an empty list.
std::vector<Contract> ContractStore::get_contracts_recent(int64_t company_id, int64_t limit) const {
  return query<Contract>(
      db_, "SELECT * FROM contracts WHERE company_id = ? ORDER BY date DESC, id DESC LIMIT ?",
      company_id, limit);
}

std::optional<Contract> ContractStore::get_contract(int64_t contract_id) const {
  return query_one<Contract>(db_, "SELECT * FROM contracts WHERE id = ?", contract_id);
}

std::vector<ContractStore::ContractWithTemplate> ContractStore::get_contracts_with_template()
    const {
  Connection conn = db_.get_connection();
  // The template's name under its own alias, so that the contract's columns
  // keep their names.
  Statement st(conn,
               "SELECT c.*, t.name AS joined_template_name FROM contracts c "
               "LEFT JOIN contract_templates t ON t.id = c.template_id ORDER BY c.id DESC");
  // The reader looks up only the contract's own fields by name, so the joined column does not
  // disturb it and is read separately below.
  const RowReader<Contract> reader(st);
  const int name = st.column("joined_template_name");
  std::vector<ContractWithTemplate> out;
  while (st.step()) {
    std::optional<std::string> template_name;
    // The null check keeps a contract without a template (nullopt) apart from one whose template
    // has an empty name.
    if (!st.is_null_at(name)) template_name = st.text_at(name);
    out.push_back({reader.read(), std::move(template_name)});
  }
  return out;
}

int64_t ContractStore::create_contract(const Contract& contract) const {
  return insert_record(db_, kContracts, contract);
}

// Fields marked as kept on update or as the parent id are not written. A contract without an id
// returns false before a connection is taken.
bool ContractStore::update_contract(const Contract& contract) const {
  return update_record(db_, kContracts, contract);
}

bool ContractStore::delete_contract(int64_t contract_id) const {
  return write(db_, "DELETE FROM contracts WHERE id = ?", contract_id) > 0;
}

std::string ContractStore::format_contract_number(const std::string& format,
                                                  const std::string& last_number, int year,
                                                  int month, int day) {
  int64_t sequence = 1;
  const auto last = last_digit_run(last_number);
  // The bound check keeps the addition from overflowing; at the largest 64-bit value the sequence
  // stays 1.
  if (last && *last < std::numeric_limits<int64_t>::max()) sequence = *last + 1;
  std::string out = format;
  replace_all(out, "{YYYY}", zero_filled(year, 4));
  replace_all(out, "{MM}", zero_filled(month, 2));
  replace_all(out, "{DD}", zero_filled(day, 2));
  // With format "{YYYY}-{NNN}", last number "2025-041" and year 2026, the run "041" gives 42 and
  // the result is "2026-042". The sequence does not restart with the year.
  replace_all(out, "{NNN}", zero_filled(sequence, 3));
  replace_all(out, "{num}", std::to_string(sequence));
  return out;
}

std::string ContractStore::get_next_contract_number() const {
  const Settings settings = db_.settings().get_settings();
  // An empty stored format falls back to the record's default.
  const std::string format =
      settings.contract_format.empty() ? Settings{}.contract_format : settings.contract_format;

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);

  // The most recently created contract, whatever its year or format.
  std::string last_number;
  {
    // The block gives the connection back before the number is formatted. The settings were read
    // earlier on their own, so the two reads are not one snapshot.
    Connection conn = db_.get_connection();
    Statement st(conn, "SELECT number FROM contracts ORDER BY id DESC LIMIT 1");
    // With no contracts yet last_number stays empty, which makes the sequence start at 1.
    if (st.step()) last_number = st.text("number");
  }
  // tm_year counts from 1900 and tm_mon from 0, so March 2026 is held as 126 and 2.
  return format_contract_number(format, last_number, local.tm_year + 1900, local.tm_mon + 1,
                                local.tm_mday);
}

}  // namespace quillory
