/*
 * Sets up the path, then the pool that reads it, then the schema.
 */
#include "database/database.h"

namespace quillory {

Database::Database(std::string db_path) : db_path_(std::move(db_path)), pool_(db_path_) {
  init_db();
}

Connection Database::get_connection() const { return pool_.acquire(); }

}  // namespace quillory
