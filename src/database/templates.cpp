// Contract templates with their clauses and appendices. Children have no
// life of their own: every save replaces all of them in the template's
// transaction.
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

namespace {

constexpr const char* kTemplates = "contract_templates";

void insert_children(Connection& conn, int64_t template_id, const ContractTemplate& tpl) {
  // One statement per row: a finished statement cannot be bound again
  // without a reset, and there are never more than a few dozen children.
  for (ContractTemplateClause c : tpl.clauses) {
    c.template_id = template_id;
    insert_record(conn, "contract_template_clauses", c);
  }
  for (ContractTemplateAppendix a : tpl.appendixes) {
    a.template_id = template_id;
    insert_record(conn, "contract_template_appendixes", a);
  }
}

template <typename Child>
std::vector<Child> read_children(Connection& conn, const std::string& sql, int64_t template_id) {
  Statement st(conn, sql);
  st.bind(1, template_id);
  const RowReader<Child> reader(st);
  std::vector<Child> out;
  while (st.step()) out.push_back(reader.read());
  return out;
}

}  // namespace

std::vector<ContractTemplate> TemplateStore::get_contract_templates() const {
  Connection conn = db_.get_connection();
  // Counts under their own aliases so that no template column is shadowed.
  Statement st(conn,
               "SELECT t.*, "
               "(SELECT COUNT(*) FROM contract_template_clauses c WHERE c.template_id = t.id) "
               "AS counted_clauses, "
               "(SELECT COUNT(*) FROM contract_template_appendixes a WHERE a.template_id = t.id) "
               "AS counted_appendixes "
               "FROM contract_templates t ORDER BY t.name COLLATE RUSSIAN, t.id");
  const RowReader<ContractTemplate> reader(st);
  const int clauses = st.column("counted_clauses");
  const int appendixes = st.column("counted_appendixes");
  std::vector<ContractTemplate> out;
  while (st.step()) {
    ContractTemplate t = reader.read();
    t.clauses_count = st.integer_at(clauses);
    t.appendixes_count = st.integer_at(appendixes);
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<ContractTemplate> TemplateStore::get_contract_template(int64_t template_id) const {
  Connection conn = db_.get_connection();
  ContractTemplate t;
  {
    Statement st(conn, "SELECT * FROM contract_templates WHERE id = ?");
    st.bind(1, template_id);
    if (!st.step()) return std::nullopt;
    t = RowReader<ContractTemplate>(st).read();
  }
  // Clauses sharing a number keep the order in which they were saved.
  t.clauses = read_children<ContractTemplateClause>(
      conn, "SELECT * FROM contract_template_clauses WHERE template_id = ? ORDER BY number, id",
      template_id);
  t.appendixes = read_children<ContractTemplateAppendix>(
      conn,
      "SELECT * FROM contract_template_appendixes WHERE template_id = ? ORDER BY sort_order, id",
      template_id);
  return t;
}

int64_t TemplateStore::create_contract_template(const ContractTemplate& tpl) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  const int64_t id = insert_record(conn, kTemplates, tpl);
  insert_children(conn, id, tpl);
  tx.commit();
  return id;
}

bool TemplateStore::update_contract_template(const ContractTemplate& tpl) const {
  if (!tpl.id) return false;
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  // No row: the guard rolls back and nothing was changed.
  if (!update_record(conn, kTemplates, tpl)) return false;
  Statement(conn, "DELETE FROM contract_template_clauses WHERE template_id = ?")
      .bind(1, *tpl.id)
      .run();
  Statement(conn, "DELETE FROM contract_template_appendixes WHERE template_id = ?")
      .bind(1, *tpl.id)
      .run();
  insert_children(conn, *tpl.id, tpl);
  tx.commit();
  return true;
}

bool TemplateStore::delete_contract_template(int64_t template_id) const {
  return write(db_, "DELETE FROM contract_templates WHERE id = ?", template_id) > 0;
}

}  // namespace quillory
