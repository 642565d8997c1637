#include "util/secret_mask.h"

#include "util/encoding.h"
#include "util/text.h"

namespace quillory {

std::string mask_secrets(std::string text, const std::vector<std::string>& secrets) {
  constexpr size_t kShortest = 4;
  for (const std::string& secret : secrets) {
    if (secret.size() < kShortest) continue;
    std::string escaped;
    for (char c : secret) {
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    // The escaped form first: it holds pieces of the raw one.
    replace_all(text, escaped, "***");
    replace_all(text, secret, "***");
    replace_all(text, encode_base64(secret), "***");
  }
  return text;
}

}  // namespace quillory
