#pragma once
// CWI-2, the Hungarian DOS code page in which the program stores, shows and
// edits every text: code page 437 with eight letters in place of others
// (Á 0x8F, Í 0x8C, Ó 0x95, Ú 0x97, ő 0x93, Ő 0xA7, ű 0x96, Ű 0x98).
// Here are the code page's Unicode glyphs, the conversions to and from UTF-8
// for the terminal and the outside programs, and the three letter tables
// between CWI-2 and the codings mail uses.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

using ByteTable = std::array<std::uint8_t, 256>;

// --- Unicode ------------------------------------------------------------------

// The Unicode character of a CWI-2 byte in a text file handed to an outside
// program: tab, line feed, form feed and carriage return stay themselves,
// every other control byte is its code page glyph (0x00 is U+2400). The
// mapping is one to one over all 256 bytes.
char32_t CwiToUnicode(std::uint8_t byte);
// The glyph that shows a CWI-2 byte on the screen: every control byte shows
// as its code page glyph, 0x00 as a blank.
char32_t CwiScreenGlyph(std::uint8_t byte);
// The CWI-2 byte of a Unicode character, the inverse of CwiToUnicode; false
// when CWI-2 lacks the character.
bool UnicodeToCwi(char32_t code, std::uint8_t& byte);
// The ASCII letter without its accent, for a Latin letter that CWI-2 lacks
// (o for ô, L for Ł); 0 when there is none.
char UnaccentedLetter(char32_t code);
// The CWI-2 byte that shows a character of a mail header: the character
// itself; where the header letter table has a stand-in, the same one (ô and
// õ as ő, û as ű, Ô and Õ as Ő, Û as Ű, a no-break space as a blank); else
// the letter without its accent; else "?".
std::uint8_t HeaderCharacterToCwi(char32_t code);

// The character that stands for a character when letter case is ignored,
// by Unicode's simple case folding: "a" for "A", "ő" for "Ő", "σ" for both
// "Σ" and "ς"; a character without case stands for itself.
char32_t FoldedCase(char32_t code);

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t code);
// Reads one UTF-8 character at pos and advances pos; false (pos unchanged)
// when the bytes there are not a complete, well-formed UTF-8 character.
bool ReadUtf8(std::string_view text, std::size_t& pos, char32_t& code);
// True when text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// The bytes at the end of text that begin a UTF-8 character without
// completing it (0 to 3), as a text cut inside a character ends.
std::size_t IncompleteUtf8Tail(std::string_view text);

// --- Other charsets -------------------------------------------------------------

// Text of the charsets that mail declares, to UTF-8, through the C library's
// iconv. A conversion is opened the first time its charset is met and kept
// until the converter goes, so that a build opens each charset once.
class CharsetConverter {
 public:
  CharsetConverter() = default;
  ~CharsetConverter();
  CharsetConverter(const CharsetConverter&) = delete;
  CharsetConverter& operator=(const CharsetConverter&) = delete;
  CharsetConverter(CharsetConverter&& other) noexcept;
  CharsetConverter& operator=(CharsetConverter&& other) noexcept;

  // Appends the UTF-8 form of bytes in the named charset; a byte that is not
  // valid there becomes "?". False, with nothing appended, when the charset
  // is not known. With waiting, bytes at the end that begin a character
  // without completing it are not converted: *waiting says how many, so
  // that the caller can put them before the next piece of the text.
  bool AppendAsUtf8(std::string_view charset, std::string_view bytes, std::string& out,
                    std::size_t* waiting = nullptr);
  // True when iconv knows the charset.
  bool Knows(std::string_view charset) { return ConversionFor(charset) != nullptr; }

 private:
  struct Opened {
    std::string charset;
    void* conversion = nullptr;  // an iconv_t; null when the charset is unknown
  };
  void* ConversionFor(std::string_view charset);
  void CloseAll();
  std::vector<Opened> opened_;
};

// UTF-8 text in a charset that mail declares, through iconv. A character
// the charset lacks becomes its letter without the accent, else "?", and
// lossless turns false; so does a malformed byte of the UTF-8, which becomes
// "?". Nothing (lossless false) when iconv does not know the charset.
std::string Utf8ToCharset(std::string_view charset, std::string_view utf8, bool& lossless);

// CWI-2 text to UTF-8 (for files handed to outside programs) and back; a
// character CWI-2 lacks, and a malformed byte, becomes the given replacement.
std::string CwiToUtf8(std::string_view cwi);
std::string Utf8ToCwi(std::string_view utf8, char replacement = '?');
// UTF-8 text cut to at most maxBytes bytes, never inside a character.
std::string_view CutUtf8(std::string_view utf8, std::size_t maxBytes);
// A line of a text file the user keeps (an address book, the alias file):
// UTF-8 as it is when it is valid UTF-8, else read as CWI-2, as such files
// were written before.
std::string TextLineToUtf8(std::string_view line);
// UTF-8 text into a field that the code page fixes (an index record's
// text, a folder's name, a search among them): each character as a mail
// header's would be (HeaderCharacterToCwi), so that "Łukasz" becomes the
// "Lukasz" that the list holds; a byte that is not UTF-8 stays as it is.
std::string Utf8ToCwiLetters(std::string_view utf8);
// UTF-8 text as the CWI-2 letters it names, as raw UTF-8 header text and
// a settings file written in UTF-8 are read: ASCII stays as it is, every
// other character becomes the byte that shows it in a header
// (HeaderCharacterToCwi), and every malformed byte "?".
std::string Utf8TextToCwi(std::string_view utf8);
// The same appended to out.
void AppendUtf8AsCwi(std::string& out, std::string_view utf8);
// The same written at to, which has space for utf8.size() bytes (no
// character makes more bytes than it has): returns the end.
char* Utf8AsCwi(std::string_view utf8, char* to);
// The program's own texts are written readably in the source as UTF-8 and
// turned into CWI-2 here.
inline std::string Cwi(std::string_view utf8) {
  return Utf8ToCwi(utf8);
}

// --- Letter tables ------------------------------------------------------------

// Incoming ISO-8859-2 / Windows-1250 bytes to CWI-2: identity but for the
// Hungarian letters (ô and Ô are taken as ő and Ő) and the no-break space.
void BuildWinToCwiTable(ByteTable& table);
const ByteTable& WinToCwi();  // the table as built, for callers without one

// Outgoing text: the 18 Hungarian letters of CWI-2 to ISO-8859-1 (ő and ű as
// ô and û) or to plain ASCII letters; every other byte stays.
void ToIsoLatin1(std::string& line);
void ToAscii7(std::string& line);

}  // namespace tarnwick
