#include "platform/codepage.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/ascii.h"
#include "platform/unicode_tables.h"

namespace tarnwick {
namespace {

// Code page 437 with the eight Hungarian letters of CWI-2 in their places.
// clang-format off
constexpr std::array<char16_t, 256> kCwiGlyphs = {
    // 0x00: control glyphs
    0x2400, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    // 0x20 to 0x7E: ASCII, filled in below; 0x7F: house
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2302,
    // 0x80
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00CD /* Í */, 0x00EC, 0x00C4, 0x00C1 /* Á */,
    0x00C9, 0x00E6, 0x00C6, 0x0151 /* ő */, 0x00F6, 0x00D3 /* Ó */, 0x0171 /* ű */, 0x00DA /* Ú */,
    0x0170 /* Ű */, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    // 0xA0
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x0150 /* Ő */,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    // 0xB0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    // 0xC0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    // 0xD0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    // 0xE0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    // 0xF0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
// clang-format on

bool StaysInFiles(std::uint8_t byte) {
  // Tab, LF, FF and CR keep their control meaning in text, although the glyph table has pictures
  // for them.
  return byte == 0x09 || byte == 0x0A || byte == 0x0C || byte == 0x0D;
}

// Unicode -> CWI-2, sorted by code for binary search.
struct ReverseTable {
  std::array<std::pair<char32_t, std::uint8_t>, 256> entries{};
  ReverseTable() {
    for (int b = 0; b < 256; ++b) {
      entries[static_cast<std::size_t>(b)] = {CwiToUnicode(static_cast<std::uint8_t>(b)),
                                              static_cast<std::uint8_t>(b)};
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& [code, byte] : entries) {
      if (code < latin.size() && latin[code] == 0)
        latin[code] = static_cast<std::uint16_t>(byte + 1);
    }
  }
  // Latin-1 and Latin Extended-A, where nearly every accented letter of mail
  // stands, looked up directly: the byte plus one, 0 where CWI-2 has none.
  std::array<std::uint16_t, 0x180> latin{};
};

const ReverseTable& Reverse() {
  // Built on the first call and shared from then on; C++ makes the initialisation of a local
  // static happen once even with several threads.
  static const ReverseTable table;
  return table;
}

// Base letters of U+00C0 to U+017F; '?' where there is none.
constexpr std::string_view kLatin1Bases =
    "AAAAAAACEEEEIIIIDNOOOOO?OUUUUY??aaaaaaaceeeeiiiidnooooo?ouuuuy?y";
constexpr std::string_view kLatinExtendedABases =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOo"
    "OoOoRrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";

struct LetterPair {
  std::uint8_t cwi;
  std::uint8_t iso;
  char ascii;
};
// Latin-1 has no ő or ű, so 0x93 and 0x96 go out as ô (0xF4) and û (0xFB), and the capitals
// likewise; HeaderCharacterToCwi turns these back on the way in.
constexpr LetterPair kHungarianLetters[] = {
    {0xA0, 0xE1, 'a'}, {0x82, 0xE9, 'e'}, {0xA1, 0xED, 'i'}, {0xA2, 0xF3, 'o'}, {0x94, 0xF6, 'o'},
    {0x93, 0xF4, 'o'}, {0xA3, 0xFA, 'u'}, {0x81, 0xFC, 'u'}, {0x96, 0xFB, 'u'}, {0x8F, 0xC1, 'A'},
    {0x90, 0xC9, 'E'}, {0x8C, 0xCD, 'I'}, {0x95, 0xD3, 'O'}, {0x99, 0xD6, 'O'}, {0xA7, 0xD4, 'O'},
    {0x97, 0xDA, 'U'}, {0x9A, 0xDC, 'U'}, {0x98, 0xDB, 'U'},
};

// A charset name as mail declares it and iconv knows it: letters, digits
// and a few marks. Anything else (a "/" would pass options to iconv) is
// taken as unknown without asking.
bool IsPlainCharsetName(std::string_view name) {
  constexpr std::size_t kLongestName = 40;
  if (name.empty() || name.size() > kLongestName) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':' || c == '+';
  });
}

// iconv_open reports failure with this value and not with null; ConversionFor translates it, so
// that null means "no conversion" in the rest of the class.
const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

}  // namespace

