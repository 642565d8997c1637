#pragma once
// Contract templates with their clauses and appendices.
#include <optional>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// Operations throw DatabaseError on failure; a lookup that finds nothing
// answers std::nullopt.
class TemplateStore {
 public:
  explicit TemplateStore(const Database& db) : db_(db) {}

  // Templates by name (byte order) with their child counts, children not read.
  std::vector<ContractTemplate> get_contract_templates() const;
  // The template with clauses by number and appendices by sort_order.
  std::optional<ContractTemplate> get_contract_template(int64_t template_id) const;
  // Template and children in one transaction; a failure stores nothing.
  int64_t create_contract_template(const ContractTemplate& tpl) const;
  // Rewrites the template and replaces all its children; false (and nothing
  // touched) when no template has that id.
  bool update_contract_template(const ContractTemplate& tpl) const;
  bool delete_contract_template(int64_t template_id) const;  // children go with it

 private:
  const Database& db_;
};

}  // namespace quillory
