#include "store/header_charsets.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "platform/ascii.h"
#include "store/header_text.h"
#include "store/simd/eight_bit.h"

namespace tarnwick {
namespace {

using ascii::UpperAscii;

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

}  // namespace

CharsetKey::CharsetKey(std::string_view charset) {
  for (const char c : charset) {
    if (c == '-' || c == '_' || c == header_text::kBlank) continue;
    if (length_ == sizeof letters_) {
      cut_ = true;
      break;
    }
    letters_[length_++] = UpperAscii(c);
  }
}

bool IsPlainUtf8Name(std::string_view charset) {
  return charset.size() == 5 && UpperAscii(charset[0]) == 'U' && UpperAscii(charset[1]) == 'T' &&
         UpperAscii(charset[2]) == 'F' && charset[3] == '-' && charset[4] == '8';
}

Coding CodingOf(std::string_view charset) {
  if (IsPlainUtf8Name(charset)) return Coding::kUtf8;
  const CharsetKey key(charset);
  if (key.view() == "UTF8") return Coding::kUtf8;
  if (IsLatin2Charset(key)) return Coding::kLatin2;
  if (IsWindows1250Charset(key)) return Coding::kWindows1250;
  return Coding::kOther;
}

Coding PlainCoding(std::string_view declared, CharsetConverter& charsets) {
  if (declared.empty()) return Coding::kLatin2;
  const Coding coding = CodingOf(declared);
  if (coding == Coding::kUtf8) return Coding::kLatin2;
  if (coding != Coding::kOther) return coding;
  if (IsAsciiCharset(CharsetKey(declared)) || !charsets.Knows(declared)) return Coding::kLatin2;
  return Coding::kOther;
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

std::string MapHeaderCharset(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendThroughTable(out, text, Latin2Table());
  return out;
}

}  // namespace tarnwick
