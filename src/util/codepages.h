#pragma once
// The single-byte Cyrillic code pages that Russian documents come in, and
// the choice between them. Our own tables rather than iconv: the strict and
// the lenient decodings need to know exactly which bytes a page leaves
// unassigned, and the tables are small.
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

enum class CodePage { kCp1251, kKoi8r, kIso88595, kCp1252, kCp866 };

// The bytes as UTF-8 text; nullopt when a byte is unassigned in the page
// (only 0x98 in cp1251, and five bytes of cp1252).
std::optional<std::string> decode_strict(std::string_view bytes, CodePage page);

// The same, dropping unassigned bytes.
std::string decode_lenient(std::string_view bytes, CodePage page);

// UTF-8 text in the page; nullopt when the text is not valid UTF-8 or holds
// a character the page lacks (the caller names what could not be written).
std::optional<std::string> encode_strict(std::string_view utf8, CodePage page);

// The text of one byte (UTF-8), empty when the page leaves it unassigned.
std::string decode_byte(unsigned char byte, CodePage page);

// A code page by its Windows number (RTF's \ansicpg, \cpg) or by a charset
// label (HTML's meta charset, any case); nullopt for pages we do not know.
std::optional<CodePage> code_page_by_number(long number);
std::optional<CodePage> code_page_by_label(std::string_view label);

// Russian lower-case letters (а–я, ё) minus upper-case ones (А–Я, Ё) in a
// UTF-8 text. Ordinary Russian text is mostly lower case, and cp1251 and
// KOI8-R put the two cases in each other's place: a KOI8-R text read as
// cp1251 comes out mostly upper case.
long lower_case_lead(std::string_view utf8);

}  // namespace quillory
