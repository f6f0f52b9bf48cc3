#pragma once
// The encoders of an outgoing message's parts: the body and every attached
// file are written into the open outgoing file in the form of their
// transfer choice, as text lines (letters converted, quoted-printable or
// not) or as base64, uuencode, xxencode or Code91 lines.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/files.h"

namespace tarnwick {

// TransferChoice: how a part is written. 0 to 8 are the forms of the
// encoding list; 9 and 10 carry a text body as UTF-8.
namespace transfer {
constexpr int kAscii7 = 0;       // Hungarian letters without accents, 7bit
constexpr int kAscii8 = 1;       // the text as it is, 8bit
constexpr int kAsciiQuoted = 2;  // the text as it is, quoted-printable
constexpr int kUuencode = 3;
constexpr int kBase64 = 4;
constexpr int kCode91 = 5;
constexpr int kXxencode = 6;
constexpr int kIso8 = 7;        // ISO-8859-1, or -2 for text -1 lacks, 8bit
constexpr int kIsoQuoted = 8;   // ISO-8859-1, or -2 for text -1 lacks, quoted-printable
constexpr int kUtf8Quoted = 9;  // UTF-8, quoted-printable
constexpr int kUtf8Bit = 10;    // UTF-8, 8bit
constexpr int kCount = 11;
}  // namespace transfer

// The name a part carries in its headers and on a begin line: "mail.txt"
// for the body, else the file name without its directories.
std::string PartName(std::string_view path, bool isBody);

// A file name for a line of text (a begin line, the copy's list of
// attachments), where a CR or LF in it would end the line: every control
// byte becomes "_".
std::string OneLineText(std::string_view text);

// The outgoing message as it is being written: every line ends with CR LF.
// It is built whole in memory and put on disk in one piece, so that the
// gateway never sees part of a message.
struct OutgoingText {
  std::string bytes;
  void Line(std::string_view line) {
    bytes.append(line);
    bytes.append("\r\n");
  }
};

// --- Text parts --------------------------------------------------------------------

// A text file to be sent is read line by line: a line of well-formed UTF-8
// (the composer's body always is) as it is, any other line as CWI-2.

// True for the forms that send a file as text lines (the ASCII, ISO and
// UTF-8 forms).
bool IsTextChoice(int choice);

// True when the file holds a NUL or 0x1A byte: no text form can carry it
// (a text file ends at 0x1A), only a file form. False when it cannot be read.
bool HasBinaryBytes(const FileSystem& files, std::string_view path);

// The charset a text choice writes the file in: "utf-8" for the UTF-8
// forms; for the ISO forms "iso-8859-1" when it holds every character of
// the text, else "iso-8859-2" (which holds the Hungarian ő and ű);
// "us-ascii" for ASCII 7-bit, and for ASCII 8-bit and ASCII quoted when the
// file is 7-bit, else "utf-8" for a UTF-8 file and "iso-8859-2" for one of
// the code page (UTF-8 when ISO-8859-2 lacks some of its characters). Empty
// for the file choices and an unreadable file.
std::string TextCharset(const FileSystem& files, std::string_view path, int choice);

// The characters of the text file that the charset of the choice lacks,
// each once, in their order, as UTF-8; empty when every one has its place.
std::string MissingCharacters(const FileSystem& files, std::string_view path, int choice);

// Writes the content of one part in the form of its choice; false, with
// nothing written, when its file cannot be opened or the choice has no
// writer. A text is written in charset (TextCharset when empty): a
// character it lacks as its letter without the accent, else "?". A binary
// file puts one "." on the screen for every encoded line.
bool WritePartContent(const FileSystem& files, Console& console, OutgoingText& out,
                      std::string_view path, int choice, bool isBody,
                      std::string_view charset = {});

}  // namespace tarnwick
