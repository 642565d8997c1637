// quillory_sql <database file> <statements>
// What the page tests use instead of the sqlite3 shell to put rows straight
// into the program's file: the file's triggers index text with the program's
// own tokenizer and its indexes sort with the RUSSIAN collation, neither of
// which the shell knows. Prints the rows as the shell does in its default
// mode: columns joined by «|», NULL as nothing, one row a line.
#include <sqlite3.h>

#include <cstdio>
#include <string>

#include "database/internal/search_words.h"
#include "util/text.h"

namespace {

int compare(void*, int a_size, const void* a, int b_size, const void* b) {
  return quillory::compare_russian(std::string_view(static_cast<const char*>(a), a_size),
                                   std::string_view(static_cast<const char*>(b), b_size));
}

int print_row(void*, int columns, char** values, char**) {
  std::string line;
  for (int i = 0; i < columns; ++i) {
    if (i) line += '|';
    if (values[i]) line += values[i];
  }
  std::printf("%s\n", line.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quillory_sql <database> <statements>\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "Error: %s\n", sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  sqlite3_busy_timeout(db, 10000);
  sqlite3_create_collation_v2(db, "RUSSIAN", SQLITE_UTF8, nullptr, compare, nullptr);
  quillory::database::internal::register_search_tokenizer(db);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, argv[2], print_row, nullptr, &error);
  if (rc != SQLITE_OK) std::fprintf(stderr, "Error: %s\n", error ? error : sqlite3_errmsg(db));
  sqlite3_free(error);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
