/*
 * Turns lines of encoded attachments back into bytes, appending them to the caller's string or
 * returning them. Uuencode and xxencode share one group decoder and differ only in the function
 * that maps a character to its value. Only the base64 decoder keeps state between lines, so its
 * lines must come in order, one object per attachment. Malformed input raises no error: it is
 * skipped, read as zero or kept as text.
 */
#include "reading/decoders.h"

#include <cstdint>

#include "reading/export.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

// A character's position here is its value, so the order must not change.
constexpr std::string_view kXxAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

bool InBase64Alphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// Groups of four six-bit values after the length character; count bytes.
template <typename Value>
void DecodeGroups(std::string_view line, Value value, std::string& out) {
  // In uuencode "#0V%T" has count 3 and values 16, 54, 5 and 52, which give "Cat". A line shorter
  // than its count gives fewer bytes.
  if (line.empty()) return;
  const int count = value(line[0]);
  if (count <= 0) return;
  int made = 0;
  for (std::size_t at = 1; made < count && at < line.size(); at += 4) {
    int v[4];
    for (int i = 0; i < 4; ++i) {
      const std::size_t pos = at + static_cast<std::size_t>(i);
      v[i] = pos < line.size() ? value(line[pos]) : 0;
      // A foreign character counts as zero, so the characters after it keep their places in the
      // groups.
      if (v[i] < 0) v[i] = 0;
    }
    const std::uint8_t bytes[3] = {
        static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)),
        static_cast<std::uint8_t>(((v[1] & 0x0F) << 4) | (v[2] >> 2)),
        static_cast<std::uint8_t>(((v[2] & 0x03) << 6) | v[3]),
    };
    for (int i = 0; i < 3 && made < count; ++i, ++made) out.push_back(static_cast<char>(bytes[i]));
  }
}

// Four bytes take 8 characters with the last group filled up, 6 without.
std::size_t GroupChars(int count, bool padded) {
  const auto n = static_cast<std::size_t>(count);
  return padded ? (n + 2) / 3 * 4 : (n * 4 + 2) / 3;
}

// A data line holds as many characters as its length character asks for,
// with the last group filled up to four or not.
bool LengthAgrees(std::string_view line, int count) {
  if (count < 0) return false;
  std::string_view data = line.substr(1);
  const auto agrees = [count](std::size_t n) {
    return n == GroupChars(count, true) || n == GroupChars(count, false);
  };
  // The full length is tried before blanks are cut, because a blank is a valid uuencode zero.
  if (agrees(data.size())) return true;
  while (!data.empty() && data.back() == ' ') data.remove_suffix(1);
  return agrees(data.size());
}

}  // namespace

void Base64Decoder::Line(std::string_view line, std::string& out) {
  for (const char c : line) {
    if (ended_) return;
    if (c == '=') {
      ended_ = true;
      return;
    }
    if (!InBase64Alphabet(c)) continue;
    // Up to four bits wait here for the next character, even across lines; older bits shift out of
    // the unsigned value harmlessly.
    bits_ = (bits_ << 6) | static_cast<unsigned>(Base64Value(c));
    count_ += 6;
    if (count_ >= 8) {
      count_ -= 8;
      out.push_back(static_cast<char>((bits_ >> count_) & 0xFF));
    }
  }
}

int UuValue(char c) {
  // The backquote lies just past the range below and is a second way to write zero, besides the
  // blank.
  if (c == '`') return 0;
  if (c >= ' ' && c <= '_') return c - ' ';
  return -1;
}

int XxValue(char c) {
  const std::size_t at = kXxAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

void DecodeUuLine(std::string_view line, std::string& out) {
  DecodeGroups(line, UuValue, out);
}

void DecodeXxLine(std::string_view line, std::string& out) {
  DecodeGroups(line, XxValue, out);
}

bool LooksLikeXxLine(std::string_view line) {
  // LengthAgrees needs a length character to remove.
  if (line.size() < 2) return false;
  const bool xx = LengthAgrees(line, XxValue(line[0]));
  const bool uu = LengthAgrees(line, UuValue(line[0]));
  if (!xx) return false;
  if (!uu) return true;
  // Both read: lower-case letters never stand in uuencode.
  for (const char c : line) {
    if (c >= 'a' && c <= 'z') return true;
  }
  // With no lower-case letter to decide it, the line counts as uuencode.
  return false;
}

std::string DecodeQuotedPrintableBytes(std::string_view line, bool& softBreak) {
  std::string out;
  softBreak = false;
  // Blanks at the end of an encoded line were added on the way and are dropped.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '=' && i + 1 == line.size()) {
      softBreak = true;
      break;
    }
    if (c == '=' && i + 2 < line.size()) {
      const std::uint8_t high = HexDigitValue(line[i + 1]);
      const std::uint8_t low = HexDigitValue(line[i + 2]);
      // "=41" gives 4 * 16 + 1 = 65, an "A"; without two hex digits the "=" stays as text.
      if (high != 255 && low != 255) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace tarnwick
