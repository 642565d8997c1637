// The message parser on messages built here: header words in several
// charsets, the address, name, date and body rules, RFC 2231 names,
// enclosed messages, and the names attachment files are written under.
#include "mail/mime_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mail/imap_sync.h"

namespace quillory::mail {
namespace {

// Well-formed UTF-8: lead bytes with the right number of continuations, no
// overlong forms or surrogates are needed for these checks.
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte give the length: 0xD0 >> 5 is 6, so a Cyrillic letter takes
    // two bytes. Values that cannot lead, such as 0x80 or 0xFF (0xFF >> 3 is 31, not 30), give 0.
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // The length check must come before the inner loop, which reads up to s[i + n - 1]. A lone
    // 0xD0 gives n = 2 with one byte left and is rejected here.
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// Covers both forms of encoded words, B (base64) and Q, next to plain and raw 8-bit text. In the Q
// case the plain " 15" after the word must keep its space, unlike the space between two encoded
// words.
TEST(HeaderDecoding, EncodedWordsInEveryCharsetBecomeUtf8) {
  struct Case {
    const char* raw;
    const char* text;
  } cases[] = {
      {"", ""},
      {"plain subject", "plain subject"},
      {"=?UTF-8?B?0KHRh9GR0YIg4oSWIDc=?=", "Счёт № 7"},
      {"=?utf-8?Q?=D0=A1=D1=87=D0=B5=D1=82?= 15", "Счет 15"},
      // KOI8-R "Привет"
      {"=?KOI8-R?B?8NLJ18XU?=", "Привет"},
      // windows-1251 "Привет"
      {"=?windows-1251?B?z/Do4uXy?=", "Привет"},
      // white space between two encoded words is dropped
      {"=?UTF-8?B?0J8=?= =?UTF-8?B?0YDQuA==?=", "При"},
      // raw 8-bit UTF-8 in the header
      {"\xD0\x94\xD0\xB0", "Да"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, decode_header(c.raw)) << c.raw;
}

TEST(HeaderDecoding, UnknownCharsetAndBrokenBytesNeverFail) {
  const std::string unknown = decode_header("=?x-no-such-charset?B?0J/RgNC40LLQtdGC?=");
  EXPECT_TRUE(valid_utf8(unknown)) << unknown;
  const std::string broken = decode_header("abc \xFF\xFE def");
  EXPECT_NE(std::string::npos, broken.find("abc"));
  EXPECT_NE(std::string::npos, broken.find("\xEF\xBF\xBD")) << broken;
}

TEST(AddressRules, AddressAndNameFromHeaderTexts) {
  struct Case {
    const char* text;
    const char* address;
    const char* name;
  } cases[] = {
      {"", "", ""},
      {"Ivan <Ivan@Example.RU>", "ivan@example.ru", "Ivan"},
      {"\"=?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?=\" <ip@firma.ru>", "ip@firma.ru", "Иван Петров"},
      {"  Boss@Firma.RU ", "boss@firma.ru", ""},
      {"no address here", "", ""},
      {"<> x@y.ru", "<> x@y.ru", ""},
      {"a <A@x.ru>, b <b@x.ru>, c <c@x.ru>", "a@x.ru", "a"},
      {"Name <  Spaced@X.ru >", "spaced@x.ru", "Name"},
  };
  // Both functions get the same text and must agree on which address they describe: from a list of
  // three, both answer for the first. Without angle brackets the name is empty, and text with no
  // address in it gives two empty strings.
  for (const auto& c : cases) {
    EXPECT_EQ(c.address, address_of(c.text)) << c.text;
    EXPECT_EQ(c.name, name_of(c.text)) << c.text;
  }
}

TEST(DateRule, ZonesAndUnreadableDates) {
  struct Case {
    const char* raw;
    std::optional<std::string> iso;
  } cases[] = {
      {"Tue, 15 Dec 2026 10:20:30 +0300", "2026-12-15T10:20:30+03:00"},
      {"15 Dec 2026 10:20:30 -0500", "2026-12-15T10:20:30-05:00"},
      {"Tue, 15 Dec 2026 10:20:30 -0000", "2026-12-15T10:20:30"},
      {"Tue, 15 Dec 2026 10:20:30 +0000", "2026-12-15T10:20:30+00:00"},
      {"", std::nullopt},
      {"not a date", std::nullopt},
  };
  // The local time and its offset are kept, not converted to UTC. In mail dates -0000 means that
  // the zone is unknown, so it yields no offset, while +0000 yields +00:00. Unreadable text gives
  // nullopt rather than an empty string.
  for (const auto& c : cases) EXPECT_EQ(c.iso, iso_date(c.raw)) << c.raw;
}

// The outer mixed part holds four children: the alternative pair, a PDF, a text file marked as an
// attachment, and an enclosed message with a multipart of its own. Boundaries differ at each level
// so that an inner end marker cannot close an outer part.
const char* kAlternative =
    "From: =?UTF-8?B?0JjQstCw0L0=?= <ivan@firma.ru>\r\n"
    "To: a@x.ru, b@x.ru\r\n"
    "To: <c@x.ru>\r\n"
    "Cc: Copy <CC@x.ru>\r\n"
    "Subject: =?KOI8-R?B?8NLJ18XU?=\r\n"
    "Message-ID: <m1@firma.ru>\r\n"
    "In-Reply-To: <parent@firma.ru>\r\n"
    "References: <root@firma.ru> <parent@firma.ru>\r\n"
    "Date: Tue, 15 Dec 2026 10:20:30 +0300\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n"
    "\r\n"
    "--alt\r\n"
    "Content-Type: text/plain; charset=windows-1251\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "=CF=F0=E8=E2=E5=F2\r\n"
    "--alt\r\n"
    "Content-Type: text/html; charset=utf-8\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "PGI+0J/RgNC40LLQtdGCPC9iPg==\r\n"
    "--alt--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf\r\n"
    "Content-Disposition: attachment; filename*=utf-8''%D0%A1%D1%87%D1%91%D1%82.pdf\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "JVBERi0xLjQ=\r\n"
    "--outer\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Disposition: attachment; filename=\"notes.txt\"\r\n"
    "\r\n"
    "not a body\r\n"
    "--outer\r\n"
    "Content-Type: message/rfc822\r\n"
    "\r\n"
    "From: inner@x.ru\r\n"
    "Subject: inner\r\n"
    "Content-Type: multipart/mixed; boundary=\"in\"\r\n"
    "\r\n"
    "--in\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    " inner text\r\n"
    "--in\r\n"
    "Content-Type: image/png; name*0*=utf-8''%D0%BA%D0%B0; name*1=rtinka.png\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "iVBORw==\r\n"
    "--in--\r\n"
    "--outer--\r\n";

TEST(ParseMessage, HeadersBodiesAndAttachmentsOfAMixedMessage) {
  const ParsedMessage m = parse_message(kAlternative);
  EXPECT_EQ("m1@firma.ru", m.message_id);
  EXPECT_EQ("Привет", m.subject);
  EXPECT_EQ("ivan@firma.ru", m.from_email);
  EXPECT_EQ("Иван", m.from_name);
  // One list entry per To header, not per address: the first header has no angle brackets and
  // stays one string with both addresses, the second is cut down to what its brackets hold.
  EXPECT_EQ((std::vector<std::string>{"a@x.ru, b@x.ru", "c@x.ru"}), m.to);
  EXPECT_EQ((std::vector<std::string>{"cc@x.ru"}), m.cc);
  EXPECT_EQ("2026-12-15T10:20:30+03:00", m.date_sent.value_or("-"));
  EXPECT_EQ("parent@firma.ru", m.in_reply_to);
  EXPECT_EQ("root@firma.ru", m.references_first);
  // The enclosed message's text part is part of the body; the attached
  // text file is not.
  EXPECT_EQ("Привет inner text", m.body_text);
  EXPECT_EQ("<b>Привет</b>", m.body_html);
  // Fatal on a wrong count, since the lines below index the vector. The three come in message
  // order, the image from inside the enclosed message last; the enclosed message itself is not
  // listed.
  ASSERT_EQ(3u, m.attachments.size());
  EXPECT_EQ("Счёт.pdf", m.attachments[0].filename);
  EXPECT_EQ("application/pdf", m.attachments[0].content_type);
  EXPECT_EQ("%PDF-1.4", m.attachments[0].content);
  EXPECT_EQ("notes.txt", m.attachments[1].filename);
  // This part has no Content-Disposition, so the name comes from the Content-Type parameter. Its
  // piece name*0* is percent-encoded UTF-8 for two Cyrillic letters, name*1 is literal, and they
  // join in number order.
  EXPECT_EQ("каrtinka.png", m.attachments[2].filename);
  EXPECT_EQ("image/png", m.attachments[2].content_type);
}

TEST(ParseMessage, SinglePartBodies) {
  const ParsedMessage html = parse_message(
      "Subject: x\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Только HTML</p>\r\n");
  EXPECT_EQ("", html.body_text);
  EXPECT_NE(std::string::npos, html.body_html.find("Только HTML"));

  const ParsedMessage other =
      parse_message("Subject: x\r\nContent-Type: application/json\r\n\r\n{\"a\":1}\r\n");
  // A single part that is neither plain text nor HTML and carries no file name lands in body_text.
  EXPECT_NE(std::string::npos, other.body_text.find("{\"a\":1}"));

  const ParsedMessage unknown = parse_message(
      "Subject: x\r\nContent-Type: text/plain; charset=x-unknown-42\r\n\r\nok \xFF end\r\n");
  EXPECT_NE(std::string::npos, unknown.body_text.find("ok \xEF\xBF\xBD end"));

  const ParsedMessage empty = parse_message("");
  EXPECT_EQ("", empty.message_id);
  EXPECT_FALSE(empty.date_sent.has_value());
}

TEST(ParseMessage, DirectoryPartsOfNamesAreDropped) {
  const ParsedMessage m = parse_message(
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n"
      "--b\r\nContent-Disposition: attachment; filename=\"../../etc/x\"\r\n\r\n1\r\n"
      "--b\r\nContent-Disposition: attachment; filename=\"a\\\\b.txt\"\r\n\r\n2\r\n"
      "--b\r\nContent-Disposition: inline; filename=\"C:\\\\dir\\\\c.txt\"\r\n\r\n3\r\n"
      "--b--\r\n");
  // In the header the doubled backslash is a quoted pair, so it stands for one backslash in the
  // name. Both kinds of slash then end a directory part. The third part is inline, yet its file
  // name makes it an attachment.
  ASSERT_EQ(3u, m.attachments.size());
  EXPECT_EQ("x", m.attachments[0].filename);
  EXPECT_EQ("b.txt", m.attachments[1].filename);
  EXPECT_EQ("c.txt", m.attachments[2].filename);
}

// Names that must still give a file inside the message's folder.
TEST(SafeAttachmentName, HostileNamesStayInsideTheFolder) {
  // 200 letters of two bytes each make 400 bytes, past the 255-byte limit although the letter
  // count is below it.
  const std::string long_cyr = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "я";
    return s;
  }();
  const std::vector<std::string> hostile = {
      "",
      ".",
      "..",
      "...",
      " ",
      "\t",
      "\r\n",
      std::string("a\0b", 3),
      "a\rb",
      "a\nb",
      "\x01\x02",
      "\x7f",
      "a\x1b[31mred",
      "../x",
      "..\\x",
      "/",
      "\\",
      "a/b",
      "a\\b",
      "/etc/passwd",
      "C:\\x.txt",
      "con",
      "nul.txt",
      "aux",
      "  lead",
      "trail  ",
      ".hidden",
      "..hidden",
      "name.",
      "a..b",
      std::string(300, 'a'),
      std::string(300, 'a') + ".pdf",
      long_cyr + ".pdf",
      long_cyr,
      "x." + std::string(300, 'e'),
      std::string(254, 'b') + ".tar.gz",
      "\xFF\xFE.txt",
      "\xD0",
      "счёт\x00.pdf",
      "%2e%2e%2fx",
      "~",
      "-rf",
      "*",
      "?",
      "|",
      "a:b",
      "\"quoted\"",
      "<tag>",
      "emoji 😀.png",
      std::string(1000, '.'),
  };
  ASSERT_GE(hostile.size(), 40u);
  for (const std::string& raw : hostile) {
    const std::string name = safe_attachment_name(raw);
    SCOPED_TRACE(::testing::PrintToString(raw));
    EXPECT_FALSE(name.empty());
    EXPECT_NE(".", name);
    EXPECT_NE("..", name);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(std::string::npos, name.find('/'));
    EXPECT_EQ(std::string::npos, name.find('\0'));
    // unsigned char matters: where char is signed, the bytes of a Cyrillic letter would be
    // negative and so count as below 0x20.
    for (unsigned char c : name) EXPECT_FALSE(c < 0x20 || c == 0x7f);
    EXPECT_TRUE(valid_utf8(name));
  }
  EXPECT_EQ("Счёт.pdf", safe_attachment_name("Счёт.pdf"));
  // A cut keeps the extension and never splits a Cyrillic letter.
  const std::string cut = safe_attachment_name(long_cyr + ".pdf");
  // Four bytes of extension leave 251 for the letters. At two bytes each 125 fit, 254 bytes in
  // all; filling the odd byte would split a letter.
  EXPECT_EQ(".pdf", cut.substr(cut.size() - 4));
  EXPECT_LE(cut.size(), 255u);
}

}  // namespace
}  // namespace quillory::mail