char32_t CwiToUnicode(std::uint8_t byte) {
  // This test has to precede the table lookup, which would return a picture. The printable range
  // is answered next, so the zero entries of the table are not reached; 0x7F does go to the table.
  if (StaysInFiles(byte)) return byte;
  if (byte >= 0x20 && byte < 0x7F) return byte;
  return kCwiGlyphs[byte];
}

// Unlike CwiToUnicode, shows tab, LF, FF and CR as their pictures, since a screen cell needs
// something visible, and a zero byte as a blank.
char32_t CwiScreenGlyph(std::uint8_t byte) {
  if (byte == 0x00) return U' ';
  if (byte >= 0x20 && byte < 0x7F) return byte;
  return kCwiGlyphs[byte];
}

bool UnicodeToCwi(char32_t code, std::uint8_t& byte) {
  if (code < 0x80 && (code >= 0x20 || StaysInFiles(static_cast<std::uint8_t>(code)))) {
    if (code != 0x7F) {
      byte = static_cast<std::uint8_t>(code);
      return true;
    }
  }
  const ReverseTable& table = Reverse();
  if (code < table.latin.size()) {
    if (table.latin[code] == 0) return false;
    byte = static_cast<std::uint8_t>(table.latin[code] - 1);
    return true;
  }
  const auto& entries = table.entries;
  const auto it =
      std::lower_bound(entries.begin(), entries.end(), std::make_pair(code, std::uint8_t{0}));
  if (it == entries.end() || it->first != code) return false;
  byte = it->second;
  return true;
}

// Returns 0 where there is no base letter. For U+010D the index is 13, which gives 'c'.
char UnaccentedLetter(char32_t code) {
  char base = '?';
  if (code >= 0xC0 && code <= 0xFF) base = kLatin1Bases[code - 0xC0];
  if (code >= 0x100 && code <= 0x17F) base = kLatinExtendedABases[code - 0x100];
  return base == '?' ? 0 : base;
}

std::uint8_t HeaderCharacterToCwi(char32_t code) {
  // The header letter table maps these Latin-1 places to the Hungarian
  // letters, as mail from Latin-1 systems writes ő and ű as ô or õ and û;
  // the same character from any charset looks the same.
  switch (code) {
    case U'\u00F4':
    case U'\u00F5':
      return 0x93;  // ő
    case U'\u00FB':
      return 0x96;  // ű
    case U'\u00D4':
    case U'\u00D5':
      return 0xA7;  // Ő
    case U'\u00DB':
      return 0x98;  // Ű
    // The table would give this 0xFF, the code page's own no-break space; headers get a plain
    // blank.
    case U'\u00A0':
      return ' ';
    default:
      break;
  }
  std::uint8_t byte = 0;
  // An exact match comes first, then the bare letter, then a question mark: é becomes 0x82, č
  // becomes 'c' and the euro sign '?'.
  if (UnicodeToCwi(code, byte)) return byte;
  const char base = UnaccentedLetter(code);
  return static_cast<std::uint8_t>(base != 0 ? base : '?');
}

char32_t FoldedCase(char32_t code) {
  if (code < 0x80) return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
  const CaseFoldRun* end = kCaseFoldRuns + kCaseFoldRunsCount;
  // The last run that begins at or before the character.
  const CaseFoldRun* run = std::upper_bound(
      kCaseFoldRuns, end, code, [](char32_t c, const CaseFoldRun& r) { return c < r.first; });
  if (run == kCaseFoldRuns) return code;
  --run;
  if (code > run->last || (code - run->first) % static_cast<char32_t>(run->stride) != 0) {
    return code;
  }
  return static_cast<char32_t>(static_cast<int>(code) + run->delta);
}

// Expects a valid code point and does not check it. U+0151 takes the two-byte branch: 0xC0 | 5 and
// 0x80 | 0x11 give C5 91.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Reads one character and moves pos past it. On failure pos and code keep their values, so the
// caller must step on itself or it would loop on the same byte.
bool ReadUtf8(std::string_view text, std::size_t& pos, char32_t& code) {
  if (pos >= text.size()) return false;
  const auto lead = static_cast<std::uint8_t>(text[pos]);
  int length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    code = lead;
    ++pos;
    return true;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    // A continuation byte cannot lead; 0xC0 and 0xC1 could only begin overlong forms, and 0xF5 and
    // above would lie beyond U+10FFFF.
    return false;
  }
  if (pos + static_cast<std::size_t>(length) > text.size()) return false;
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[pos + static_cast<std::size_t>(i)]);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are malformed.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // Indexed by the length in bytes: E0 9F BF decodes to 0x7FF, below the 0x800 that three bytes
  // must reach, and is refused.
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return false;
  }
  code = value;
  pos += static_cast<std::size_t>(length);
  return true;
}

