#include "store/header_fields.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/text.h"

namespace tarnwick {
namespace {

constexpr char kBlank = ' ';
// Characters of the list's name column, which a long sender's name keeps.
constexpr std::size_t kNameColumnWidth = 25;

constexpr char UpperLetter(char c) {
  return ascii::UpperAscii(c);
}

constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsBlankOrTab(char c) {
  return c == kBlank || c == '\t';
}

bool IsOnlyBlanks(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsBlankOrTab);
}

// Position of the first occurrence of c, or npos. The texts asked are a
// few words long, shorter than it takes to set up a memchr.
std::size_t Find(std::string_view text, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < text.size(); ++i) {
    if (text[i] == c) return i;
  }
  return std::string_view::npos;
}

// The first place at or after from where the two characters stand one
// after the other, or npos: the "=?" and "?=" of encoded words, sixteen
// places at a time.
std::size_t FindPair(std::string_view text, std::size_t from, char first, char second) {
  std::size_t i = from;
#if defined(__SSE2__)
  constexpr std::size_t kChunk = 16;
  const __m128i firsts = _mm_set1_epi8(first);
  const __m128i seconds = _mm_set1_epi8(second);
  // The pair at the chunk's last place ends in the byte after it.
  for (; i + kChunk + 1 <= text.size(); i += kChunk) {
    const auto* at = reinterpret_cast<const __m128i*>(text.data() + i);
    const auto* next = reinterpret_cast<const __m128i*>(text.data() + i + 1);
    const __m128i pairs = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(at), firsts),
                                        _mm_cmpeq_epi8(_mm_loadu_si128(next), seconds));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(pairs));
    if (found != 0) return i + static_cast<std::size_t>(__builtin_ctz(found));
  }
#endif
  for (; i + 1 < text.size(); ++i) {
    if (text[i] == first && text[i + 1] == second) return i;
  }
  return std::string_view::npos;
}

// How the bytes of a stretch of decoded text become CWI-2.
enum class Coding {
  kLatin2,  // ISO-8859-2 and 8-bit text that declares nothing
  kWindows1250,
  kUtf8,
  kOther,  // a charset read through iconv
};

// The name without "-", "_" and blanks, upper-cased: "iso_8859-2" and
// "ISO-8859-2" are the same charset. Every encoded word asks, so the key is
// made on the stack; a longer name than any charset has is cut, which
// names no charset of the table either.
class CharsetKey {
 public:
  explicit CharsetKey(std::string_view charset) {
    for (const char c : charset) {
      if (c == '-' || c == '_' || c == kBlank) continue;
      if (length_ == sizeof letters_) {
        cut_ = true;
        break;
      }
      letters_[length_++] = UpperLetter(c);
    }
  }
  std::string_view view() const { return {letters_, length_}; }
  bool operator==(const CharsetKey& other) const {
    return !cut_ && !other.cut_ && view() == other.view();
  }

 private:
  char letters_[64] = {};
  std::size_t length_ = 0;
  bool cut_ = false;
};

bool IsOneOf(const CharsetKey& key, std::span<const std::string_view> names) {
  return std::find(names.begin(), names.end(), key.view()) != names.end();
}

// The two charsets of Hungarian mail, read through a table each.
bool IsLatin2Charset(const CharsetKey& key) {
  static constexpr std::string_view kNames[] = {"ISO88592", "ISO885921987", "LATIN2",
                                                "L2",       "CSISOLATIN2",  "ISOIR101"};
  return IsOneOf(key, kNames);
}
bool IsWindows1250Charset(const CharsetKey& key) {
  static constexpr std::string_view kNames[] = {"CP1250", "WINDOWS1250", "XCP1250"};
  return IsOneOf(key, kNames);
}
// A declared ASCII says nothing of the 8-bit bytes a header holds anyway.
bool IsAsciiCharset(const CharsetKey& key) {
  static constexpr std::string_view kNames[] = {"USASCII", "ASCII", "ANSIX3.41968", "US"};
  return IsOneOf(key, kNames);
}

// True for "UTF-8" in any letter case, as nearly every encoded word names it.
bool IsPlainUtf8Name(std::string_view charset) {
  return charset.size() == 5 && UpperLetter(charset[0]) == 'U' && UpperLetter(charset[1]) == 'T' &&
         UpperLetter(charset[2]) == 'F' && charset[3] == '-' && charset[4] == '8';
}

Coding CodingOf(std::string_view charset) {
  if (IsPlainUtf8Name(charset)) return Coding::kUtf8;
  const CharsetKey key(charset);
  if (key.view() == "UTF8") return Coding::kUtf8;
  if (IsLatin2Charset(key)) return Coding::kLatin2;
  if (IsWindows1250Charset(key)) return Coding::kWindows1250;
  return Coding::kOther;
}

constexpr std::uint64_t kEightBitsOfEight = 0x8080808080808080ull;

