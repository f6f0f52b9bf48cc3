#pragma once
// Raw header text to the fields of an index record and to what the list
// screen and the composer show. Texts are CWI-2 on output and at most 255
// characters. Each concern is a unit of its own; this header gathers them
// for the callers that use several:
//   header_text.h      8-bit bytes, ASCII case, small numbers
//   checksum.h         the body checksum (UpdateChecksum)
//   word_codings.h     the B (base64) and Q codings of encoded words
//   header_charsets.h  charsets of header text to CWI-2
//   encoded_words.h    DecodeHeaderText: encoded words and raw 8-bit text
//   clean_text.h       CleanText: blanks and tabs of a value
//   addresses.h        display names and addresses of From and To
//   date_keys.h        ParseDateKey and DateKeyText

#include "store/addresses.h"
#include "store/checksum.h"
#include "store/clean_text.h"
#include "store/date_keys.h"
#include "store/encoded_words.h"
#include "store/header_charsets.h"
#include "store/header_text.h"
#include "store/word_codings.h"
