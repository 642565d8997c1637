#pragma once
// Contracts and the proposal of the next contract number.
#include <optional>
#include <string>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// Operations throw DatabaseError on failure; a lookup that finds nothing
// answers std::nullopt or an empty list.
class ContractStore {
 public:
  explicit ContractStore(const Database& db) : db_(db) {}

  // A contract with the name of its template; nullopt when the contract has
  // no template or the template no longer exists.
  struct ContractWithTemplate {
    Contract contract;
    std::optional<std::string> template_name;
  };
  std::vector<Contract> get_contracts_by_company(int64_t company_id) const;  // date, id desc
  std::vector<Contract> get_contracts_recent(int64_t company_id, int64_t limit = 10) const;
  std::optional<Contract> get_contract(int64_t contract_id) const;
  std::vector<ContractWithTemplate> get_contracts_with_template() const;  // id desc
  int64_t create_contract(const Contract& contract) const;                // the new id
  bool update_contract(const Contract& contract) const;  // false: no row with that id
  bool delete_contract(int64_t contract_id) const;

  // The number the next contract is offered under, from the settings' format,
  // today's local date and the number of the most recently created contract.
  // Nothing is reserved.
  std::string get_next_contract_number() const;
  // The rule behind it: placeholders {YYYY} {MM} {DD} {NNN} {num} of `format`
  // filled from the date and the last run of digits of `last_number` plus 1
  // (1 when it has none or the run does not fit a 64-bit integer).
  static std::string format_contract_number(const std::string& format,
                                            const std::string& last_number, int year, int month,
                                            int day);

 private:
  const Database& db_;
};

}  // namespace quillory
