// The search index: two contentless FTS5 tables kept by triggers, one for
// words (our Russian tokenizer) and one for codes (trigram, substrings of
// INN, accounts, numbers and addresses), and the search over them.
//
// Contentless tables keep no copy of the text, so the index stays a
// fraction of the data; a row is removed from them by repeating the values
// it was indexed with, which the triggers compute from OLD exactly as they
// did from NEW. search_rows lists what is indexed, so that a trigger never
// removes a row the background pass has not added yet (that would corrupt
// a contentless index).
#include <algorithm>
#include <set>

#include "database/database.h"
#include "database/internal/search_words.h"
#include "util/text.h"

namespace quillory {
namespace {

using database::internal::index_form;
using database::internal::split_words;

// One indexed table. In the expressions "$." stands for the row: NEW. or
// OLD. in a trigger, "t." in a query.
struct Source {
  int code;  // rowid in the index = id * 8 + code
  const char* kind;
  const char* table;
  const char* columns;  // the columns the expressions read (UPDATE OF)
  const char* title;
  const char* body;
  const char* codes;
  const char* date;
};

constexpr Source kSources[] = {
    {1, "company", "companies",
     "name, legal_address, director, contact_person, bank_name, inn, kpp, ogrn, "
     "settlement_account, bik, email, phone",
     "coalesce($.name, '')",
     "coalesce($.legal_address, '') || ' ' || coalesce($.director, '') || ' ' || "
     "coalesce($.contact_person, '') || ' ' || coalesce($.bank_name, '')",
     "coalesce($.inn, '') || ' ' || coalesce($.kpp, '') || ' ' || coalesce($.ogrn, '') || ' ' || "
     "coalesce($.settlement_account, '') || ' ' || coalesce($.bik, '') || ' ' || "
     "coalesce($.email, '') || ' ' || coalesce($.phone, '')",
     "$.created_at"},
    {2, "contact", "contacts", "name, position, notes, email, phone", "coalesce($.name, '')",
     "coalesce($.position, '') || ' ' || coalesce($.notes, '')",
     "coalesce($.email, '') || ' ' || coalesce($.phone, '')", "$.created_at"},
    {3, "product", "products", "name, description", "coalesce($.name, '')",
     "coalesce($.description, '')", "''", "$.created_at"},
    {4, "invoice", "invoices", "number, date, buyer_name, foundation, buyer_inn",
     "'Счёт № ' || coalesce($.number, '')",
     "coalesce($.buyer_name, '') || ' ' || coalesce($.foundation, '')",
     "coalesce($.number, '') || ' ' || coalesce($.buyer_inn, '')", "$.date"},
    {5, "contract", "contracts", "number, subject, description",
     "'Договор № ' || coalesce($.number, '')",
     "coalesce($.subject, '') || ' ' || coalesce($.description, '')", "coalesce($.number, '')",
     "$.date"},
    {6, "template", "contract_templates", "name, title, intro", "coalesce($.name, '')",
     "coalesce($.title, '') || ' ' || coalesce($.intro, '')", "''", "$.created_at"},
    {7, "email", "emails", "subject, from_name, body_text, from_email, to_emails",
     "coalesce($.subject, '')", "coalesce($.from_name, '') || ' ' || coalesce($.body_text, '')",
     "coalesce($.from_email, '') || ' ' || coalesce($.to_emails, '')", "$.date_received"},
};

std::string with_row(std::string expr, const std::string& row) {
  for (size_t at = expr.find("$."); at != std::string::npos; at = expr.find("$.", at + row.size()))
    expr.replace(at, 2, row);
  return expr;
}

std::string index_id(const Source& s, const std::string& row) {
  return "(" + row + "id * 8 + " + std::to_string(s.code) + ")";
}

std::string quoted_phrase(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

const Source* source_of(int64_t rowid) {
  for (const auto& s : kSources)
    if (s.code == rowid % 8) return &s;
  return nullptr;
}

// The text with every word whose index form begins with one of `forms`
// put in [ ], and every occurrence of `code` (case aside) as well.
struct Marked {
  std::string text;
  bool any = false;
  size_t first = std::string::npos;  // byte offset of the first mark in text
};

Marked mark(const std::string& text, const std::vector<std::string>& forms,
            const std::string& code) {
  Marked m;
  std::vector<std::pair<size_t, size_t>> spans;
  for (const auto& w : split_words(text)) {
    const std::string form = index_form(std::string_view(text).substr(w.begin, w.end - w.begin));
    for (const auto& f : forms)
      if (!f.empty() && form.compare(0, f.size(), f) == 0) {
        spans.push_back({w.begin, w.end});
        break;
      }
  }
  if (!code.empty()) {
    const std::string folded_text = ascii_lower(text), folded_code = ascii_lower(code);
    for (size_t at = folded_text.find(folded_code); at != std::string::npos;
         at = folded_text.find(folded_code, at + folded_code.size()))
      spans.push_back({at, at + folded_code.size()});
  }
  std::sort(spans.begin(), spans.end());
  size_t pos = 0;
  for (const auto& [b, e] : spans) {
    if (b < pos) continue;  // overlaps a mark already made
    m.text.append(text, pos, b - pos);
    if (m.first == std::string::npos) m.first = m.text.size();
    m.text += "[" + text.substr(b, e - b) + "]";
    pos = e;
    m.any = true;
  }
  m.text.append(text, pos, std::string::npos);
  return m;
}

// About `width` bytes of `text` around byte `at`, cut at spaces and at
// whole UTF-8 characters, with «…» where it was cut.
std::string window(const std::string& text, size_t at, size_t width = 160) {
  size_t begin = at > width / 3 ? at - width / 3 : 0;
  size_t end = std::min(text.size(), begin + width);
  while (begin > 0 && text[begin] != ' ') --begin;
  while (end < text.size() && text[end] != ' ') ++end;
  std::string out = text.substr(begin, end - begin);
  // Lines of a message body read as one line in a list.
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\t', ' ');
  if (begin > 0) out = "…" + out.substr(1);
  if (end < text.size()) out += "…";
  return out;
}

}  // namespace

namespace database::internal {

// Called by init_db: the index tables, the list of indexed rows and the
// triggers. Rows already in the file are added by index_missing.
void create_search_index(Connection& conn) {
  conn.exec(
      "CREATE VIRTUAL TABLE IF NOT EXISTS search_words USING fts5(title, body, content='', "
      "tokenize='quillory_ru')");
  conn.exec(
      "CREATE VIRTUAL TABLE IF NOT EXISTS search_codes USING fts5(codes, content='', "
      "tokenize='trigram')");
  conn.exec("CREATE TABLE IF NOT EXISTS search_rows (id INTEGER PRIMARY KEY)");
  for (const auto& s : kSources) {
    const std::string t = s.table;
    auto insert = [&](const std::string& row) {
      return "INSERT INTO search_words(rowid, title, body) VALUES (" + index_id(s, row) + ", " +
             with_row(s.title, row) + ", " + with_row(s.body, row) + "); " +
             "INSERT INTO search_codes(rowid, codes) VALUES (" + index_id(s, row) + ", " +
             with_row(s.codes, row) + "); " + "INSERT OR IGNORE INTO search_rows(id) VALUES (" +
             index_id(s, row) + "); ";
    };
    const std::string indexed =
        "EXISTS (SELECT 1 FROM search_rows WHERE id = " + index_id(s, "OLD.") + ")";
    const std::string remove =
        "INSERT INTO search_words(search_words, rowid, title, body) SELECT 'delete', " +
        index_id(s, "OLD.") + ", " + with_row(s.title, "OLD.") + ", " + with_row(s.body, "OLD.") +
        " WHERE " + indexed + "; " +
        "INSERT INTO search_codes(search_codes, rowid, codes) SELECT 'delete', " +
        index_id(s, "OLD.") + ", " + with_row(s.codes, "OLD.") + " WHERE " + indexed + "; " +
        "DELETE FROM search_rows WHERE id = " + index_id(s, "OLD.") + "; ";
    conn.exec("CREATE TRIGGER IF NOT EXISTS search_" + t + "_insert AFTER INSERT ON " + t +
              " BEGIN " + insert("NEW.") + "END");
    conn.exec("CREATE TRIGGER IF NOT EXISTS search_" + t + "_delete AFTER DELETE ON " + t +
              " BEGIN " + remove + "END");
    conn.exec("CREATE TRIGGER IF NOT EXISTS search_" + t + "_update AFTER UPDATE OF " + s.columns +
              " ON " + t + " BEGIN " + remove + insert("NEW.") + "END");
  }
}

}  // namespace database::internal

Json SearchHit::to_json() const {
  return Json{{"kind", kind}, {"id", id}, {"title", title}, {"snippet", snippet}, {"date", date}};
}

int64_t SearchStore::missing() const {
  Connection conn = db_.get_connection();
  int64_t n = 0;
  for (const auto& s : kSources) {
    Statement st(conn, std::string("SELECT count(*) AS n FROM ") + s.table +
                           " t WHERE NOT EXISTS (SELECT 1 FROM search_rows WHERE id = " +
                           index_id(s, "t.") + ")");
    if (st.step()) n += st.integer("n");
  }
  return n;
}

int64_t SearchStore::index_missing(int batch) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  int64_t added = 0;
  for (const auto& s : kSources) {
    if (added >= batch) break;
    std::vector<int64_t> ids;
    {
      Statement st(conn, std::string("SELECT id FROM ") + s.table +
                             " t WHERE NOT EXISTS (SELECT 1 FROM search_rows WHERE id = " +
                             index_id(s, "t.") + ") ORDER BY id LIMIT ?");
      st.bind(1, int64_t(batch - added));
      while (st.step()) ids.push_back(st.integer("id"));
    }
    const std::string from = std::string(" FROM ") + s.table + " t WHERE t.id = ?";
    for (int64_t id : ids) {
      Statement words(conn, "INSERT INTO search_words(rowid, title, body) SELECT " +
                                index_id(s, "t.") + ", " + with_row(s.title, "t.") + ", " +
                                with_row(s.body, "t.") + from);
      words.bind(1, id).run();
      Statement codes(conn, "INSERT INTO search_codes(rowid, codes) SELECT " + index_id(s, "t.") +
                                ", " + with_row(s.codes, "t.") + from);
      codes.bind(1, id).run();
      Statement rows(conn, "INSERT INTO search_rows(id) SELECT " + index_id(s, "t.") + from);
      rows.bind(1, id).run();
      ++added;
    }
  }
  tx.commit();
  return added;
}

std::vector<SearchHit> SearchStore::search(const std::string& query, int limit) const {
  std::vector<SearchHit> out;
  if (limit <= 0) return out;
  const std::string q = std::string(trim_space(query));
  std::vector<std::string> forms;
  std::string match;
  for (const auto& w : split_words(q)) {
    const std::string form = index_form(std::string_view(q).substr(w.begin, w.end - w.begin));
    if (form.empty()) continue;
    forms.push_back(form);
    if (!match.empty()) match += " ";
    match += quoted_phrase(form) + "*";
  }
  // Trigrams need three characters; shorter parts of a code find too much.
  const std::string code = q.size() >= 3 ? q : "";
  if (match.empty() && code.empty()) return out;

  Connection conn = db_.get_connection();
  ReadTransaction snapshot(conn);
  std::vector<int64_t> rowids;
  std::set<int64_t> seen;
  // Codes first: a part of an INN or an account names one thing.
  if (!code.empty()) {
    Statement st(conn, "SELECT rowid FROM search_codes WHERE search_codes MATCH ? LIMIT ?");
    st.bind(1, quoted_phrase(code)).bind(2, int64_t(limit));
    while (st.step())
      if (seen.insert(st.integer("rowid")).second) rowids.push_back(st.integer("rowid"));
  }
  if (!match.empty() && int(rowids.size()) < limit) {
    // A hit in the title weighs more than one in a long text.
    Statement st(conn,
                 "SELECT rowid FROM search_words WHERE search_words MATCH ? "
                 "ORDER BY bm25(search_words, 5.0, 1.0) LIMIT ?");
    st.bind(1, match).bind(2, int64_t(limit));
    while (st.step() && int(rowids.size()) < limit)
      if (seen.insert(st.integer("rowid")).second) rowids.push_back(st.integer("rowid"));
  }

  for (int64_t rowid : rowids) {
    const Source* s = source_of(rowid);
    if (!s) continue;
    Statement st(conn, "SELECT " + with_row(s->title, "t.") + " AS title, " +
                           with_row(s->body, "t.") + " AS body, " + with_row(s->codes, "t.") +
                           " AS codes, " + with_row(s->date, "t.") + " AS date FROM " + s->table +
                           " t WHERE t.id = ?");
    st.bind(1, rowid / 8);
    if (!st.step()) continue;
    SearchHit hit;
    hit.kind = s->kind;
    hit.id = rowid / 8;
    hit.title = st.text("title");
    hit.date = st.text("date");
    const Marked body = mark(std::string(trim_space(st.text("body"))), forms, code);
    const Marked codes = mark(std::string(trim_space(st.text("codes"))), {}, code);
    const Marked title = mark(hit.title, forms, code);
    if (body.any)
      hit.snippet = window(body.text, body.first);
    else if (codes.any)
      hit.snippet = window(codes.text, codes.first);
    else
      hit.snippet = title.text;
    out.push_back(std::move(hit));
  }
  return out;
}

}  // namespace quillory
