#pragma once
// The transfer codings of message bodies and attachments, byte by byte:
// base64, quoted-printable, uuencode and xxencode, each way. The reader
// decodes with them, the composer and the gateway encode with them. The
// encoded words of a header (header_fields.h) are decoded by their own
// rules, with the base64 alphabet of this unit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// --- Encoding ------------------------------------------------------------------

enum class Alphabet { kBase64, kUuencode, kXxencode };

// The 64 characters of an alphabet, in the order of their values.
std::string_view AlphabetOf(Alphabet alphabet);

// One line of up to 57 bytes: for uuencode and xxencode the length
// character, then four characters for every three bytes, the missing bytes
// of the last group taken as zeros (nothing past count is read).
std::string EncodeGroups(const std::uint8_t* bytes, std::size_t count, Alphabet alphabet);

// One line as its decoders expect it: EncodeGroups, and of a last group
// short of three bytes base64 keeps the characters that carry them and pads
// with "=", uuencode keeps those characters alone, xxencode keeps the
// whole group.
std::string EncodeLine(const std::uint8_t* bytes, std::size_t count, Alphabet alphabet);

// "=" and the two upper-case hexadecimal digits of the byte.
void AppendQuotedByte(std::string& out, std::uint8_t byte);

// Control bytes (the tab too), bytes above 0x7F, "=" and "_" become "=XX";
// no soft line breaks, trailing blanks as they are.
std::string QuotePrintableLine(std::string_view line);

// --- Decoding ------------------------------------------------------------------

// base64 lines: characters outside the alphabet are skipped; "=" ends
// the data.
class Base64Decoder {
 public:
  // Appends the bytes of one line to out.
  void Line(std::string_view line, std::string& out);

 private:
  unsigned bits_ = 0;
  int count_ = 0;
  bool ended_ = false;
};

// One line of uuencode or xxencode: a length character, then groups of four
// characters of six bits each. The line's bytes are appended to out; a short
// last group is taken with zero bits for its missing characters.
void DecodeUuLine(std::string_view line, std::string& out);
void DecodeXxLine(std::string_view line, std::string& out);
// The value 0-63 of a character of either alphabet, -1 when it is none.
int UuValue(char c);
int XxValue(char c);
// True when a data line reads as xxencode: its length character agrees with
// its length under xxencode and not, or less plainly, under uuencode.
bool LooksLikeXxLine(std::string_view line);

// Quoted-printable bytes of one line: escapes produce their bytes as they are;
// softBreak is set when the line ends in "=", which joins the next line.
std::string DecodeQuotedPrintableBytes(std::string_view line, bool& softBreak);

}  // namespace tarnwick
