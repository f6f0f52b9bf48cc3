#pragma once
// The two codings of an encoded word's text (RFC 2047 4): B, which is
// base64, and Q, a quoted-printable in which "_" is a blank.

#include <cstddef>
#include <string>
#include <string_view>

#include "store/mime_codecs.h"

namespace tarnwick {

// Position 0-63 in the base64 alphabet (kBase64Alphabet); 0 for any other character, "=" included.
int Base64Value(char c);
std::string DecodeBase64Text(std::string_view text);
std::string DecodeQText(std::string_view text);

// The same decodings written into a buffer, for the header decoding, which
// decodes the words of every message without allocating for each.

// The bytes Base64Decoded writes at most for a text of `size` characters.
std::size_t Base64DecodedMaxSize(std::size_t size);
// DecodeBase64Text written at to, which has Base64DecodedMaxSize(text.size()) bytes:
// returns the end.
char* Base64Decoded(std::string_view text, char* to);
// DecodeQText written at to, which has space for text.size() bytes: returns
// the end.
char* QDecoded(std::string_view text, char* to);
// The word's bytes appended to out, decoded as B when the letter is "B" or
// "b", else as Q.
void AppendWordDecoded(std::string& out, std::string_view word, char letter);

}  // namespace tarnwick
