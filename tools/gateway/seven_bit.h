#pragma once
// A message for a mail server that takes only 7-bit text (its EHLO answer
// offers no 8BITMIME): every part whose body holds bytes above 0x7F is
// encoded again, a text as quoted-printable and anything else as base64,
// and its Content-Transfer-Encoding field says so. Multipart and message
// parts are walked into, so boundaries and nesting stay as they were; the
// header fields are left as they stand.

#include <string>
#include <string_view>

namespace tarnwick::gateway {

// The message with its 8-bit parts encoded in 7 bits; as it is when it has
// none.
std::string SevenBitMessage(std::string_view message);

// The text as quoted-printable: its line ends (LF or CR LF) become CR LF,
// longer lines are broken with "=" soft line ends so that no line is over
// 76 characters, and a blank at the end of a line is encoded.
std::string QuotedPrintable(std::string_view text);

}  // namespace tarnwick::gateway