// The CWI-2 byte that shows each byte of a charset of one byte a
// character: the byte read to Unicode through iconv, like every other
// charset, and then shown as a header's character is (HeaderCharacterToCwi),
// so that ő stays ő and š becomes s. Bytes 0x80 to 0x9F, control codes in
// the ISO charsets, are read in the c1Charset: mail labelled ISO-8859-2 that
// has them was written as Windows-1250.
ByteTable BuildHeaderByteTable(std::string_view charset, std::string_view c1Charset) {
  ByteTable table{};
  CharsetConverter charsets;
  std::string utf8;
  for (int byte = 0; byte < 256; ++byte) {
    const char c = static_cast<char>(byte);
    if (byte < 0x80) {
      table[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(byte);
      continue;
    }
    utf8.clear();
    const std::string_view from = byte < 0xA0 ? c1Charset : charset;
    std::size_t pos = 0;
    char32_t code = 0;
    const bool read = charsets.AppendAsUtf8(from, std::string_view(&c, 1), utf8) &&
                      ReadUtf8(utf8, pos, code) && pos == utf8.size();
    table[static_cast<std::size_t>(byte)] = read ? HeaderCharacterToCwi(code) : '?';
  }
  return table;
}

const ByteTable& Latin2Table() {
  static const ByteTable table = BuildHeaderByteTable("ISO-8859-2", "WINDOWS-1250");
  return table;
}

const ByteTable& Windows1250Table() {
  static const ByteTable table = BuildHeaderByteTable("WINDOWS-1250", "WINDOWS-1250");
  return table;
}

void AppendThroughTable(std::string& out, std::string_view text, const ByteTable& table) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* to = out.data() + start;
  for (const char c : text) *to++ = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
}

// Text of a charset iconv does not know keeps its ASCII; its other bytes
// cannot be read.
void AppendUnknownCharset(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* to = out.data() + start;
  for (const char c : text) *to++ = static_cast<std::uint8_t>(c) < 0x80 ? c : '?';
}

