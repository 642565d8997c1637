#pragma once
// The conversation of the assistant's chat as it is sent to a model. Pure
// function; safe from several threads.
#include <cstddef>
#include <string>

#include "models/json.h"

namespace quillory::ai {

// At most this many characters of earlier messages go with a question: a
// local model often has a window of 4 096 tokens, and the question and the
// answer need room too.
inline constexpr size_t kConversationChars = 12000;
inline constexpr size_t kConversationMessages = 20;

// The messages for a question that follows `earlier`, an array of
// {"role": "user"|"assistant", "content": text} as the page kept them,
// oldest first: the newest earlier messages that fit the limits above
// (whole messages only, starting with a question so that an answer never
// comes without it), then the question as a "user" message. Items that are
// not such objects, with other roles or empty texts, are left out; an
// `earlier` that is not an array counts as none.
Json conversation_messages(const Json& earlier, const std::string& question);

}  // namespace quillory::ai
