#pragma once
// Text helpers shared by every module: trimming, replacing, and reading
// UTF-8 one code point at a time. Pure functions; safe from several threads.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory {

// `text` without ASCII white space (space, \t \n \v \f \r) at either end.
std::string_view trim_ascii(std::string_view text);

// `text` without white space at either end: ASCII white space and the
// Unicode spaces (no-break space, em space, line separator …) that text
// pasted from office documents brings along.
std::string_view trim_space(std::string_view text);

// `text` with the ASCII letters A–Z lowered; every other byte (UTF-8 too)
// as it is. For protocol words, header names, extensions and addresses.
std::string ascii_lower(std::string_view text);

// The text as names are compared and searched in Russian: Cyrillic and
// ASCII letters lowered and «ё» taken as «е» (people write «Елка» for
// «Ёлка»); every other code point as it is, ill-formed bytes kept.
std::string fold_russian(std::string_view text);

// Order of names for a Russian reader: by the folded text (Cyrillic
// letters in alphabet order, «ё» with «е», case ignored), then byte order,
// so that the order is total and stable. Negative, zero or positive.
int compare_russian(std::string_view a, std::string_view b);

// Replaces every occurrence of `what` (not empty) in `text`, left to right;
// a replacement is never searched again.
void replace_all(std::string& text, std::string_view what, std::string_view with);

// The code point of the UTF-8 sequence at text[pos], advancing pos past it.
// An ill-formed sequence (a stray continuation byte, a truncated or overlong
// form, a surrogate, a value past U+10FFFF) gives nullopt and advances pos
// by one byte, so a caller can skip or replace it and go on. At or past the
// end it gives nullopt and leaves pos alone.
std::optional<char32_t> next_code_point(std::string_view text, size_t& pos);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The text with every ill-formed byte replaced by U+FFFD.
std::string repair_utf8(std::string_view text);

// The text as it is when it has at most max_bytes, else its longest start
// of at most max_bytes that does not split a UTF-8 sequence, and "…": for
// quoting what a peer or a user sent inside a message of ours.
std::string excerpt(std::string_view text, size_t max_bytes);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Appends `text` as a JSON string holding only printable ASCII: the short
// escapes (\" \\ \n \r \t \b \f), \u escapes for every other character
// outside U+0020–U+007E (surrogate pairs above U+FFFF), U+FFFD for
// ill-formed bytes. Stored JSON (address lists, template variables) has
// always looked like this, whichever part of the program wrote it.
void append_ascii_json_string(std::string& out, std::string_view text);

// A JSON array of such strings with ", " between items: "[]", "[\"a@b.ru\"]".
std::string ascii_json_string_list(const std::vector<std::string>& items);

}  // namespace quillory