constexpr std::array<std::uint8_t, 256> MakeBase64Values() {
  std::array<std::uint8_t, 256> values{};
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
    values[static_cast<std::uint8_t>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kBase64Values = MakeBase64Values();

// The bytes DecodeBase64Text makes of a text at most, before its cut.
std::size_t Base64Room(std::size_t size) {
  return size == 0 ? 0 : 3 * ((size - 1) / 4 + 1);
}

// DecodeBase64Text written at to, which has Base64Room(text.size()) bytes:
// gives the end. Groups of four characters, the text read as if "=="
// followed it, and the output cut where the first "=" stands.
char* Base64Decoded(std::string_view text, char* to) {
  if (text.empty()) return to;
  char* const start = to;
  const std::size_t groups = (text.size() - 1) / 4;
  const auto put = [&to](std::uint32_t v) {
    *to++ = static_cast<char>((v >> 16) & 255);
    *to++ = static_cast<char>((v >> 8) & 255);
    *to++ = static_cast<char>(v & 255);
  };
  // Every group but the last is whole.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  for (std::size_t g = 0; g < groups; ++g, bytes += 4) {
    put((std::uint32_t{kBase64Values[bytes[0]]} << 18) |
        (std::uint32_t{kBase64Values[bytes[1]]} << 12) |
        (std::uint32_t{kBase64Values[bytes[2]]} << 6) | kBase64Values[bytes[3]]);
  }
  std::uint32_t v = 0;
  for (std::size_t at = groups * 4; at < groups * 4 + 4; ++at) {
    v = v * 64 + (at < text.size() ? kBase64Values[static_cast<std::uint8_t>(text[at])] : 0);
  }
  put(v);
  const std::size_t firstPad = std::min(text.size(), Find(text, '='));
  return start + std::min(static_cast<std::size_t>(to - start), firstPad * 3 / 4);
}

void AppendBase64Decoded(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + Base64Room(text.size()));
  char* const end = Base64Decoded(text, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// The value of each hexadecimal digit, kNotHex for every other byte.
constexpr std::uint8_t kNotHex = 0xFF;
constexpr std::array<std::uint8_t, 256> MakeHexValues() {
  std::array<std::uint8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    const int value = HexDigitValue(static_cast<char>(c));
    values[static_cast<std::size_t>(c)] = value < 0 ? kNotHex : static_cast<std::uint8_t>(value);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kHexValues = MakeHexValues();

// "_" is a blank and "=" with two hexadecimal digits the byte they give; a
// line end, decoded or not, is a blank. Written at to, which has room for
// text: gives the end.
char* QDecoded(std::string_view text, char* to) {
  const auto hexAt = [&](std::size_t at) {
    return kHexValues[static_cast<std::uint8_t>(text[at])];
  };
  const auto blankForLineEnd = [](char c) { return c == '\r' || c == '\n' ? kBlank : c; };
  // Escapes and letters alternate in accented text: each byte is decoded
  // both ways and the right one kept.
  std::size_t i = 0;
  while (i + 2 < text.size()) {
    const char c = text[i];
    const unsigned high = hexAt(i + 1);
    const unsigned low = hexAt(i + 2);
    const bool escape = c == '=' && (high | low) < 16;
    const char plain = c == '_' ? kBlank : c;
    *to++ = blankForLineEnd(escape ? static_cast<char>(high * 16 + low) : plain);
    i += escape ? 3 : 1;
  }
  for (; i < text.size(); ++i) *to++ = blankForLineEnd(text[i] == '_' ? kBlank : text[i]);
  return to;
}

void AppendQDecoded(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* const end = QDecoded(text, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

void AppendWordDecoded(std::string& out, std::string_view word, char letter) {
  if (letter == 'B' || letter == 'b') {
    AppendBase64Decoded(out, word);
  } else {
    AppendQDecoded(out, word);
  }
}

void AppendDecoded(std::string& out, std::string_view bytes, Coding coding,
                   std::string_view charset, CharsetConverter& charsets, std::string& utf8) {
  switch (coding) {
    case Coding::kUtf8:
      AppendUtf8AsCwi(out, bytes);
      return;
    case Coding::kLatin2:
      AppendThroughTable(out, bytes, Latin2Table());
      return;
    case Coding::kWindows1250:
      AppendThroughTable(out, bytes, Windows1250Table());
      return;
    case Coding::kOther:
      utf8.clear();
      if (charsets.AppendAsUtf8(charset, bytes, utf8)) {
        AppendUtf8AsCwi(out, utf8);
      } else {
        AppendUnknownCharset(out, bytes);
      }
      return;
  }
}

// Gathers decoded header text into CWI-2, one stretch of one charset at a
// time: neighbouring stretches of one charset are joined before they are
// converted, so that a character split over two adjacent encoded words is
// still read as one. The leading blanks of the whole text go before
// anything is mapped, as the table turns a no-break space into a blank that
// must then stay. The stretches are gathered in the room kept from text to
// text.
class DecodedText {
 public:
  DecodedText(std::string& out, CharsetConverter& charsets, HeaderDecodeRoom& room)
      : out_(out), charsets_(charsets), room_(room) {}

  void Add(std::string_view bytes, Coding coding, std::string_view charset = {}) {
    if (bytes.empty()) return;
    if (gathering_ && SameCoding(coding, charset)) {
      room_.stretch.append(bytes);
      return;
    }
    Flush();
    room_.stretch.assign(bytes);
    Begin(coding, charset);
  }

  // An encoded word, decoded straight onto the stretch when it goes on with
  // it; a word that decodes to nothing changes nothing, as Add of nothing.
  void AddWord(std::string_view word, char letter, Coding coding, std::string_view charset) {
    if (gathering_ && SameCoding(coding, charset)) {
      AppendWordDecoded(room_.stretch, word, letter);
      return;
    }
    room_.word.clear();
    AppendWordDecoded(room_.word, word, letter);
    if (room_.word.empty()) return;
    Flush();
    std::swap(room_.stretch, room_.word);
    Begin(coding, charset);
  }

  void Flush() {
    if (!gathering_) return;
    gathering_ = false;
    std::string_view bytes = room_.stretch;
    if (atStart_) {
      bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of(kBlank)));
      if (bytes.empty()) return;
      atStart_ = false;
    }
    AppendDecoded(out_, bytes, coding_, charset_, charsets_, room_.utf8);
  }

 private:
  void Begin(Coding coding, std::string_view charset) {
    coding_ = coding;
    charset_ = charset;
    gathering_ = true;
  }

  bool SameCoding(Coding coding, std::string_view charset) const {
    if (coding_ != coding) return false;
    return coding != Coding::kOther || CharsetKey(charset_) == CharsetKey(charset);
  }

  std::string& out_;
  CharsetConverter& charsets_;
  HeaderDecodeRoom& room_;
  Coding coding_ = Coding::kLatin2;
  std::string_view charset_;  // for Coding::kOther
  bool gathering_ = false;
  bool atStart_ = true;  // nothing but blanks converted so far
};

// DecodeHeaderTextIn of a text of ASCII alone whose encoded words are all
// UTF-8, as nearly every header of today's mail is: the same steps as
// DecodedText takes, but the plain text, which the letter table leaves as
// it is, goes straight to the output, and only the decoded words are
// gathered, to be read as UTF-8 once their run ends. The output is never
// longer than the text, nor are the decoded words, so both are written
// through pointers into room made once.
class AsciiText {
 public:
  explicit AsciiText(std::string_view text) : text_(text) {}

  // Writes the text at out, which has room for as many characters as the
  // text has, and sets its length. False when a word names another
  // charset; the text is then to be decoded afresh.
  bool DecodeInto(char* out, std::string& words, std::size_t& length) {
    // A word's last group of base64 may give two bytes more than it holds.
    if (words.size() < text_.size() + 2) words.resize(text_.size() + 2);
    words_ = wordsEnd_ = words.data();
    to_ = out;
    if (!Decode()) return false;
    length = static_cast<std::size_t>(to_ - out);
    return true;
  }

 private:
  bool Decode() {
    const std::string_view text = text_;
    std::size_t plainStart = 0;  // the text since the last encoded word begins here
    bool afterWord = false;
    char letter = 'Q';
    while (plainStart < text.size()) {
      const std::size_t open = FindPair(text, plainStart, '=', '?');
      if (open == std::string_view::npos) break;
      const std::string_view plain = text.substr(plainStart, open - plainStart);
      // Blanks between two adjacent encoded words are not text (RFC 2047 6.2).
      if (!(afterWord && IsOnlyBlanks(plain))) AddPlain(plain);
      // No charset end: everything from the "=?" on is dropped.
      const std::size_t charsetEnd = Find(text, '?', open + 2);
      if (charsetEnd == std::string_view::npos) {
        plainStart = text.size();
        break;
      }
      std::string_view charset = text.substr(open + 2, charsetEnd - open - 2);
      charset = charset.substr(0, Find(charset, '*'));
      if (!IsPlainUtf8Name(charset)) return false;
      if (charsetEnd + 1 < text.size()) letter = text[charsetEnd + 1];
      const std::size_t wordStart = std::min(charsetEnd + 3, text.size());
      const std::size_t close = FindPair(text, wordStart, '?', '=');
      const std::size_t wordEnd = close == std::string_view::npos ? text.size() : close;
      AddWord(text.substr(wordStart, wordEnd - wordStart), letter);
      afterWord = true;
      plainStart = close == std::string_view::npos ? text.size() : close + 2;
    }
    AddPlain(text.substr(std::min(plainStart, text.size())));
    FlushWords();
    return true;
  }

  void AddPlain(std::string_view plain) {
    if (plain.empty()) return;
    FlushWords();
    if (atStart_ && !DropLeadingBlanks(plain)) return;
    std::memcpy(to_, plain.data(), plain.size());
    to_ += plain.size();
  }

  // A word that decodes to nothing leaves the run as it was.
  void AddWord(std::string_view word, char letter) {
    wordsEnd_ =
        letter == 'B' || letter == 'b' ? Base64Decoded(word, wordsEnd_) : QDecoded(word, wordsEnd_);
  }

  void FlushWords() {
    std::string_view bytes(words_, static_cast<std::size_t>(wordsEnd_ - words_));
    wordsEnd_ = words_;
    if (bytes.empty()) return;
    if (atStart_ && !DropLeadingBlanks(bytes)) return;
    to_ = Utf8AsCwi(bytes, to_);
  }

  // The leading blanks of the whole text go; false while nothing else came.
  bool DropLeadingBlanks(std::string_view& bytes) {
    bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of(kBlank)));
    if (bytes.empty()) return false;
    atStart_ = false;
    return true;
  }

  std::string_view text_;
  char* to_ = nullptr;        // where the next output character goes
  char* words_ = nullptr;     // the decoded bytes of the run of words
  char* wordsEnd_ = nullptr;  // and their end
  bool atStart_ = true;       // nothing but blanks given so far
};

// The byte-at-a-time cleaning of CleanInto, from src on to dst at n: gives
// the new n. afterBlank: at the start, or after a kept blank. There is no
// branch on the text: each byte is written and kept or not by the length.
// A tab is a blank, as the list shows it.
std::size_t CleanBytes(char* dst, std::size_t n, std::string_view src, bool& afterBlank) {
  for (const char c : src) {
    const bool blank = c == kBlank || c == '\t';
    const bool keep = !(blank && afterBlank);
    dst[n] = blank ? kBlank : c;
    n += keep ? 1 : 0;
    afterBlank = keep ? blank : afterBlank;
  }
  return n;
}

#if defined(__SSE2__)
constexpr std::size_t kCleanChunk = 16;

// The blanks and the tabs among sixteen bytes, one bit for each.
struct ChunkBytes {
  unsigned blanks = 0;
  unsigned tabs = 0;
};

ChunkBytes LookAtChunk(const char* src) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
  ChunkBytes seen;
  seen.blanks =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(kBlank))));
  seen.tabs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'))));
  return seen;
}

