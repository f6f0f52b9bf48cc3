/*
 * Converts bytes to and from the text forms used in mail, one line at a time. The three alphabet
 * codings share one encoder, which cuts three bytes into four six-bit values, and differ in the
 * length character and in how a short last group ends. For decoding, uuencode and xxencode share a
 * group reader that is given the value function of the alphabet, and each line stands alone.
 * Base64 needs a decoder object, because its groups may run across line ends. Quoted-printable
 * tells its caller through a flag when the next line is to be joined.
 */
#include "store/mime_codecs.h"

#include <array>

#include "platform/ascii.h"

namespace tarnwick {
namespace {

// Value 0 is written as a backquote, not a blank, so no encoded line ends in blanks that could be
// lost; UuValue reads both as 0.
constexpr std::string_view kUuAlphabet =
    "`!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
constexpr std::string_view kXxAlphabet =
    "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kHexDigits = "0123456789ABCDEF";

}  // namespace

// --- Encoding ------------------------------------------------------------------

std::string_view AlphabetOf(Alphabet alphabet) {
  switch (alphabet) {
    case Alphabet::kBase64:
      return kBase64Alphabet;
    case Alphabet::kUuencode:
      return kUuAlphabet;
    case Alphabet::kXxencode:
      return kXxAlphabet;
  }
  return kBase64Alphabet;
}

std::string EncodeGroups(const std::uint8_t* bytes, std::size_t count, Alphabet alphabet) {
  const std::string_view letters = AlphabetOf(alphabet);
  std::string line;
  // The count itself is written as a letter, so it must be below 64 here. A count of 0 gives the
  // length character alone.
  if (alphabet != Alphabet::kBase64) line += letters[count];
  for (std::size_t i = 0; i < count; i += 3) {
    // The missing bytes of a last group count as zeros; nothing past count is read.
    const std::uint8_t a = bytes[i];
    const std::uint8_t b = i + 1 < count ? bytes[i + 1] : 0;
    const std::uint8_t c = i + 2 < count ? bytes[i + 2] : 0;
    // The bytes 0x43 0x61 0x74 ("Cat") split into 16, 54, 5 and 52, which base64 writes as "Q2F0"
    // and uuencode, after its length character, as "0V%T".
    line += letters[a >> 2];
    line += letters[((a & 0x03) << 4) | (b >> 4)];
    line += letters[((b & 0x0F) << 2) | (c >> 6)];
    line += letters[c & 0x3F];
  }
  return line;
}

std::string EncodeLine(const std::uint8_t* bytes, std::size_t count, Alphabet alphabet) {
  std::string encoded = EncodeGroups(bytes, count, alphabet);
  if (alphabet == Alphabet::kXxencode) return encoded;
  // ceil(4k/3) characters carry k bytes.
  const std::size_t lead = alphabet == Alphabet::kBase64 ? 0 : 1;
  // One byte in the last group keeps 2 characters and two bytes keep 3; base64 then adds two or
  // one "=". A full group is not cut and gets no padding.
  encoded.resize(lead + (4 * count + 2) / 3);
  if (alphabet == Alphabet::kBase64) encoded.append((3 - count % 3) % 3, '=');
  return encoded;
}

void AppendQuotedByte(std::string& out, std::uint8_t byte) {
  out += '=';
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0x0F];
}

