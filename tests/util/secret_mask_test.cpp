/*
 * Checks that secrets become *** in text a peer sends back, whether raw, backslash-quoted or
 * base64-encoded, while a three-character secret and text holding no secret stay as they are.
 */
#include "util/secret_mask.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(MaskSecrets, EveryFormAPeerEchoesIsMasked) {
  const std::vector<std::string> secrets = {"pa\"ss\\wd", "key-1234", "abc"};
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"NO a1 LOGIN user \"pa\\\"ss\\\\wd\"", "NO a1 LOGIN user \"***\""},  // IMAP quoted
      {"raw pa\"ss\\wd and key-1234 twice key-1234", "raw *** and *** twice ***"},
      {"535 bad a2V5LTEyMzQ=", "535 bad ***"},  // base64 of key-1234 (AUTH LOGIN)
      {"abc is too short to mask", "abc is too short to mask"},
      {"nothing here", "nothing here"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, mask_secrets(c.text, secrets)) << c.text;
  EXPECT_EQ("text", mask_secrets("text", {}));
  // An empty secret matches at every position, so it has to mask nothing.
  EXPECT_EQ("text", mask_secrets("text", {""}));
}

}  // namespace
}  // namespace quillory