// Cleaning leaves the bytes of the chunk from bit `first` on as they are:
// no tab, and no blank after a blank.
bool CleanLeavesAsIs(const ChunkBytes& seen, unsigned first, bool afterBlank) {
  const unsigned blankBefore = (seen.blanks << 1) | ((afterBlank ? 1u : 0u) << first);
  const unsigned kept = (0xFFFFu << first) & 0xFFFFu;
  return ((seen.tabs | (seen.blanks & blankBefore)) & kept) == 0;
}

// CleanBytes sixteen bytes at a time where cleaning leaves them as they
// are, as it does most of a header value. The last piece is looked at as
// the end of the last sixteen bytes.
std::size_t CleanRuns(char* dst, std::string_view src, bool& afterBlank) {
  if (src.size() < kCleanChunk) return CleanBytes(dst, 0, src, afterBlank);
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + kCleanChunk <= src.size(); i += kCleanChunk) {
    const ChunkBytes seen = LookAtChunk(src.data() + i);
    if (CleanLeavesAsIs(seen, 0, afterBlank)) {
      std::memcpy(dst + n, src.data() + i, kCleanChunk);
      n += kCleanChunk;
      afterBlank = (seen.blanks >> (kCleanChunk - 1)) != 0;
    } else {
      n = CleanBytes(dst, n, src.substr(i, kCleanChunk), afterBlank);
    }
  }
  const std::size_t rest = src.size() - i;
  if (rest == 0) return n;
  const ChunkBytes seen = LookAtChunk(src.data() + src.size() - kCleanChunk);
  if (!CleanLeavesAsIs(seen, static_cast<unsigned>(kCleanChunk - rest), afterBlank)) {
    return CleanBytes(dst, n, src.substr(i), afterBlank);
  }
  std::memcpy(dst + n, src.data() + i, rest);
  afterBlank = src.back() == kBlank;
  return n + rest;
}
#else
std::size_t CleanRuns(char* dst, std::string_view src, bool& afterBlank) {
  return CleanBytes(dst, 0, src, afterBlank);
}
#endif

