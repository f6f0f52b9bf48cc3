#pragma once
// The header lines of one MIME part read as its fields: the media type, the
// charset, the transfer encoding and the file name it carries, in every
// form mail programs write a name (quoted, encoded words, RFC 2231).

#include <string>
#include <string_view>
#include <vector>

#include "reading/parts.h"

namespace tarnwick {

// The Content- fields of one part's header, unfolded.
struct PartHeader {
  std::vector<std::string> fields;
  bool keeping = false;  // the field being read is one of them

  // Takes one header line; a folded line continues the field before it.
  void Add(std::string_view line);
};

// Text with its encoded words ("=?charset?B?...?=", "Q") read into UTF-8,
// every character kept; blanks between two adjacent words go. Text outside
// the words is taken as UTF-8 when it is that, else as CWI-2.
std::string EncodedWordsToUtf8(std::string_view text);

// Sets what the part's own header says: isText, mediaType, isUtf8,
// transfer and fileName.
void ApplyPartHeader(MessagePart& part, const PartHeader& header);

}  // namespace tarnwick
