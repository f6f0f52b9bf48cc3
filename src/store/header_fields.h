#pragma once
// Small, pure text operations that turn raw header text into the fields of
// an index record and into what the list screen and the composer show.
// Texts are CWI-2 on output and at most 255 characters.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "store/mime_codecs.h"

namespace tarnwick {

// True when a byte of the text is beyond ASCII.
bool HasEightBitBytes(std::string_view text);
// a-z become A-Z; every other byte, accented letters included, stays.
std::string UpperCopy(std::string_view text);
// The same into `out`, which holds text.size() bytes; gives the copy there.
std::string_view UpperInto(std::string_view text, char* out);
// checksum := (checksum * 3) xor byte, for every byte, in 32 bits.
void UpdateChecksum(std::int32_t& checksum, std::string_view text);

// Position 0-63 in the base64 alphabet (kBase64Alphabet); 0 for any other
// character, "=" included.
int Base64Value(char c);
std::string DecodeBase64Text(std::string_view text);
std::string DecodeQText(std::string_view text);
// Every byte as ISO-8859-2 (0x80-0x9F as Windows-1250), read to Unicode and
// shown as a header's character is: ő stays ő, š becomes s.
std::string MapHeaderCharset(std::string_view text);
// Decodes the encoded words of a header line or value, removes leading
// blanks and gives CWI-2. Each word is read in the charset it declares
// (through charsets, or a table for ISO-8859-2 and Windows-1250), and
// blanks between two adjacent words go. Raw 8-bit text that is not UTF-8
// is read in the declared charset (the one the message's Content-Type
// names), ISO-8859-2 when none is given. cutAtEnd: the text was cut after
// a number of bytes, so that it may end inside a UTF-8 character.
std::string DecodeHeaderText(std::string_view text, CharsetConverter& charsets,
                             bool cutAtEnd = false, std::string_view declared = {});
std::string DecodeHeaderText(std::string_view text);
// Room that decoding keeps from text to text, so that a build, which
// decodes fields of every message, does not allocate for each.
struct HeaderDecodeRoom {
  std::string decoded;  // the text last decoded, and room beyond it
  std::string stretch;  // decoded bytes of one charset, not yet converted
  std::string word;     // an encoded word that may begin the next stretch
  std::string utf8;     // a stretch of another charset as iconv gives it
};
// The same in the room: valid until the room decodes the next text.
std::string_view DecodeHeaderTextIn(std::string_view text, CharsetConverter& charsets,
                                    HeaderDecodeRoom& room, bool cutAtEnd = false,
                                    std::string_view declared = {});
// Removes leading blanks and double blanks; a tab is a blank. Quotes,
// apostrophes and parentheses stay: they are part of subjects and names.
std::string CleanText(std::string_view text);
// CleanText into dst, which has room for text.size() characters: gives the
// length of the cleaned text.
std::size_t CleanTextInto(char* dst, std::string_view text);

// The display name of the first mailbox of a From or To text, without the
// quotes that enclose it or the parentheses of an «addr (Full Name)»
// comment, or its mail address when the list shows addresses.
std::string DisplayNameOf(std::string_view text, bool showAddresses);
// The bare mail address of a From or To text.
std::string AddressOf(std::string_view text);
// A cleaned From or To text that fits in capacity characters: as it is when
// it fits, else its first mailbox, and when that is still too long the
// display name (up to the 25 characters of the list's name column, quoted
// where it needs to be) in front of as much of the address, in angle
// brackets, as is left.
std::string FitAddressText(std::string_view text, std::size_t capacity);

// A 16-bit decimal number after leading blanks; 0 when the text is not one.
std::int16_t TextToInt(std::string_view text);
// 1-12 for a three-letter month name (English or Hungarian), else 0.
int MonthNumber(std::string_view text);
// The sort key of a date text: minutes in a calendar of 12 months of 31
// days from the start of 1980, of the date moved to UTC by its zone
// («+0100», «-0700», «EST»); 0 when nothing could be read.
std::int32_t ParseDateKey(std::string_view text);
// The date and time a date key stands for, in UTC as the key holds them:
// "2027-01-03 04:39"; empty for the key 0 (no date).
std::string DateKeyText(std::int32_t key);

}  // namespace tarnwick