// CleanText into dst, which has room for src: gives the length. Every
// header value of every message is cleaned. Leading blanks and tabs go, a
// tab becomes a blank and a run of blanks shrinks to one. Quotes,
// apostrophes and parentheses are text ("l'annuaire", "(et en plus)");
// only the display name of an address loses the ones around it.
std::size_t CleanInto(char* dst, std::string_view src) {
  src.remove_prefix(std::min(src.size(), src.find_first_not_of(" \t")));
  bool afterBlank = true;
  return CleanRuns(dst, src, afterBlank);
}

// The address split of a From or To text: the mail address, and what is left
// of the text as the name part.
struct AddressParts {
  std::string address;
  std::string rest;
};

AddressParts SplitAddress(std::string_view text) {
  AddressParts parts;
  const std::size_t lt = Find(text, '<');
  const std::size_t gt = Find(text, '>');
  if (lt != std::string_view::npos && gt != std::string_view::npos && lt < gt) {
    parts.address = std::string(text.substr(lt + 1, gt - lt - 1));
    parts.rest = std::string(text.substr(0, lt)) + std::string(text.substr(gt + 1));
  } else if (const std::size_t sp = Find(text, kBlank);
             Find(text, '@') != std::string_view::npos && sp != std::string_view::npos) {
    // «user@host (Full Name)»
    parts.address = std::string(text.substr(0, sp));
    parts.rest = std::string(text.substr(sp + 1));
  } else {
    parts.address = std::string(text);
    parts.rest = std::string(text);
  }
  if (parts.address.empty()) parts.address = parts.rest;
  return parts;
}

// The text without blanks at either end.
std::string Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(kBlank) - first + 1));
}

// The first mailbox of a list of them («A <a@x>, B <b@x>»): the text up to
// the first comma outside quotes, angle brackets and parentheses that
// follows an address. A comma with no address before it belongs to the
// name, as in an unquoted «Nagy, Péter <nagy@x>».
std::string_view FirstMailbox(std::string_view text) {
  bool quoted = false;
  bool sawAddress = false;
  int angles = 0;
  int comments = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
      continue;
    }
    if (c == '"') quoted = true;
    if (c == '(') ++comments;
    if (c == ')' && comments > 0) --comments;
    if (comments > 0) continue;
    if (c == '<') ++angles;
    if (c == '>' && angles > 0) {
      --angles;
      sawAddress = true;
    }
    if (c == '@') sawAddress = true;
    if (c == ',' && angles == 0 && sawAddress) return text.substr(0, i);
  }
  return text;
}

// The display name from what the address split left: the quotes that
// enclose a name («"Nagy, Péter" <…>», an RFC 5322 quoted-string) and the
// parentheses of a comment name («addr (Full Name)») go; quotes and
// parentheses inside a name stay.
std::string NameOfRest(std::string_view rest) {
  std::string name = Trimmed(rest);
  if (name.size() >= 2 && name.front() == '(' && name.back() == ')') {
    return Trimmed(std::string_view(name).substr(1, name.size() - 2));
  }
  if (name.empty() || name.front() != '"') return name;
  // A name cut before its closing quote still loses its opening one.
  const std::size_t end = name.size() >= 2 && name.back() == '"' ? name.size() - 1 : name.size();
  std::string unquoted;
  for (std::size_t i = 1; i < end; ++i) {
    if (name[i] == '\\' && i + 1 < end) ++i;
    unquoted.push_back(name[i]);
  }
  return Trimmed(unquoted);
}

// A name as it stands before an address: in quotes when it holds a
// character that would otherwise end it or read as an address.
std::string QuotedIfNeeded(std::string_view name) {
  if (name.find_first_of(",;:<>@()\"\\") == std::string_view::npos) return std::string(name);
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\"";
}

// The characters before index p, and the text from index p on.
std::string_view Before(std::string_view text, std::size_t p) {
  return text.substr(0, p);
}
std::string_view From(std::string_view text, std::size_t p) {
  return p >= text.size() ? std::string_view() : text.substr(p);
}

// The first ":" or, when there is none, the first blank.
std::size_t TimeSeparator(std::string_view text) {
  const std::size_t colon = Find(text, ':');
  return colon != std::string_view::npos ? colon : Find(text, kBlank);
}

