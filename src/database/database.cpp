#include "database/database.h"

namespace quillory {

Database::Database(std::string db_path) : db_path_(std::move(db_path)) { init_db(); }

Connection Database::get_connection() const { return Connection(db_path_); }

}  // namespace quillory
