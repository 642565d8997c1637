// The IMAP answer reader on answers written out here byte for byte: how
// lines and literals are cut, whatever the pieces the network delivers,
// what a hostile or vanishing server gets, and the FETCH and SEARCH items
// the inbox pass reads.
#include "mail/internal/imap_response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillory {
namespace {

using mail::internal::ImapResponse;
using mail::internal::parse_fetch;
using mail::internal::parse_search;
using mail::internal::quoted;
using mail::internal::ResponseError;
using mail::internal::ResponseKind;
using mail::internal::ResponseLimits;
using mail::internal::ResponseReader;

// Feeds `wire` in pieces of `piece` bytes and collects every response.
std::vector<ImapResponse> read_all(const std::string& wire, size_t piece,
                                   ResponseLimits limits = {}) {
  // Errors from the reader pass through to the caller. `piece` must not be zero, or the loop would
  // never advance; the last piece may be shorter, as substr stops at the end.
  ResponseReader reader(limits);
  std::vector<ImapResponse> out;
  for (size_t at = 0; at < wire.size(); at += piece) {
    reader.feed(std::string_view(wire).substr(at, piece));
    while (auto r = reader.next()) out.push_back(std::move(*r));
  }
  // Bytes still waiting for the rest of a line or literal become an error here, which the cases of
  // a closed connection rely on.
  reader.finish();
  return out;
}

TEST(ImapResponse, LinesAndLiteralsComeOutWholeHoweverTheBytesArrive) {
  // The body holds a line that looks like a literal marker. It must come back as plain content:
  // the outer marker announces 39 bytes, and those are counted, not searched for line ends.
  const std::string body = "From: a@b\r\n\r\n{5}\r\nnot a marker inside\r\n";
  const std::string wire =
      "* OK [CAPABILITY IMAP4rev1 LITERAL+] ready\r\n"
      "* 1 FETCH (UID 7 BODY[] {" +
      std::to_string(body.size()) + "}\r\n" + body +
      " FLAGS (\\Seen))\r\n"
      "* 2 FETCH (BODY[HEADER.FIELDS (FROM)] {3+}\r\nabc BODY[] {0}\r\n UID 9)\r\n"
      "+ go on\r\n"
      "Q1 NO [AUTHENTICATIONFAILED] wrong\n";
  // Pieces of one byte split every CRLF and every marker, while the last size delivers the whole
  // wire in one feed. The results must not differ.
  for (size_t piece : {size_t(1), size_t(2), size_t(7), size_t(64), wire.size()}) {
    SCOPED_TRACE("piece " + std::to_string(piece));
    std::vector<ImapResponse> r = read_all(wire, piece);
    ASSERT_EQ(5u, r.size());
    EXPECT_EQ("OK", r[0].status());
    EXPECT_EQ("[CAPABILITY IMAP4rev1 LITERAL+] ready", r[0].status_text());
    ASSERT_EQ(1u, r[1].literals.size());
    EXPECT_EQ(body, r[1].literals[0]);
    EXPECT_EQ("", r[1].status());
    // The `{3+}` form counts as a literal just as `{3}` does, and `{0}` still adds an entry, an
    // empty one.
    EXPECT_EQ(2u, r[2].literals.size());
    EXPECT_EQ(ResponseKind::kContinuation, r[3].kind);
    EXPECT_EQ(ResponseKind::kTagged, r[4].kind);
    EXPECT_EQ("Q1", r[4].tag);
    EXPECT_EQ("NO", r[4].status());

    auto first = parse_fetch(r[1]);
    ASSERT_TRUE(first);
    EXPECT_EQ(1, first->sequence);
    EXPECT_EQ(7, first->uid);
    EXPECT_TRUE(first->has_body);
    EXPECT_EQ(body, first->body);
    // The UID may follow the literal, and a section with spaces is one name.
    auto second = parse_fetch(r[2]);
    ASSERT_TRUE(second);
    EXPECT_EQ(9, second->uid);
    // An empty body is still a body: `has_body` tells it apart from a FETCH that brought none.
    EXPECT_TRUE(second->has_body);
    EXPECT_EQ("", second->body);
  }
}

TEST(ImapResponse, HostileOrVanishingServersGetAnErrorNotMemory) {
  // The caps are 64 bytes for a line, 100 for one literal and 150 for the literals of a response
  // together. Two literals of 90 each pass the second cap, but their sum of 180 breaks the third.
  const ResponseLimits small{64, 100, 150};
  struct {
    const char* name;
    std::string wire;
    const char* error;
  } cases[] = {
      {"line over the cap", std::string(200, 'x'), "строка ответа сервера длиннее допустимого"},
      {"line over the cap, ended", std::string(70, 'x') + "\r\n",
       "строка ответа сервера длиннее допустимого"},
      {"literal over the cap", "* 1 FETCH (BODY[] {101}\r\n",
       "сервер прислал литерал больше допустимого (101 байт)"},
      {"literals over the total", "* 1 FETCH (A {90}\r\n" + std::string(90, 'a') + " B {90}\r\n",
       "сервер прислал литерал больше допустимого (90 байт)"},
      {"absurd size", "* 1 FETCH (BODY[] {99999999999999999999}\r\n",
       "сервер объявил литерал недопустимой длины"},
      {"closed mid-literal", "* 1 FETCH (BODY[] {50}\r\nFrom: a",
       "сервер закрыл соединение посреди письма"},
      {"closed after the literal", "* 1 FETCH (BODY[] {2}\r\nab",
       "сервер закрыл соединение посреди ответа"},
      {"closed mid-line", "* OK almost", "сервер закрыл соединение посреди ответа"},
  };
  for (const auto& c : cases) {
    try {
      // The error may come from feeding, reading or finishing. The exact text shows which rule
      // fired: 200 bytes without a line end must meet the line cap, not the message about a closed
      // connection.
      read_all(c.wire, 16, small);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const ResponseError& e) {
      EXPECT_EQ(c.error, std::string(e.what())) << c.name;
    }
  }
}

TEST(ImapResponse, FetchAndSearchItems) {
  struct {
    const char* line;
    bool parsed;
    // A `size` of -1 means the server sent no RFC822.SIZE. In rows that must not parse, these
    // values are placeholders and are not compared.
    int64_t uid, size;
    bool has_body;
    const char* body;
  } fetches[] = {
      {"* 3 FETCH (UID 12 RFC822.SIZE 4096)", true, 12, 4096, false, ""},
      {"* 3 fetch (rfc822.size 5 uid 13)", true, 13, 5, false, ""},
      {"* 4 FETCH (UID 14 BODY[] \"short \\\"q\\\"\")", true, 14, -1, true, "short \"q\""},
      {"* 4 FETCH (UID 15 BODY[] NIL)", true, 15, -1, true, ""},
      {"* 5 FETCH (FLAGS (\\Seen (nested)) MODSEQ (7) UID 16)", true, 16, -1, false, ""},
      {"* 6 FETCH (UID 17 BODY[] {4})", false, 0, 0, false, ""},  // a marker without its literal
      {"* 6 FETCH (UID x)", false, 0, 0, false, ""},
      {"* 6 FETCH UID 1", false, 0, 0, false, ""},
      {"* 6 FETCH (UID 1", false, 0, 0, false, ""},
      {"* 6 EXISTS", false, 0, 0, false, ""},
      {"Q2 OK done", false, 0, 0, false, ""},
  };
  for (const auto& f : fetches) {
    // A piece of 1000 bytes is longer than any row, so each line arrives in a single feed;
    // splitting is tested above.
    std::vector<ImapResponse> r = read_all(std::string(f.line) + "\r\n", 1000);
    ASSERT_EQ(1u, r.size()) << f.line;
    const auto items = parse_fetch(r[0]);
    // A line that is no FETCH and a FETCH that is malformed give the same empty result, so a
    // caller can't tell them apart by it.
    ASSERT_EQ(f.parsed, items.has_value()) << f.line;
    if (!items) continue;
    EXPECT_EQ(f.uid, items->uid) << f.line;
    EXPECT_EQ(f.size, items->size) << f.line;
    EXPECT_EQ(f.has_body, items->has_body) << f.line;
    EXPECT_EQ(f.body, items->body) << f.line;
  }

  // Items that are not positive whole numbers are skipped without spoiling the rest: `4x 0 7`
  // gives only 7, and the parenthesised MODSEQ adds nothing. The keyword matches in either case
  // but only as a whole word, so SEARCHED finds nothing.
  struct {
    const char* line;
    std::vector<int64_t> uids;
  } searches[] = {
      {"* SEARCH", {}},
      {"* SEARCH 4 9 12", {4, 9, 12}},
      {"* search 4 (MODSEQ 917162500) 5", {4, 5}},
      {"* SEARCH 4x 0 7", {7}},
      {"* SEARCHED 4", {}},
      {"* 4 EXISTS", {}},
  };
  for (const auto& s : searches) {
    std::vector<ImapResponse> r = read_all(std::string(s.line) + "\r\n", 1000);
    EXPECT_EQ(s.uids, parse_search(r[0])) << s.line;
  }
}

TEST(ImapResponse, QuotedStringsTakeOnlyPrintableAscii) {
  // The "-" stands for a refusal, so a missing value fails the comparison instead of throwing.
  EXPECT_EQ("\"user@example.ru\"", quoted("user@example.ru").value_or("-"));
  // A quote and a backslash each gain a backslash in front, so the five characters a"b\c become
  // nine with the outer quotes.
  EXPECT_EQ("\"a\\\"b\\\\c\"", quoted("a\"b\\c").value_or("-"));
  EXPECT_EQ("\"\"", quoted("").value_or("-"));
  // Non-ASCII text, line breaks, tabs and DEL are refused rather than escaped. A CRLF let through
  // would end the command line early.
  for (const char* needs_literal : {"Пароль", "a\r\nb", "tab\there", "\x7f"})
    EXPECT_FALSE(quoted(needs_literal).has_value()) << needs_literal;
  // The explicit length keeps the NUL inside the view. Built from a plain C string it would end at
  // "a", which can be quoted, and the check would fail.
  EXPECT_FALSE(quoted(std::string_view("a\0b", 3)).has_value());
}

}  // namespace
}  // namespace quillory