struct DateParts {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::string_view rest;  // what follows the minutes: seconds, zone
};

// Reads day, month, year, hour and minute in this order; a part that has no
// separator after it, and every part after that, stays 0.
DateParts ReadDateParts(std::string_view text) {
  DateParts parts;
  std::size_t p = Find(text, kBlank);
  if (p == std::string_view::npos) return parts;
  parts.day = TextToInt(Before(text, p));
  parts.month = MonthNumber(From(text, p + 1).substr(0, 3));
  text = From(text, p + 5);  // day, blank, month and the blank after it

  p = Find(text, kBlank);
  if (p == std::string_view::npos) return parts;
  parts.year = TextToInt(Before(text, p));
  text = From(text, p + 1);
  if (parts.year < 100) parts.year += 1900;
  if (parts.year < 1000) parts.year += 1000;

  p = TimeSeparator(text);
  if (p == std::string_view::npos) return parts;
  parts.hour = TextToInt(Before(text, p));
  text = From(text, p + 1);

  p = TimeSeparator(text);
  if (p == std::string_view::npos) return parts;
  parts.minute = TextToInt(Before(text, p));
  parts.rest = From(text, p + 1);
  return parts;
}

// The zone of a date in minutes east of UTC: «+0100», «-0430», or one of the
// zone names of RFC 5322 4.3; 0 when none of the first words after the
// minutes is one.
std::int32_t ZoneOffset(std::string_view rest) {
  struct Zone {
    std::string_view name;
    std::int32_t hours;
  };
  static constexpr Zone kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                    {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  constexpr int kWordsLookedAt = 3;  // seconds, zone and a comment at most
  for (int word = 0; word < kWordsLookedAt && !rest.empty(); ++word) {
    const std::string_view text = Before(rest, std::min(rest.size(), Find(rest, kBlank)));
    rest = From(rest, text.size() + 1);
    if (text.size() == 5 && (text[0] == '+' || text[0] == '-')) {
      const std::int16_t hhmm = TextToInt(text.substr(1));
      if (hhmm == 0 && text.substr(1) != "0000") continue;
      const std::int32_t minutes = hhmm / 100 * 60 + hhmm % 100;
      return text[0] == '-' ? -minutes : minutes;
    }
    for (const Zone& zone : kZones) {
      if (UpperCopy(text) == zone.name) return zone.hours * 60;
    }
  }
  return 0;
}

// Days from 1 March of year 0 in the Gregorian calendar, and back (the
// usual era arithmetic), so that a zone offset carries over day, month and
// year ends.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(std::int64_t z, DateParts& parts) {
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  parts.year = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  parts.month = static_cast<std::int32_t>(m);
  parts.day = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
}

// The date moved to UTC. Only a date with a month and a day is moved: the
// parts of one read only in part stay as they were read.
void MoveToUtc(DateParts& parts, std::int32_t offset) {
  if (offset == 0 || parts.month < 1 || parts.month > 12 || parts.day < 1) return;
  constexpr std::int64_t kDay = 24 * 60;
  const std::int64_t minutes = DaysFromCivil(parts.year, parts.month, parts.day) * kDay +
                               parts.hour * 60 + parts.minute - offset;
  const std::int64_t days = minutes >= 0 ? minutes / kDay : (minutes - kDay + 1) / kDay;
  const std::int64_t inDay = minutes - days * kDay;
  CivilFromDays(days, parts);
  parts.hour = static_cast<std::int32_t>(inDay / 60);
  parts.minute = static_cast<std::int32_t>(inDay % 60);
}

}  // namespace

bool HasEightBitBytes(std::string_view text) {
  // Eight bytes at a time: header text is mostly ASCII.
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    if ((word & kEightBitsOfEight) != 0) return true;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<std::uint8_t>(text[i]) > 0x7F) return true;
  }
  return false;
}

std::string UpperCopy(std::string_view text) {
  return ascii::UpperCopy(text);
}

std::string_view UpperInto(std::string_view text, char* out) {
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = UpperLetter(text[i]);
  return {out, text.size()};
}

void UpdateChecksum(std::int32_t& checksum, std::string_view text) {
  auto value = static_cast<std::uint32_t>(checksum);
  for (const char c : text) value = (value * 3u) ^ static_cast<std::uint8_t>(c);
  checksum = static_cast<std::int32_t>(value);
}

int Base64Value(char c) {
  return kBase64Values[static_cast<std::uint8_t>(c)];
}

std::string DecodeBase64Text(std::string_view text) {
  std::string out;
  out.reserve((text.size() / 4 + 1) * 3);
  AppendBase64Decoded(out, text);
  return out;
}

std::string DecodeQText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendQDecoded(out, text);
  return out;
}

std::string MapHeaderCharset(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendThroughTable(out, text, Latin2Table());
  return out;
}

