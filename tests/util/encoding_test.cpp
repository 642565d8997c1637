/*
 * Checks base64, base64url and hex against fixed strings and round trips; on bad input the lenient
 * decoder throws, while the strict one returns no value.
 */
#include "util/encoding.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace quillory {
namespace {

TEST(Base64, StandardRoundTripAndLenientDecoding) {
  // The explicit length keeps the leading NUL, which would otherwise end the string at once.
  const std::string bytes("\x00\xfb\xff\x10Счёт", 10);
  EXPECT_EQ(bytes, decode_base64_lenient(encode_base64(bytes)));
  EXPECT_EQ("Man", decode_base64_lenient("TW\r\nFu"));  // line breaks are skipped
  EXPECT_EQ("Ma", decode_base64_lenient("TWE="));
  EXPECT_THROW(decode_base64_lenient("TWE"), std::runtime_error);  // padding missing
}

TEST(Base64Url, StrictAndBothAlphabets) {
  const std::string bytes("\xfb\xff\xfe", 3);
  EXPECT_EQ("-__-", encode_base64url(bytes));
  EXPECT_EQ(bytes, decode_base64url("-__-").value_or(""));
  EXPECT_EQ(bytes, decode_base64url("+//+").value_or(""));
  // Without its space "-_ _-" would be four valid characters; "TQ=A" has data after the padding.
  for (const char* bad : {"-__", "-_ _-", "TWE", "T===", "TQ=A"})
    EXPECT_FALSE(decode_base64url(bad)) << "input: " << bad;
}

TEST(Hex, RandomBytesAreFreshAndHexIsLowercase) {
  EXPECT_EQ("00ff10", to_hex(std::string("\x00\xff\x10", 3)));
  EXPECT_EQ(32u, to_hex(random_bytes(16)).size());
  EXPECT_NE(random_bytes(16), random_bytes(16));
}

}  // namespace
}  // namespace quillory
