#include "util/codepages.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "util/text.h"

namespace quillory {
namespace {

// Bytes 0x80..0xFF of each page, taken from the Unicode mapping tables;
// 0 marks a byte the page leaves unassigned. Where a page maps a run of
// bytes onto a run of code points (the Cyrillic alphabet, Latin-1) the run
// is computed, and only the irregular bytes are listed.
using UpperHalf = std::array<char16_t, 128>;

// The first N bytes as listed, the rest a run starting at `run_start`.
template <size_t N>
constexpr UpperHalf listed_then_run(const char16_t (&listed)[N], char16_t run_start) {
  UpperHalf t{};
  for (size_t i = 0; i < t.size(); ++i)
    t[i] = i < N ? listed[i] : static_cast<char16_t>(run_start + (i - N));
  return t;
}

constexpr char16_t kCp1251Listed[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
    0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
    0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
    0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
    0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
};
// 0xC0..0xFF: А..я.
constexpr UpperHalf kCp1251 = listed_then_run(kCp1251Listed, 0x0410);

constexpr char16_t kCp1252Listed[32] = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
};
// 0xA0..0xFF: Latin-1 itself.
constexpr UpperHalf kCp1252 = listed_then_run(kCp1252Listed, 0x00A0);

// ISO 8859-5: 0x80..0xA0 are the C1 controls and no-break space; from 0xA1
// on the page follows the Cyrillic block at a fixed offset, but for the
// soft hyphen, the numero sign and the section sign.
constexpr UpperHalf kIso88595 = [] {
  UpperHalf t{};
  for (size_t i = 0; i < t.size(); ++i) {
    const auto b = static_cast<char16_t>(0x80 + i);
    t[i] = b < 0xA1 ? b : static_cast<char16_t>(b + 0x0360);
  }
  t[0xAD - 0x80] = 0x00AD;
  t[0xF0 - 0x80] = 0x2116;
  t[0xFD - 0x80] = 0x00A7;
  return t;
}();

// KOI8-R follows no run: box drawing first, then the letters placed so
// that with the high bit stripped they still read as a Latin transliteration.
constexpr UpperHalf kKoi8r = {
    0x2500, 0x2502, 0x250C, 0x2510, 0x2514, 0x2518, 0x251C, 0x2524, 0x252C, 0x2534, 0x253C, 0x2580,
    0x2584, 0x2588, 0x258C, 0x2590, 0x2591, 0x2592, 0x2593, 0x2320, 0x25A0, 0x2219, 0x221A, 0x2248,
    0x2264, 0x2265, 0x00A0, 0x2321, 0x00B0, 0x00B2, 0x00B7, 0x00F7, 0x2550, 0x2551, 0x2552, 0x0451,
    0x2553, 0x2554, 0x2555, 0x2556, 0x2557, 0x2558, 0x2559, 0x255A, 0x255B, 0x255C, 0x255D, 0x255E,
    0x255F, 0x2560, 0x2561, 0x0401, 0x2562, 0x2563, 0x2564, 0x2565, 0x2566, 0x2567, 0x2568, 0x2569,
    0x256A, 0x256B, 0x256C, 0x00A9, 0x044E, 0x0430, 0x0431, 0x0446, 0x0434, 0x0435, 0x0444, 0x0433,
    0x0445, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x044F, 0x0440, 0x0441,
    0x0442, 0x0443, 0x0436, 0x0432, 0x044C, 0x044B, 0x0437, 0x0448, 0x044D, 0x0449, 0x0447, 0x044A,
    0x042E, 0x0410, 0x0411, 0x0426, 0x0414, 0x0415, 0x0424, 0x0413, 0x0425, 0x0418, 0x0419, 0x041A,
    0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x042F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0416, 0x0412,
    0x042C, 0x042B, 0x0417, 0x0428, 0x042D, 0x0429, 0x0427, 0x042A,
};

// cp866, the DOS page that bank clients still write when asked for «DOS»:
// the alphabet in two runs around the box-drawing block.
constexpr UpperHalf kCp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B,
    0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433,
    0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B,
    0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

const char16_t* table_of(CodePage page) {
  switch (page) {
    case CodePage::kCp1251:
      return kCp1251.data();
    case CodePage::kKoi8r:
      return kKoi8r.data();
    case CodePage::kIso88595:
      return kIso88595.data();
    case CodePage::kCp1252:
      return kCp1252.data();
    case CodePage::kCp866:
      return kCp866.data();
  }
  return kCp1251.data();
}

// The code point of a byte, 0 when unassigned (a NUL byte is itself).
char32_t code_point(unsigned char b, const char16_t* table) {
  return b < 0x80 ? char32_t(b) : char32_t(table[b - 0x80]);
}

}  // namespace