namespace {

// How raw 8-bit text that is not UTF-8 is read: in the charset that the
// message declares, when iconv or a table knows it, else as ISO-8859-2.
Coding PlainCoding(std::string_view declared, CharsetConverter& charsets) {
  if (declared.empty()) return Coding::kLatin2;
  const Coding coding = CodingOf(declared);
  if (coding == Coding::kUtf8) return Coding::kLatin2;
  if (coding != Coding::kOther) return coding;
  if (IsAsciiCharset(CharsetKey(declared)) || !charsets.Knows(declared)) return Coding::kLatin2;
  return Coding::kOther;
}

// DecodeHeaderTextIn of any text, into out.
void DecodeAnyText(std::string& out, std::string_view text, CharsetConverter& charsets,
                   HeaderDecodeRoom& room, bool cutAtEnd, bool eightBit,
                   std::string_view declared) {
  // Raw 8-bit text is taken as UTF-8 when it is well-formed UTF-8; any
  // other 8-bit text is read as PlainCoding says. A text cut after a number
  // of bytes may end inside a character, which is then left out.
  bool plainIsUtf8 = eightBit && IsValidUtf8(text);
  if (eightBit && !plainIsUtf8 && cutAtEnd) {
    const std::string_view whole = text.substr(0, text.size() - IncompleteUtf8Tail(text));
    if (whole.size() < text.size() && HasEightBitBytes(whole) && IsValidUtf8(whole)) {
      text = whole;
      plainIsUtf8 = true;
    }
  }
  const Coding plainCoding = plainIsUtf8 ? Coding::kUtf8 : PlainCoding(declared, charsets);
  const std::string_view plainCharset = plainCoding == Coding::kOther ? declared : "";
  out.clear();
  out.reserve(text.size());
  // 8-bit text without an encoded word, as a raw sender's name is, is one
  // stretch: less its leading blanks, it goes through its coding at once.
  if (FindPair(text, 0, '=', '?') == std::string_view::npos) {
    const std::string_view bytes =
        text.substr(std::min(text.size(), text.find_first_not_of(kBlank)));
    if (!bytes.empty()) {
      AppendDecoded(out, bytes, plainCoding, plainCharset, charsets, room.utf8);
    }
    return;
  }
  DecodedText decoded(out, charsets, room);
  std::size_t plainStart = 0;  // the text since the last encoded word begins here
  bool afterWord = false;
  char letter = 'Q';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = FindPair(text, i, '=', '?');
    if (open == std::string_view::npos) break;
    std::string_view plain = text.substr(plainStart, open - plainStart);
    // Blanks between two adjacent encoded words are not text (RFC 2047 6.2).
    if (afterWord && IsOnlyBlanks(plain)) plain = {};
    decoded.Add(plain, plainCoding, plainCharset);
    // No charset end: everything from the "=?" on is dropped.
    const std::size_t charsetEnd = Find(text, '?', open + 2);
    if (charsetEnd == std::string_view::npos) {
      plainStart = i = text.size();
      break;
    }
    // A language tag after "*" (RFC 2231) is not part of the name.
    std::string_view charset = text.substr(open + 2, charsetEnd - open - 2);
    charset = charset.substr(0, charset.find('*'));
    if (charsetEnd + 1 < text.size()) letter = text[charsetEnd + 1];
    // The letter and the "?" after it are passed over, whatever they are;
    // a word without its "?=" goes to the end of the text.
    const std::size_t wordStart = std::min(charsetEnd + 3, text.size());
    const std::size_t close = FindPair(text, wordStart, '?', '=');
    const std::size_t wordEnd = close == std::string_view::npos ? text.size() : close;
    decoded.AddWord(text.substr(wordStart, wordEnd - wordStart), letter, CodingOf(charset),
                    charset);
    afterWord = true;
    plainStart = i = close == std::string_view::npos ? text.size() : close + 2;
  }
  decoded.Add(text.substr(std::min(plainStart, text.size())), plainCoding, plainCharset);
  decoded.Flush();
}

}  // namespace

std::string_view DecodeHeaderTextIn(std::string_view text, CharsetConverter& charsets,
                                    HeaderDecodeRoom& room, bool cutAtEnd,
                                    std::string_view declared) {
  const bool eightBit = HasEightBitBytes(text);
  if (!eightBit) {
    // The room only grows: most texts fit in what the ones before made.
    if (room.decoded.size() < text.size()) room.decoded.resize(text.size());
    std::size_t length = 0;
    if (AsciiText(text).DecodeInto(room.decoded.data(), room.stretch, length)) {
      return {room.decoded.data(), length};
    }
  }
  DecodeAnyText(room.decoded, text, charsets, room, cutAtEnd, eightBit, declared);
  return room.decoded;
}

std::string DecodeHeaderText(std::string_view text, CharsetConverter& charsets, bool cutAtEnd,
                             std::string_view declared) {
  HeaderDecodeRoom room;
  return std::string(DecodeHeaderTextIn(text, charsets, room, cutAtEnd, declared));
}

std::string DecodeHeaderText(std::string_view text) {
  CharsetConverter charsets;
  return DecodeHeaderText(text, charsets);
}

std::size_t CleanTextInto(char* dst, std::string_view text) {
  return CleanInto(dst, text);
}

std::string CleanText(std::string_view text) {
  std::string out(text.size(), '\0');
  out.resize(CleanInto(out.data(), text));
  return out;
}

