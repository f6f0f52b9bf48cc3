// Subjects and senders holding terminal escapes, C1 controls, BIDI
// overrides and malformed UTF-8: the terminal gets only the code page's
// glyphs. The test reads the very bytes the program writes to its terminal.

#include <gtest/gtest.h>

#include <string>

#include "pty_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// The code point starting at text[at], or -1 when the bytes there are no
// well-formed UTF-8; at moves past it.
long NextCodePoint(const std::string& text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  int length = lead < 0x80         ? 1
               : (lead >> 5) == 6  ? 2
               : (lead >> 4) == 14 ? 3
               : (lead >> 3) == 30 ? 4
                                   : 0;
  if (length == 0 || at + length > text.size()) return -1;
  long code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return -1;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  at += length;
  return code;
}

TEST(HostileText, TheTerminalGetsOnlyGlyphs) {
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  dir.Write("CNM/00000001.CNM",
            "From: \x1b]0;PWNED\x07\x1b[2J <evil@example.org>\r\n"
            "Subject: \x9b"
            "31mC1 \xc2\x9b"
            "31m \xe2\x80\xaeRLO \xe2\x81\xa6LRI \xff\xfe\xc3 end\r\n"
            "Date: Mon, 12 Jan 2026 10:20:30 +0100\r\n\r\nBody\r\n");
  dir.Write("CNM/00000002.CNM",
            "From: =?UTF-8?Q?=1B]2;OWNED=07?= <evil@example.org>\r\n"
            "Subject: =?ISO-8859-2?Q?=9B=1B[5m?= =?UTF-8?B?4oCu?= encoded\r\n"
            "Date: Mon, 12 Jan 2026 10:21:30 +0100\r\n\r\nBody\r\n");
  PtySession session(dir.path(), TARNWICK_BINARY);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("F1-About")) << session.output();
  ASSERT_TRUE(session.WaitFor("encoded")) << session.output();
  session.Send("\x1b");
  ASSERT_TRUE(session.WaitFor("Do you want to quit?")) << session.output();
  session.Send("y");
  const int status = session.WaitForExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  const std::string& out = session.output();
  // The texts are shown, as text.
  EXPECT_NE(out.find("\u2190]0;PWNED"), std::string::npos) << "Esc as its glyph";
  EXPECT_NE(out.find("]2;OWNED"), std::string::npos);
  EXPECT_EQ(out.find("\x1b]"), std::string::npos) << "an operating system command went out";
  EXPECT_EQ(out.find('\x07'), std::string::npos) << "a bell went out";
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t here = at;
    const long code = NextCodePoint(out, at);
    ASSERT_GE(code, 0) << "malformed UTF-8 at byte " << here;
    EXPECT_FALSE(code >= 0x80 && code <= 0x9F) << "C1 control U+" << std::hex << code;
    EXPECT_FALSE((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
                 code == 0x200E || code == 0x200F || code == 0x061C)
        << "BIDI control U+" << std::hex << code;
  }
}

}  // namespace
}  // namespace tarnwick
