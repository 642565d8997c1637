// Contract templates with their clauses and appendices. Children have no
// life of their own: every save replaces all of them in the template's
// transaction.
#include "database/database.h"

namespace quillory {
namespace {

ContractTemplate template_from_row(const Statement& st) {
  ContractTemplate t;
  t.id = st.opt_integer("id");
  t.name = st.text("name");
  t.title = st.text("title");
  t.intro = st.text("intro");
  t.created_at = st.opt_text("created_at");
  t.updated_at = st.opt_text("updated_at");
  return t;
}

void insert_children(Connection& conn, int64_t template_id, const ContractTemplate& tpl) {
  // One statement per row: a finished statement cannot be bound again
  // without a reset, and there are never more than a few dozen children.
  for (const auto& c : tpl.clauses)
    Statement(conn,
              "INSERT INTO contract_template_clauses (template_id, number, title, text, "
              "sort_order) VALUES (?, ?, ?, ?, ?)")
        .bind_all(template_id, c.number, c.title, c.text, c.sort_order)
        .run();
  for (const auto& a : tpl.appendixes)
    Statement(conn,
              "INSERT INTO contract_template_appendixes (template_id, name, title, content, "
              "sort_order) VALUES (?, ?, ?, ?, ?)")
        .bind_all(template_id, a.name, a.title, a.content, a.sort_order)
        .run();
}

}  // namespace

std::vector<ContractTemplate> Database::get_contract_templates() const {
  Connection conn = get_connection();
  // Counts under their own aliases so that no template column is shadowed.
  Statement st(conn,
               "SELECT t.*, "
               "(SELECT COUNT(*) FROM contract_template_clauses c WHERE c.template_id = t.id) "
               "AS counted_clauses, "
               "(SELECT COUNT(*) FROM contract_template_appendixes a WHERE a.template_id = t.id) "
               "AS counted_appendixes "
               "FROM contract_templates t ORDER BY t.name COLLATE BINARY");
  std::vector<ContractTemplate> out;
  while (st.step()) {
    ContractTemplate t = template_from_row(st);
    t.clauses_count = st.integer("counted_clauses");
    t.appendixes_count = st.integer("counted_appendixes");
    out.push_back(std::move(t));
  }
  return out;
}

std::optional<ContractTemplate> Database::get_contract_template(int64_t template_id) const {
  Connection conn = get_connection();
  ContractTemplate t;
  {
    Statement st(conn, "SELECT * FROM contract_templates WHERE id = ?");
    st.bind(1, template_id);
    if (!st.step()) return std::nullopt;
    t = template_from_row(st);
  }
  {
    // Clauses sharing a number keep the order in which they were saved.
    Statement st(conn,
                 "SELECT * FROM contract_template_clauses WHERE template_id = ? "
                 "ORDER BY number, id");
    st.bind(1, template_id);
    while (st.step()) {
      ContractTemplateClause c;
      c.id = st.opt_integer("id");
      c.template_id = st.integer("template_id");
      c.number = st.integer("number");
      c.title = st.text("title");
      c.text = st.text("text");
      c.sort_order = st.integer("sort_order");
      t.clauses.push_back(std::move(c));
    }
  }
  {
    Statement st(conn,
                 "SELECT * FROM contract_template_appendixes WHERE template_id = ? "
                 "ORDER BY sort_order, id");
    st.bind(1, template_id);
    while (st.step()) {
      ContractTemplateAppendix a;
      a.id = st.opt_integer("id");
      a.template_id = st.integer("template_id");
      a.name = st.text("name");
      a.title = st.text("title");
      a.content = st.text("content");
      a.sort_order = st.integer("sort_order");
      t.appendixes.push_back(std::move(a));
    }
  }
  return t;
}

int64_t Database::create_contract_template(const ContractTemplate& tpl) const {
  Connection conn = get_connection();
  Transaction tx(conn);
  Statement st(conn, "INSERT INTO contract_templates (name, title, intro) VALUES (?, ?, ?)");
  st.bind_all(tpl.name, tpl.title, tpl.intro);
  st.run();
  const int64_t id = conn.last_insert_rowid();
  insert_children(conn, id, tpl);
  tx.commit();
  return id;
}

bool Database::update_contract_template(const ContractTemplate& tpl) const {
  if (!tpl.id) return false;
  Connection conn = get_connection();
  Transaction tx(conn);
  Statement st(conn,
               "UPDATE contract_templates SET name = ?, title = ?, intro = ?, "
               "updated_at = CURRENT_TIMESTAMP WHERE id = ?");
  st.bind_all(tpl.name, tpl.title, tpl.intro, *tpl.id);
  st.run();
  if (conn.changes() == 0) return false;  // the guard rolls back; nothing was changed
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

bool Database::delete_contract_template(int64_t template_id) const {
  Connection conn = get_connection();
  Transaction tx(conn);
  Statement st(conn, "DELETE FROM contract_templates WHERE id = ?");
  st.bind(1, template_id);
  st.run();
  const bool deleted = conn.changes() > 0;
  tx.commit();
  return deleted;
}

}  // namespace quillory