std::string DisplayNameOf(std::string_view text, bool showAddresses) {
  const AddressParts parts = SplitAddress(FirstMailbox(CleanText(text)));
  std::string address = Trimmed(parts.address);
  if (showAddresses) return address;
  const std::string name = NameOfRest(parts.rest);
  return name.empty() ? address : name;
}

std::string AddressOf(std::string_view text) {
  return Trimmed(CleanText(SplitAddress(FirstMailbox(text)).address));
}

std::string FitAddressText(std::string_view text, std::size_t capacity) {
  if (text.size() <= capacity) return std::string(text);
  const std::string_view mailbox = FirstMailbox(text);
  if (mailbox.size() <= capacity) return std::string(mailbox);
  const AddressParts parts = SplitAddress(mailbox);
  const std::string address = Trimmed(parts.address);
  const std::string bracketed = "<" + address + ">";
  std::string name = NameOfRest(parts.rest);
  // Nothing but the address: the split found no name beside it.
  if (name.empty() || name == address) {
    return bracketed.size() <= capacity ? bracketed : address.substr(0, capacity);
  }
  // The name keeps what the list's name column shows, and the address the
  // rest: the list shows the name, the address is there for the reader.
  name.resize(std::min(name.size(), kNameColumnWidth));
  name = QuotedIfNeeded(Trimmed(name));
  if (name.size() + 4 > capacity) return address.substr(0, capacity);
  return name + " <" + address.substr(0, capacity - name.size() - 3) + ">";
}

std::int16_t TextToInt(std::string_view text) {
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return 0;
  text.remove_prefix(first);
  bool negative = false;
  if (text.front() == '+' || text.front() == '-') {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  std::int32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // A number beyond 16 bits is not a 16-bit number.
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  if (value > 32767) return 0;
  return static_cast<std::int16_t>(value);
}

int MonthNumber(std::string_view text) {
  struct Month {
    std::string_view name;
    int number;
  };
  static constexpr Month kMonths[] = {
      {"JAN", 1}, {"FEB", 2}, {"MAR", 3},  {"APR", 4},  {"MAY", 5},  {"JUN", 6},  {"JUL", 7},
      {"AUG", 8}, {"SEP", 9}, {"OKT", 10}, {"OCT", 10}, {"NOV", 11}, {"DEC", 12},
  };
  // Every name has three letters; the upper-cased text stays on the stack.
  constexpr std::size_t kNameLength = 3;
  if (text.size() != kNameLength) return 0;
  char letters[kNameLength];
  const std::string_view upper = UpperInto(text, letters);
  for (const Month& month : kMonths) {
    if (upper == month.name) return month.number;
  }
  return 0;
}

std::int32_t ParseDateKey(std::string_view input) {
  // Every date key of every message is made here: the cleaned texts stay on
  // the stack unless the input is longer than a line.
  std::array<char, 2 * (kMaxText + 1)> onStack;
  std::string onHeap;
  char* buffer = onStack.data();
  if (input.size() > kMaxText + 1) {
    onHeap.resize(2 * input.size());
    buffer = onHeap.data();
  }
  std::string_view text(buffer, CleanInto(buffer, input));
  if (text.empty()) return 0;
  // A leading day name such as «Mon,». What follows it is cleaned already
  // but for one blank.
  if (text.size() >= 4 && text[3] == ',') {
    text = From(text, 4);
    if (!text.empty() && text.front() == kBlank) text.remove_prefix(1);
  }
  DateParts parts = ReadDateParts(text);
  // Keys are in UTC, so that mail from several zones sorts as it was sent.
  MoveToUtc(parts, ZoneOffset(parts.rest));
  const std::int32_t years = parts.year - 1980 < 0 ? 0 : parts.year - 1980;
  // The key wraps in 32 bits, as it always has, for absurd years.
  std::uint32_t key =
      static_cast<std::uint32_t>(years) * 12u + static_cast<std::uint32_t>(parts.month);
  key = key * 31u + static_cast<std::uint32_t>(parts.day);
  key = key * 24u + static_cast<std::uint32_t>(parts.hour);
  key = key * 60u + static_cast<std::uint32_t>(parts.minute);
  return static_cast<std::int32_t>(key);
}

std::string DateKeyText(std::int32_t key) {
  if (key == 0) return {};
  std::uint32_t rest = static_cast<std::uint32_t>(key);
  const std::uint32_t minute = rest % 60;
  rest /= 60;
  const std::uint32_t hour = rest % 24;
  rest /= 24;
  // Days run 1 to 31 and months 1 to 12 in the key: a remainder of 0 is
  // the last of its unit, borrowed from the unit above.
  std::uint32_t day = rest % 31;
  std::uint32_t months = rest / 31;
  if (day == 0 && months > 0) {
    day = 31;
    --months;
  }
  std::uint32_t month = months % 12;
  std::uint32_t years = months / 12;
  if (month == 0 && years > 0) {
    month = 12;
    --years;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + years, month, day, hour,
                minute);
  return text;
}

}  // namespace tarnwick
