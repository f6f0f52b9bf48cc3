#include "store/word_codings.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/ascii.h"
#include "store/header_text.h"

namespace tarnwick {
namespace {

using header_text::Find;
using header_text::kBlank;

constexpr std::array<std::uint8_t, 256> MakeBase64Values() {
  std::array<std::uint8_t, 256> values{};
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
    values[static_cast<std::uint8_t>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kBase64Values = MakeBase64Values();

void AppendBase64Decoded(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + Base64DecodedMaxSize(text.size()));
  char* const end = Base64Decoded(text, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

// The value of each hexadecimal digit, ascii::kNotHexDigit for every
// other byte.
constexpr std::array<std::uint8_t, 256> MakeHexValues() {
  std::array<std::uint8_t, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[static_cast<std::size_t>(c)] = ascii::HexDigitValue(static_cast<char>(c));
  }
  return values;
}
constexpr std::array<std::uint8_t, 256> kHexValues = MakeHexValues();

void AppendQDecoded(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  out.resize(start + text.size());
  char* const end = QDecoded(text, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace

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

std::size_t Base64DecodedMaxSize(std::size_t size) {
  return size == 0 ? 0 : 3 * ((size - 1) / 4 + 1);
}

// Groups of four characters, the text read as if "==" followed it, and the
// output cut where the first "=" stands.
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

// "_" is a blank and "=" with two hexadecimal digits the byte they stand
// for; a line end, decoded or not, is a blank.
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

void AppendWordDecoded(std::string& out, std::string_view word, char letter) {
  if (letter == 'B' || letter == 'b') {
    AppendBase64Decoded(out, word);
  } else {
    AppendQDecoded(out, word);
  }
}

}  // namespace tarnwick
