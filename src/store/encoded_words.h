#pragma once
// Header text as it is shown and stored: the encoded words of a header line
// or value (RFC 2047) decoded, raw 8-bit text read in its charset, the
// whole made CWI-2.

#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace tarnwick {

// Decodes the encoded words of a header line or value, removes leading
// blanks and returns CWI-2. Each word is read in the charset it declares
// (through charsets, or a table for ISO-8859-2 and Windows-1250), and
// blanks between two adjacent words go. Raw 8-bit text that is not UTF-8
// is read in the declared charset (the one the message's Content-Type
// names), ISO-8859-2 when none is given. cutAtEnd: the text was cut after
// a number of bytes, so that it may end inside a UTF-8 character.
std::string DecodeHeaderText(std::string_view text, CharsetConverter& charsets,
                             bool cutAtEnd = false, std::string_view declared = {});
std::string DecodeHeaderText(std::string_view text);
// Buffers that decoding keeps from text to text, so that a build, which
// decodes fields of every message, does not allocate for each.
struct HeaderDecodeBuffers {
  std::string decoded;  // the text last decoded, and space beyond it
  std::string chunk;    // decoded bytes of one charset, not yet converted
  std::string word;     // an encoded word that may begin the next chunk
  std::string utf8;     // a chunk of another charset as iconv returns it
};
// The same in the buffers: valid until they decode the next text.
std::string_view DecodeHeaderTextIn(std::string_view text, CharsetConverter& charsets,
                                    HeaderDecodeBuffers& buffers, bool cutAtEnd = false,
                                    std::string_view declared = {});

}  // namespace tarnwick
