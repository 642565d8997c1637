#pragma once
// The fixed texts sent to the language models for invoice and requisites
// recognition and contract structure parsing, and the network-free rules
// around them. Pure functions; safe from several threads.
#include <optional>
#include <string>
#include <string_view>

namespace quillory::ai {

// The requisites prompt: the demanded JSON shape with a description per
// member, every line indented by 8 spaces (the members by 12).
const std::string& requisites_prompt();

// The requisites prompt for a text document: the prompt, then
// "\n\nТекст документа:\n" and the whole text, uncut.
std::string requisites_text_prompt(std::string_view document_text);

// The invoice prompt: the attached-file wording for GigaChat, the image
// wording for the other providers; the demanded JSON shape follows, every
// line indented by 12 spaces.
std::string invoice_prompt(bool attached_file);

// Contracts shorter than this many code points are not sent.
inline constexpr size_t kMinContractCodePoints = 50;
// At most this many code points of a contract's text are sent.
inline constexpr size_t kMaxContractCodePoints = 250000;

// The refusal for an image or a text under 50 code points.
inline constexpr const char* kContractTooShort = "Текст договора слишком короткий или не распознан";

// True when a described document cannot be parsed as a contract: an image,
// or text of fewer than 50 code points.
bool contract_text_refused(std::string_view type, std::string_view text);

// The contract prompt: an empty line, the instruction (4-space indentation),
// the text cut to its first 250 000 code points, a line break and 4 spaces.
std::string contract_prompt(std::string_view document_text);

// The span from the first "{" to the last "}" after it, both included;
// nullopt when there is none.
std::optional<std::string_view> brace_span(std::string_view answer);

}  // namespace quillory::ai
