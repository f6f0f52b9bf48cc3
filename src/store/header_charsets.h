#pragma once
// The charsets of header text: how the bytes of an encoded word, or of raw
// 8-bit text, become CWI-2. ISO-8859-2, Windows-1250 and UTF-8, the
// charsets of nearly all Hungarian mail, go through tables of their own;
// any other charset is read through iconv (CharsetConverter).

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace tarnwick {

// Every byte as ISO-8859-2 (0x80-0x9F as Windows-1250), read to Unicode and
// shown as a header's character is: ő stays ő, š becomes s.
std::string MapHeaderCharset(std::string_view text);

// How the bytes of a chunk of decoded text become CWI-2.
enum class Coding {
  kLatin2,  // ISO-8859-2 and 8-bit text that declares nothing
  kWindows1250,
  kUtf8,
  kOther,  // a charset read through iconv
};

// The coding of a charset name as an encoded word or a Content-Type names it.
Coding CodingOf(std::string_view charset);
// True for "UTF-8" in any letter case, as nearly every encoded word names it.
bool IsPlainUtf8Name(std::string_view charset);
// How raw 8-bit text that is not UTF-8 is read: in the charset that the
// message declares, when iconv or a table knows it, else as ISO-8859-2.
Coding PlainCoding(std::string_view declared, CharsetConverter& charsets);

// The name without "-", "_" and blanks, upper-cased: "iso_8859-2" and
// "ISO-8859-2" are the same charset. Every encoded word asks, so the key is
// made on the stack; a longer name than any charset has is cut, which
// names no charset of the table either.
class CharsetKey {
 public:
  explicit CharsetKey(std::string_view charset);
  std::string_view view() const { return {letters_, length_}; }
  bool operator==(const CharsetKey& other) const {
    return !cut_ && !other.cut_ && view() == other.view();
  }

 private:
  char letters_[64] = {};
  std::size_t length_ = 0;
  bool cut_ = false;
};

// The bytes of one coding appended to out as CWI-2; charset names the
// charset of Coding::kOther, and utf8 is a buffer kept for its conversion.
void AppendDecoded(std::string& out, std::string_view bytes, Coding coding,
                   std::string_view charset, CharsetConverter& charsets, std::string& utf8);

}  // namespace tarnwick
