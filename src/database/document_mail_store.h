#pragma once
// Documents sent by e-mail: the stored copy of each letter together with
// the document it carried, and the sendings a document's page lists.
#include <cstdint>
#include <string>
#include <vector>

#include "models/records.h"

namespace quillory {

class Database;

// Operations throw DatabaseError on failure (a kind or purpose the table
// does not know, a link to a counterparty that does not exist).
class DocumentMailStore {
 public:
  explicit DocumentMailStore(const Database& db) : db_(db) {}

  // Stores the sent copy and its sending in one transaction, so that a
  // copy never exists without the document it carried; `sending.email_id`
  // is set to the new copy. Returns the copy's id.
  int64_t store_sent_copy(const Email& copy, DocumentSending sending) const;
  // A document's sendings, newest first; empty when it was never sent.
  std::vector<DocumentSending> sendings(const std::string& document_kind,
                                        int64_t document_id) const;

 private:
  const Database& db_;
};

}  // namespace quillory
