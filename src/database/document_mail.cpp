// Documents sent by e-mail (table document_emails, schema.cpp).
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

int64_t DocumentMailStore::store_sent_copy(const Email& copy, DocumentSending sending) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  // Both inserts use the overload taking an open connection, so they share this transaction; the
  // overload taking a Database would commit each one separately.
  const int64_t email_id = insert_record(conn, "emails", copy);
  // The id exists only after the first insert. The sending was passed by value, so the caller's
  // record is not changed.
  sending.email_id = email_id;
  insert_record(conn, "document_emails", sending);
  tx.commit();
  return email_id;
}

std::vector<DocumentSending> DocumentMailStore::sendings(const std::string& document_kind,
                                                         int64_t document_id) const {
  return query<DocumentSending>(db_,
                                "SELECT * FROM document_emails WHERE document_kind = ? AND "
                                "document_id = ? ORDER BY sent_at DESC, id DESC",
                                document_kind, document_id);
}

}  // namespace quillory
