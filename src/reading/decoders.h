#pragma once
// Decoders that give back the exact bytes of an encoded attachment, line by
// line: base64, uuencode, xxencode and quoted-printable.

#include <string>
#include <string_view>

namespace tarnwick {

// base64 lines: characters outside the alphabet are passed over; "=" ends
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

// Quoted-printable bytes of one line: escapes give their bytes as they are;
// softBreak is set when the line ends in "=", which joins the next line.
std::string DecodeQuotedPrintableBytes(std::string_view line, bool& softBreak);

}  // namespace tarnwick
