#pragma once
// Words of the search index: how a text is cut into words and how a word is
// reduced to the form the index keeps, shared by the FTS5 tokenizer, the
// query builder and the marking of snippets, so that the three never
// disagree.
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace quillory::database::internal {

// Registers the tokenizer "quillory_ru" on a connection: SQLite's unicode61
// cuts and lowers the words, then «ё» becomes «е» and every word without
// digits is reduced by the Snowball Russian stemmer («счета», «счетом» →
// «счет»). Throws DatabaseError when FTS5 is missing.
void register_search_tokenizer(sqlite3* db);

// The form the index keeps for one word as a user wrote it.
std::string index_form(std::string_view word);

// The words of a text with their byte offsets, cut as unicode61 cuts them
// (letters and digits of any script; everything else separates).
struct Word {
  size_t begin = 0, end = 0;
};
std::vector<Word> split_words(std::string_view text);

}  // namespace quillory::database::internal