bool IsValidUtf8(std::string_view text) {
  std::size_t pos = 0;
  char32_t code = 0;
  while (pos < text.size()) {
    if (!ReadUtf8(text, pos, code)) return false;
  }
  return true;
}

// Counts the bytes at the end that begin a character without finishing it, 0 to 3. For a text
// ending in E2 82 the lead is found at back 2 and wants 3 bytes, so the result is 2; with AC added
// it is 0.
std::size_t IncompleteUtf8Tail(std::string_view text) {
  const std::size_t size = text.size();
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<std::uint8_t>(text[size - back]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t length = 0;
    if (byte >= 0xC2 && byte <= 0xDF) length = 2;
    if (byte >= 0xE0 && byte <= 0xEF) length = 3;
    if (byte >= 0xF0 && byte <= 0xF4) length = 4;
    return length > back ? back : 0;
  }
  return 0;
}

namespace {

// The UTF-8 form of every CWI-2 byte, at most three bytes, and whether it
// is the byte itself: a text is copied a run of such bytes at a time.
struct CwiUtf8Table {
  CwiUtf8Table() {
    for (int b = 0; b < 256; ++b) {
      std::string form;
      AppendUtf8(form, CwiToUnicode(static_cast<std::uint8_t>(b)));
      size[b] = static_cast<std::uint8_t>(form.size());
      for (std::size_t i = 0; i < form.size(); ++i) bytes[b][i] = form[i];
      same[b] = form.size() == 1 && form[0] == static_cast<char>(b);
    }
  }
  char bytes[256][4] = {};
  std::uint8_t size[256] = {};
  bool same[256] = {};
};

const CwiUtf8Table& CwiUtf8() {
  static const CwiUtf8Table table;
  return table;
}

}  // namespace

std::string CwiToUtf8(std::string_view cwi) {
  std::string out;
  out.reserve(cwi.size() + cwi.size() / 8);
  const CwiUtf8Table& table = CwiUtf8();
  std::size_t i = 0;
  while (i < cwi.size()) {
    std::size_t run = i;
    while (run < cwi.size() && table.same[static_cast<std::uint8_t>(cwi[run])]) ++run;
    out.append(cwi.data() + i, run - i);
    if (run == cwi.size()) break;
    const auto b = static_cast<std::uint8_t>(cwi[run]);
    out.append(table.bytes[b], table.size[b]);
    i = run + 1;
  }
  return out;
}

std::string Utf8ToCwi(std::string_view utf8, char replacement) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t code = 0;
    std::uint8_t byte = 0;
    if (!ReadUtf8(utf8, pos, code)) {
      // Steps a single byte, so a damaged sequence can give several replacements: a trailing E2 82
      // gives two. A valid character that the code page lacks gives one.
      ++pos;
      out.push_back(replacement);
    } else if (UnicodeToCwi(code, byte)) {
      out.push_back(static_cast<char>(byte));
    } else {
      out.push_back(replacement);
    }
  }
  return out;
}

std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes) {
  if (utf8.size() <= maxBytes) return utf8;
  std::string_view cut = utf8.substr(0, maxBytes);
  cut.remove_suffix(IncompleteUtf8Tail(cut));
  return cut;
}

std::string TextLineToUtf8(std::string_view line) {
  return IsValidUtf8(line) ? std::string(line) : CwiToUtf8(line);
}

std::string Utf8ToCwiLetters(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t code = 0;
    if (ReadUtf8(utf8, pos, code)) {
      out.push_back(static_cast<char>(HeaderCharacterToCwi(code)));
    } else {
      out.push_back(utf8[pos++]);
    }
  }
  return out;
}