std::string QuotePrintableLine(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (const char ch : line) {
    // char may be signed; without the cast, bytes above 0x7F could compare as negative.
    const auto c = static_cast<std::uint8_t>(ch);
    if (c < 0x20 || c > 0x7F || c == '=' || c == '_') {
      AppendQuotedByte(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

// --- Decoding ------------------------------------------------------------------

namespace {

// Groups of four six-bit values after the length character; count bytes.
template <typename Value>
void DecodeGroups(std::string_view line, Value value, std::string& out) {
  if (line.empty()) return;
  const int count = value(line[0]);
  // Covers an empty data line (length 0) and a first character outside the alphabet (-1).
  if (count <= 0) return;
  int made = 0;
  for (std::size_t at = 1; made < count && at < line.size(); at += 4) {
    int v[4];
    for (int i = 0; i < 4; ++i) {
      const std::size_t pos = at + static_cast<std::size_t>(i);
      v[i] = pos < line.size() ? value(line[pos]) : 0;
      // A character outside the alphabet counts as zero bits, so the bytes after it keep their
      // places.
      if (v[i] < 0) v[i] = 0;
    }
    const std::uint8_t bytes[3] = {
        static_cast<std::uint8_t>((v[0] << 2) | (v[1] >> 4)),
        static_cast<std::uint8_t>(((v[1] & 0x0F) << 4) | (v[2] >> 2)),
        static_cast<std::uint8_t>(((v[2] & 0x03) << 6) | v[3]),
    };
    // The length character decides where the data ends: with a count of 4 the second group gives
    // one byte and its other two are dropped.
    for (int i = 0; i < 3 && made < count; ++i, ++made) out.push_back(static_cast<char>(bytes[i]));
  }
}

// For 4 bytes this is 8 characters with the last group filled up and 6 without.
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
  // Tried with the trailing blanks first, since a blank is a valid uuencode character of value 0.
  if (agrees(data.size())) return true;
  while (!data.empty() && data.back() == ' ') data.remove_suffix(1);
  return agrees(data.size());
}

constexpr std::uint8_t kSkipped = 64;  // outside the alphabet: skipped
constexpr std::uint8_t kPadding = 65;  // "=": the data ends

constexpr std::array<std::uint8_t, 256> MakeBase64Values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kSkipped;
  for (std::size_t i = 0; i < kBase64Alphabet.size(); ++i) {
    values[static_cast<std::uint8_t>(kBase64Alphabet[i])] = static_cast<std::uint8_t>(i);
  }
  // Must follow the loops, which leave "=" marked as skipped.
  values['='] = kPadding;
  return values;
}
constexpr std::array<std::uint8_t, 256> kBase64Values = MakeBase64Values();

}  // namespace

// bits_ and count_ carry the unfinished group to the next line, so a message needs one decoder,
// fed its lines in order. Once "=" is seen, later calls append nothing.
void Base64Decoder::Line(std::string_view line, std::string& out) {
  if (ended_) return;
  const std::size_t start = out.size();
  // Room for the most a line can give: 7 characters with 6 bits carried over make 48 bits, 6
  // bytes, and 7 / 4 * 3 + 3 is 6. The size is cut to what was written at the end.
  out.resize(start + line.size() / 4 * 3 + 3);
  char* put = out.data() + start;
  const auto* p = reinterpret_cast<const std::uint8_t*>(line.data());
  const std::size_t n = line.size();
  unsigned bits = bits_;
  int count = count_;
  std::size_t i = 0;
  while (i < n) {
    // Four characters of the alphabet make three bytes at once.
    if (count == 0 && i + 4 <= n) {
      const std::uint8_t a = kBase64Values[p[i]];
      const std::uint8_t b = kBase64Values[p[i + 1]];
      const std::uint8_t c = kBase64Values[p[i + 2]];
      const std::uint8_t d = kBase64Values[p[i + 3]];
      // Letters have values up to 63, while both special marks have bit 6 set, so one comparison
      // checks all four. A group that fails goes on character by character.
      if ((a | b | c | d) < 64) {
        const unsigned v = (unsigned{a} << 18) | (unsigned{b} << 12) | (unsigned{c} << 6) | d;
        put[0] = static_cast<char>(v >> 16);
        put[1] = static_cast<char>(v >> 8);
        put[2] = static_cast<char>(v);
        put += 3;
        i += 4;
        continue;
      }
    }
    const std::uint8_t v = kBase64Values[p[i++]];
    if (v == kPadding) {
      ended_ = true;
      break;
    }
    if (v == kSkipped) continue;
    // At most 6 bits are waiting before the shift, so the 24 kept are more than enough.
    bits = ((bits << 6) | v) & 0xFFFFFF;
    count += 6;
    if (count >= 8) {
      count -= 8;
      *put++ = static_cast<char>((bits >> count) & 0xFF);
    }
  }
  bits_ = bits;
  count_ = count;
  out.resize(static_cast<std::size_t>(put - out.data()));
}

int UuValue(char c) {
  if (c == '`') return 0;
  // The range runs from the blank, 0, to "_", 63.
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
  if (line.size() < 2) return false;
  // A line "1" plus four characters fits xxencode, where "1" means 3 bytes, but not uuencode,
  // where it means 17.
  const bool xx = LengthAgrees(line, XxValue(line[0]));
  const bool uu = LengthAgrees(line, UuValue(line[0]));
  if (!xx) return false;
  if (!uu) return true;
  // Both read: lower-case letters never stand in uuencode.
  for (const char c : line) {
    if (c >= 'a' && c <= 'z') return true;
  }
  // Without a lower-case letter a line that fits both is taken as uuencode.
  return false;
}

std::string DecodeQuotedPrintableBytes(std::string_view line, bool& softBreak) {
  std::string out;
  softBreak = false;
  // Blanks at the end of an encoded line were added on the way and are dropped.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // Blanks are already gone, so "=" followed by blanks at the line end also counts as a soft
    // break.
    if (c == '=' && i + 1 == line.size()) {
      softBreak = true;
      break;
    }
    if (c == '=' && i + 2 < line.size()) {
      const std::uint8_t high = ascii::HexDigitValue(line[i + 1]);
      const std::uint8_t low = ascii::HexDigitValue(line[i + 2]);
      // "=41" gives 4 * 16 + 1 = 65, "A". An "=" without two hexadecimal digits after it is kept
      // as a plain character.
      if (high != ascii::kNotHexDigit && low != ascii::kNotHexDigit) {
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