std::optional<std::string> decode_strict(std::string_view bytes, CodePage page) {
  const char16_t* table = table_of(page);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const char32_t cp = code_point(b, table);
    if (cp == 0 && b != 0) return std::nullopt;
    append_utf8(out, cp);
  }
  return out;
}

std::string decode_lenient(std::string_view bytes, CodePage page) {
  const char16_t* table = table_of(page);
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    const char32_t cp = code_point(b, table);
    if (cp != 0 || b == 0) append_utf8(out, cp);
  }
  return out;
}

std::optional<std::string> encode_strict(std::string_view utf8, CodePage page) {
  const char16_t* table = table_of(page);
  std::string out;
  out.reserve(utf8.size());
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto cp = next_code_point(utf8, pos);
    if (!cp) return std::nullopt;
    if (*cp < 0x80) {
      out += static_cast<char>(*cp);
      continue;
    }
    const char16_t* hit = std::find(table, table + 128, static_cast<char16_t>(*cp));
    if (*cp > 0xFFFF || hit == table + 128) return std::nullopt;
    out += static_cast<char>(0x80 + (hit - table));
  }
  return out;
}

std::string decode_byte(unsigned char byte, CodePage page) {
  const char32_t cp = code_point(byte, table_of(page));
  std::string out;
  if (cp != 0 || byte == 0) append_utf8(out, cp);
  return out;
}

std::optional<CodePage> code_page_by_number(long number) {
  switch (number) {
    case 1251:
      return CodePage::kCp1251;
    case 1252:
      return CodePage::kCp1252;
    case 866:
      return CodePage::kCp866;
    case 20866:
      return CodePage::kKoi8r;
    case 28595:
      return CodePage::kIso88595;
    default:
      return std::nullopt;
  }
}

std::optional<CodePage> code_page_by_label(std::string_view label) {
  const std::string l = ascii_lower(label);
  // The labels of the WHATWG Encoding Standard for these pages.
  if (l == "windows-1251" || l == "cp1251" || l == "x-cp1251") return CodePage::kCp1251;
  if (l == "koi8-r" || l == "koi8" || l == "koi" || l == "cskoi8r" || l == "koi8_r")
    return CodePage::kKoi8r;
  if (l == "iso-8859-5" || l == "iso8859-5" || l == "iso_8859-5" || l == "cyrillic" ||
      l == "csisolatincyrillic" || l == "iso-ir-144" || l == "iso8859_5" || l == "iso88595")
    return CodePage::kIso88595;
  if (l == "ibm866" || l == "cp866" || l == "866" || l == "csibm866") return CodePage::kCp866;
  if (l == "windows-1252" || l == "cp1252" || l == "x-cp1252" || l == "iso-8859-1" ||
      l == "latin1" || l == "us-ascii" || l == "ascii")
    return CodePage::kCp1252;
  return std::nullopt;
}

long lower_case_lead(std::string_view utf8) {
  long lead = 0;
  size_t pos = 0;
  while (pos < utf8.size()) {
    const auto cp = next_code_point(utf8, pos);
    if (!cp) continue;
    if ((*cp >= 0x0430 && *cp <= 0x044F) || *cp == 0x0451)
      ++lead;
    else if ((*cp >= 0x0410 && *cp <= 0x042F) || *cp == 0x0401)
      --lead;
  }
  return lead;
}

}  // namespace quillory