namespace {

// The CWI-2 byte of every character of one or two UTF-8 bytes (up to
// U+07FF), where nearly every letter of a header lies: one look-up instead
// of the search through the code page. ASCII stays as it is.
constexpr char32_t kFirstThreeByteCode = 0x800;
using TwoByteTable = std::array<std::uint8_t, kFirstThreeByteCode>;

const TwoByteTable& ShortCharactersAsCwi() {
  static const TwoByteTable table = [] {
    TwoByteTable built{};
    for (char32_t code = 0; code < 0x80; ++code) built[code] = static_cast<std::uint8_t>(code);
    for (char32_t code = 0x80; code < kFirstThreeByteCode; ++code) {
      built[code] = HeaderCharacterToCwi(code);
    }
    return built;
  }();
  return table;
}

constexpr std::uint64_t kEightBitsOfEight = 0x8080808080808080ull;

}  // namespace

// ASCII and two-byte letters, nearly all a header holds, are taken by one
// look-up in one table.
char* Utf8AsCwi(std::string_view utf8, char* to) {
  const TwoByteTable& shortCharacters = ShortCharactersAsCwi();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
  const std::size_t size = utf8.size();
  std::size_t pos = 0;
  while (pos < size) {
    // Decoded words are mostly ASCII between their accented letters: eight
    // ASCII bytes at a time are copied as they are. The output is never
    // ahead of the input, so there is space for them.
    if (pos + 8 <= size) {
      std::uint64_t eight;
      std::memcpy(&eight, bytes + pos, 8);
      if ((eight & kEightBitsOfEight) == 0) {
        std::memcpy(to, &eight, 8);
        to += 8;
        pos += 8;
        continue;
      }
    }
    const std::uint8_t first = bytes[pos];
    const std::uint8_t next = pos + 1 < size ? bytes[pos + 1] : 0;
    // C2 to DF and one continuation byte is always a well-formed character.
    const bool ascii = first < 0x80;
    const bool twoBytes = first >= 0xC2 && first <= 0xDF && (next & 0xC0) == 0x80;
    if (ascii || twoBytes) {
      const unsigned code = ascii ? first : ((first & 0x1Fu) << 6) | (next & 0x3Fu);
      *to++ = static_cast<char>(shortCharacters[code]);
      pos += ascii ? 1 : 2;
      continue;
    }
    // ReadUtf8 is given a copy, so that pos itself can stay in a register.
    char32_t code = 0;
    std::size_t at = pos;
    if (!ReadUtf8(utf8, at, code)) {
      *to++ = '?';
      ++pos;
    } else {
      *to++ = static_cast<char>(HeaderCharacterToCwi(code));
      pos = at;
    }
  }
  return to;
}

void AppendUtf8AsCwi(std::string& out, std::string_view utf8) {
  const std::size_t start = out.size();
  out.resize(start + utf8.size());
  char* const end = Utf8AsCwi(utf8, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

std::string Utf8TextToCwi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  AppendUtf8AsCwi(out, utf8);
  return out;
}

// --- Other charsets -------------------------------------------------------------

CharsetConverter::~CharsetConverter() {
  CloseAll();
}

CharsetConverter::CharsetConverter(CharsetConverter&& other) noexcept
    : opened_(std::move(other.opened_)) {
  // The source must end up empty, or its destructor would close descriptors that now belong to
  // this object.
  other.opened_.clear();
}

CharsetConverter& CharsetConverter::operator=(CharsetConverter&& other) noexcept {
  // Without this test a self-assignment would close the object's own descriptors.
  if (this != &other) {
    CloseAll();
    opened_ = std::move(other.opened_);
    other.opened_.clear();
  }
  return *this;
}

void CharsetConverter::CloseAll() {
  for (const Opened& opened : opened_) {
    if (opened.conversion != nullptr) iconv_close(static_cast<iconv_t>(opened.conversion));
  }
  opened_.clear();
}

void* CharsetConverter::ConversionFor(std::string_view charset) {
  for (const Opened& opened : opened_) {
    if (ascii::EqualsCaseBlind(opened.charset, charset)) return opened.conversion;
  }
  Opened opened{std::string(charset), nullptr};
  if (IsPlainCharsetName(charset)) {
    const iconv_t conversion = iconv_open("UTF-8", opened.charset.c_str());
    if (conversion != kNoConversion) opened.conversion = conversion;
  }
  opened_.push_back(opened);
  return opened.conversion;
}

bool CharsetConverter::AppendAsUtf8(std::string_view charset, std::string_view bytes,
                                    std::string& out, std::size_t* waiting) {
  void* const conversion = ConversionFor(charset);
  if (conversion == nullptr) return false;
  if (waiting != nullptr) *waiting = 0;
  const auto cd = static_cast<iconv_t>(conversion);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial shift state
  char* in = const_cast<char*>(bytes.data());     // iconv does not write the input
  std::size_t inLeft = bytes.size();
  char buffer[512];
  while (inLeft > 0) {
    char* at = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &inLeft, &at, &outLeft);
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    if (done == static_cast<std::size_t>(-1) && errno == EINVAL && waiting != nullptr) {
      *waiting = inLeft;  // a character that the next piece completes
      break;
    }
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG && inLeft > 0) {
      // A byte that is not valid in the charset, or an incomplete character
      // at the end of the text.
      out.push_back('?');
      ++in;
      --inLeft;
    }
  }
  // Ends a shift sequence that the text left open.
  char* at = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &at, &outLeft);
  out.append(buffer, static_cast<std::size_t>(at - buffer));
  return true;
}

