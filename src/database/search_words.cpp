// The tokenizer of the search index: unicode61 for cutting and case, then
// our own folding and Snowball's Russian stemmer (libstemmer), so that the
// forms of a Russian word find each other.
#include "database/internal/search_words.h"

#include <libstemmer.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>

#include "database/sqlite_handle.h"
#include "util/text.h"

namespace quillory::database::internal {
namespace {

struct StemmerDeleter {
  void operator()(sb_stemmer* s) const { sb_stemmer_delete(s); }
};
using Stemmer = std::unique_ptr<sb_stemmer, StemmerDeleter>;

bool has_digit(std::string_view w) {
  for (char c : w)
    if (c >= '0' && c <= '9') return true;
  return false;
}

// A stemmer is not safe from two threads; a connection, and so a
// tokenizer, is used by one thread at a time, and queries are built on the
// caller's thread: one stemmer per thread.
std::string stem(std::string_view folded) {
  thread_local Stemmer stemmer(sb_stemmer_new("russian", "UTF_8"));
  // Numbers and codes stay whole; the stemmer would cut «2026г».
  if (!stemmer || folded.empty() || has_digit(folded)) return std::string(folded);
  const sb_symbol* out = sb_stemmer_stem(
      stemmer.get(), reinterpret_cast<const sb_symbol*>(folded.data()), int(folded.size()));
  if (!out) return std::string(folded);
  return std::string(reinterpret_cast<const char*>(out), size_t(sb_stemmer_length(stemmer.get())));
}

// ---- the FTS5 tokenizer ----

struct Tokenizer {
  fts5_tokenizer unicode{};
  Fts5Tokenizer* inner = nullptr;
};

struct TokenContext {
  void* ctx;
  int (*emit)(void*, int, const char*, int, int, int);
  bool prefix;
};

int create(void* api_ptr, const char**, int, Fts5Tokenizer** out) {
  fts5_api* api = static_cast<fts5_api*>(api_ptr);
  auto t = std::make_unique<Tokenizer>();
  void* user = nullptr;
  int rc = api->xFindTokenizer(api, "unicode61", &user, &t->unicode);
  if (rc != SQLITE_OK) return rc;
  // Diacritics stay: unicode61 would only strip Latin ones and, with them,
  // «й» from «и» in some versions; «ё» is folded below.
  const char* args[] = {"remove_diacritics", "0"};
  rc = t->unicode.xCreate(user, args, 2, &t->inner);
  if (rc != SQLITE_OK) return rc;
  *out = reinterpret_cast<Fts5Tokenizer*>(t.release());
  return SQLITE_OK;
}

void destroy(Fts5Tokenizer* p) {
  auto* t = reinterpret_cast<Tokenizer*>(p);
  if (t->inner) t->unicode.xDelete(t->inner);
  delete t;
}

int on_token(void* c, int flags, const char* token, int size, int start, int end) {
  auto* tc = static_cast<TokenContext*>(c);
  const std::string folded = fold_russian(std::string_view(token, size_t(size)));
  // A prefix of a query is already in index form (the query builder
  // stemmed the whole word): stemming it again could cut it further.
  const std::string form = tc->prefix ? folded : stem(folded);
  return tc->emit(tc->ctx, flags, form.data(), int(form.size()), start, end);
}

int tokenize(Fts5Tokenizer* p, void* ctx, int flags, const char* text, int size,
             int (*emit)(void*, int, const char*, int, int, int)) {
  auto* t = reinterpret_cast<Tokenizer*>(p);
  TokenContext tc{ctx, emit, (flags & FTS5_TOKENIZE_PREFIX) != 0};
  return t->unicode.xTokenize(t->inner, &tc, flags, text, size, on_token);
}

fts5_api* fts5_of(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) != SQLITE_OK) return nullptr;
  sqlite3_bind_pointer(st, 1, &api, "fts5_api_ptr", nullptr);
  sqlite3_step(st);
  sqlite3_finalize(st);
  return api;
}

bool word_byte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

void register_search_tokenizer(sqlite3* db) {
  fts5_api* api = fts5_of(db);
  if (!api) throw DatabaseError("Полнотекстовый поиск SQLite (FTS5) недоступен");
  fts5_tokenizer tokenizer{create, destroy, tokenize};
  check_sqlite(api->xCreateTokenizer(api, "quillory_ru", api, &tokenizer, nullptr), db);
}

std::string index_form(std::string_view word) { return stem(fold_russian(word)); }

std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> out;
  size_t i = 0;
  while (i < text.size()) {
    // Non-letter characters above ASCII that people put between words.
    auto separator_at = [&](size_t at) -> size_t {
      static const char* const kMarks[] = {"«", "»", "—", "–", "№", "„", "“", "”", "…", "\xc2\xa0"};
      for (const char* m : kMarks) {
        const size_t n = std::strlen(m);
        if (text.compare(at, n, m) == 0) return n;
      }
      return 0;
    };
    if (!word_byte(static_cast<unsigned char>(text[i])) || separator_at(i)) {
      i += std::max<size_t>(1, separator_at(i));
      continue;
    }
    const size_t begin = i;
    while (i < text.size() && word_byte(static_cast<unsigned char>(text[i])) && !separator_at(i))
      ++i;
    out.push_back({begin, i});
  }
  return out;
}

}  // namespace quillory::database::internal
