#pragma once
// The pure conversions behind the loaders: RTF markup to text, HTML bytes
// to the one-line text the models get, and the decoding of text files.
// No I/O; safe from several threads; any input gives an answer (the fuzz
// targets hold them to that).
#include <optional>
#include <string>
#include <string_view>

namespace quillory::extract {

// Plain text of RTF markup: groups and control words understood, the
// destinations that hold no document text (font, colour and style tables,
// document information, pictures, objects, anything marked \*) skipped;
// \'xx in the font's or the document's code page (\ansicpg, cp1251 when
// the document names none or one we do not know), \uN with its \ucN
// fallback skipped, \par and \line as "\n", \tab and table cells as "\t".
// Bytes that are not RTF markup pass through as they are.
std::string rtf_to_text(std::string_view rtf);

// The text of an HTML page's bytes: decoded by its byte-order mark or the
// charset it declares (UTF-8 with bad bytes dropped otherwise), parsed,
// script/style/meta/link dropped with their content, the text nodes joined
// in order, then folded into one line: each line trimmed, cut at every
// double space, the non-empty pieces joined by single spaces.
std::string html_to_text(std::string_view html_bytes);

// The decoding step alone, as UTF-8.
std::string decode_html_bytes(std::string_view bytes);

// The folding step alone, on UTF-8 text.
std::string fold_html_text(std::string_view text);

// A text file's bytes decoded by the fallbacks: strict UTF-8, then cp1251
// (or KOI8-R when the file reads as both and Russian lower-case letters
// dominate only in KOI8-R), KOI8-R, ISO-8859-5; CR LF and CR become LF;
// a byte-order mark is kept. nullopt when every decoding is blank.
std::optional<std::string> decode_text_file(std::string_view bytes);

// UTF-8 with the ill-formed bytes dropped.
std::string drop_bad_utf8(std::string_view bytes);

}  // namespace quillory::extract
