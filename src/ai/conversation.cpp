/*
 * Filters the earlier messages into a list of pointers, walks it backwards against both limits,
 * then copies the kept tail in its original order.
 */
#include "ai/conversation.h"

#include <vector>

namespace quillory::ai {
namespace {

// Counts UTF-8 code points by skipping continuation bytes (10xxxxxx): "да" is 4 bytes but counts
// as 2.
size_t characters(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

Json conversation_messages(const Json& earlier, const std::string& question) {
  std::vector<const Json*> usable;
  if (earlier.is_array()) {
    for (const Json& item : earlier) {
      if (!item.is_object()) continue;
      const auto role = item.find("role");
      const auto content = item.find("content");
      if (role == item.end() || content == item.end()) continue;
      if (!role->is_string() || !content->is_string()) continue;
      if (*role != "user" && *role != "assistant") continue;
      if (content->get_ref<const std::string&>().empty()) continue;
      usable.push_back(&item);
    }
  }
  // Newest first until a limit is reached; the oldest kept is a question.
  size_t first = usable.size();
  size_t used = 0;
  while (first > 0 && usable.size() - first < kConversationMessages) {
    const size_t n = characters((*usable[first - 1])["content"].get_ref<const std::string&>());
    // The first message that doesn't fit ends the walk, even if an older one would fit, so the
    // kept run has no gaps: with 11,000 used, one of 1,500 stops it.
    if (used + n > kConversationChars) break;
    used += n;
    --first;
  }
  while (first < usable.size() && (*usable[first])["role"] != "user") ++first;
  Json out = Json::array();
  for (size_t i = first; i < usable.size(); ++i)
    out.push_back(Json{{"role", (*usable[i])["role"]}, {"content", (*usable[i])["content"]}});
  // The question counts towards neither limit.
  out.push_back(Json{{"role", "user"}, {"content", question}});
  return out;
}

}  // namespace quillory::ai