std::string Utf8ToCharset(std::string_view charset, std::string_view utf8, bool& lossless) {
  lossless = false;
  if (!IsPlainCharsetName(charset)) return {};
  const std::string name(charset);
  const iconv_t cd = iconv_open(name.c_str(), "UTF-8");
  if (cd == kNoConversion) return {};
  lossless = true;
  std::string out;
  out.reserve(utf8.size());
  char* in = const_cast<char*>(utf8.data());  // iconv does not write the input
  std::size_t inLeft = utf8.size();
  char buffer[512];
  while (inLeft > 0) {
    char* at = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t done = iconv(cd, &in, &inLeft, &at, &outLeft);
    out.append(buffer, static_cast<std::size_t>(at - buffer));
    if (done == static_cast<std::size_t>(-1) && errno != E2BIG && inLeft > 0) {
      // A character the charset lacks (or a malformed byte): its letter
      // without the accent stands in for it.
      lossless = false;
      const std::string_view rest(in, inLeft);
      std::size_t pos = 0;
      char32_t code = 0;
      const char base = ReadUtf8(rest, pos, code) ? UnaccentedLetter(code) : 0;
      if (pos == 0) pos = 1;
      out.push_back(base != 0 ? base : '?');
      in += pos;
      inLeft -= pos;
    }
  }
  char* at = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &at, &outLeft);
  out.append(buffer, static_cast<std::size_t>(at - buffer));
  iconv_close(cd);
  return out;
}

// --- Letter tables ------------------------------------------------------------

void BuildWinToCwiTable(ByteTable& table) {
  // Starts as the identity, so bytes without an entry below pass through unchanged.
  for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  static constexpr std::pair<std::uint8_t, std::uint8_t> kLetters[] = {
      {0xE1, 0xA0}, {0xE9, 0x82}, {0xED, 0xA1}, {0xF3, 0xA2}, {0xF6, 0x94}, {0xF4, 0x93},
      {0xF5, 0x93}, {0xFA, 0xA3}, {0xFC, 0x81}, {0xFB, 0x96}, {0xC1, 0x8F}, {0xC9, 0x90},
      {0xCD, 0x8C}, {0xD3, 0x95}, {0xD6, 0x99}, {0xD4, 0xA7}, {0xD5, 0xA7}, {0xDA, 0x97},
      {0xDC, 0x9A}, {0xDB, 0x98}, {0xA0, 0x20},
  };
  // Several inputs may share an output: ô (0xF4) and õ (0xF5) both become 0x93, the ő of CWI-2.
  for (const auto& [in, out] : kLetters) table[in] = out;
}

const ByteTable& WinToCwi() {
  static const ByteTable table = [] {
    ByteTable built{};
    BuildWinToCwiTable(built);
    return built;
  }();
  return table;
}

// Works in place, one byte for one, so the length stays the same; bytes not in the letter table
// are left alone.
void ToIsoLatin1(std::string& line) {
  for (char& c : line) {
    for (const auto& letter : kHungarianLetters) {
      if (static_cast<std::uint8_t>(c) == letter.cwi) {
        c = static_cast<char>(letter.iso);
        break;
      }
    }
  }
}

// Not reversible: ó, ö and ő all become 'o'.
void ToAscii7(std::string& line) {
  for (char& c : line) {
    for (const auto& letter : kHungarianLetters) {
      if (static_cast<std::uint8_t>(c) == letter.cwi) {
        c = letter.ascii;
        break;
      }
    }
  }
}

}  // namespace tarnwick
