#include "store/encoded_words.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/text.h"
#include "store/header_charsets.h"
#include "store/header_text.h"
#include "store/simd/pair_search.h"
#include "store/word_codings.h"

namespace tarnwick {
namespace {

using header_text::Find;
using header_text::kBlank;
using simd::FindPair;

using text::IsAllBlanks;

// Gathers decoded header text into CWI-2, one chunk of one charset at a
// time: neighbouring chunks of one charset are joined before they are
// converted, so that a character split over two adjacent encoded words is
// still read as one. The leading blanks of the whole text go before
// anything is mapped, as the table turns a no-break space into a blank that
// must then stay. The chunks are gathered in the buffers kept from text to
// text.
class DecodedText {
 public:
  DecodedText(std::string& out, CharsetConverter& charsets, HeaderDecodeBuffers& buffers)
      : out_(out), charsets_(charsets), buffers_(buffers) {}

  void Add(std::string_view bytes, Coding coding, std::string_view charset = {}) {
    if (bytes.empty()) return;
    if (gathering_ && SameCoding(coding, charset)) {
      buffers_.chunk.append(bytes);
      return;
    }
    Flush();
    buffers_.chunk.assign(bytes);
    Begin(coding, charset);
  }

  // An encoded word, decoded straight onto the chunk when it goes on with
  // it; a word that decodes to nothing changes nothing, as Add of nothing.
  void AddWord(std::string_view word, char letter, Coding coding, std::string_view charset) {
    if (gathering_ && SameCoding(coding, charset)) {
      AppendWordDecoded(buffers_.chunk, word, letter);
      return;
    }
    buffers_.word.clear();
    AppendWordDecoded(buffers_.word, word, letter);
    if (buffers_.word.empty()) return;
    Flush();
    std::swap(buffers_.chunk, buffers_.word);
    Begin(coding, charset);
  }

  void Flush() {
    if (!gathering_) return;
    gathering_ = false;
    std::string_view bytes = buffers_.chunk;
    if (atStart_) {
      bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of(kBlank)));
      if (bytes.empty()) return;
      atStart_ = false;
    }
    AppendDecoded(out_, bytes, coding_, charset_, charsets_, buffers_.utf8);
  }

 private:
  void Begin(Coding coding, std::string_view charset) {
    coding_ = coding;
    charset_ = charset;
    gathering_ = true;
  }

  bool SameCoding(Coding coding, std::string_view charset) const {
    if (coding_ != coding) return false;
    return coding != Coding::kOther || CharsetKey(charset_) == CharsetKey(charset);
  }

  std::string& out_;
  CharsetConverter& charsets_;
  HeaderDecodeBuffers& buffers_;
  Coding coding_ = Coding::kLatin2;
  std::string_view charset_;  // for Coding::kOther
  bool gathering_ = false;
  bool atStart_ = true;  // nothing but blanks converted so far
};

// DecodeHeaderTextIn of a text of ASCII alone whose encoded words are all
// UTF-8, as nearly every header of today's mail is: the same steps as
// DecodedText takes, but the plain text, which the letter table leaves as
// it is, goes straight to the output, and only the decoded words are
// gathered, to be read as UTF-8 once their run ends. The output is never
// longer than the text, nor are the decoded words, so both are written
// through pointers into buffers made once.
class AsciiText {
 public:
  explicit AsciiText(std::string_view text) : text_(text) {}

  // Writes the text at out, which has space for as many characters as the
  // text has, and sets its length. False when a word names another
  // charset; the text is then to be decoded from scratch.
  bool DecodeInto(char* out, std::string& words, std::size_t& length) {
    // A word's last group of base64 may decode to two bytes more than it holds.
    if (words.size() < text_.size() + 2) words.resize(text_.size() + 2);
    words_ = wordsEnd_ = words.data();
    to_ = out;
    if (!Decode()) return false;
    length = static_cast<std::size_t>(to_ - out);
    return true;
  }

 private:
  bool Decode() {
    const std::string_view text = text_;
    std::size_t plainStart = 0;  // the text since the last encoded word begins here
    bool afterWord = false;
    char letter = 'Q';
    while (plainStart < text.size()) {
      const std::size_t open = FindPair(text, plainStart, '=', '?');
      if (open == std::string_view::npos) break;
      const std::string_view plain = text.substr(plainStart, open - plainStart);
      // Blanks between two adjacent encoded words are not text (RFC 2047 6.2).
      if (!(afterWord && IsAllBlanks(plain))) AddPlain(plain);
      // No charset end: everything from the "=?" on is dropped.
      const std::size_t charsetEnd = Find(text, '?', open + 2);
      if (charsetEnd == std::string_view::npos) {
        plainStart = text.size();
        break;
      }
      std::string_view charset = text.substr(open + 2, charsetEnd - open - 2);
      charset = charset.substr(0, Find(charset, '*'));
      if (!IsPlainUtf8Name(charset)) return false;
      if (charsetEnd + 1 < text.size()) letter = text[charsetEnd + 1];
      const std::size_t wordStart = std::min(charsetEnd + 3, text.size());
      const std::size_t close = FindPair(text, wordStart, '?', '=');
      const std::size_t wordEnd = close == std::string_view::npos ? text.size() : close;
      AddWord(text.substr(wordStart, wordEnd - wordStart), letter);
      afterWord = true;
      plainStart = close == std::string_view::npos ? text.size() : close + 2;
    }
    AddPlain(text.substr(std::min(plainStart, text.size())));
    FlushWords();
    return true;
  }

  void AddPlain(std::string_view plain) {
    if (plain.empty()) return;
    FlushWords();
    if (atStart_ && !DropLeadingBlanks(plain)) return;
    std::memcpy(to_, plain.data(), plain.size());
    to_ += plain.size();
  }

  // A word that decodes to nothing leaves the run as it was.
  void AddWord(std::string_view word, char letter) {
    wordsEnd_ =
        letter == 'B' || letter == 'b' ? Base64Decoded(word, wordsEnd_) : QDecoded(word, wordsEnd_);
  }

  void FlushWords() {
    std::string_view bytes(words_, static_cast<std::size_t>(wordsEnd_ - words_));
    wordsEnd_ = words_;
    if (bytes.empty()) return;
    if (atStart_ && !DropLeadingBlanks(bytes)) return;
    to_ = Utf8AsCwi(bytes, to_);
  }

  // The leading blanks of the whole text go; false while nothing else came.
  bool DropLeadingBlanks(std::string_view& bytes) {
    bytes.remove_prefix(std::min(bytes.size(), bytes.find_first_not_of(kBlank)));
    if (bytes.empty()) return false;
    atStart_ = false;
    return true;
  }

  std::string_view text_;
  char* to_ = nullptr;        // where the next output character goes
  char* words_ = nullptr;     // the decoded bytes of the run of words
  char* wordsEnd_ = nullptr;  // and their end
  bool atStart_ = true;       // nothing but blanks seen so far
};

// DecodeHeaderTextIn of any text, into out.
void DecodeAnyText(std::string& out, std::string_view text, CharsetConverter& charsets,
                   HeaderDecodeBuffers& buffers, bool cutAtEnd, bool eightBit,
                   std::string_view declared) {
  // Raw 8-bit text is taken as UTF-8 when it is well-formed UTF-8; any
  // other 8-bit text is read as PlainCoding says. A text cut after a number
  // of bytes may end inside a character, which is then left out.
  bool plainIsUtf8 = eightBit && IsValidUtf8(text);
  if (eightBit && !plainIsUtf8 && cutAtEnd) {
    const std::string_view whole = text.substr(0, text.size() - IncompleteUtf8Tail(text));
    if (whole.size() < text.size() && HasEightBitBytes(whole) && IsValidUtf8(whole)) {
      text = whole;
      plainIsUtf8 = true;
    }
  }
  const Coding plainCoding = plainIsUtf8 ? Coding::kUtf8 : PlainCoding(declared, charsets);
  const std::string_view plainCharset = plainCoding == Coding::kOther ? declared : "";
  out.clear();
  out.reserve(text.size());
  // 8-bit text without an encoded word, as a raw sender's name is, is one
  // chunk: less its leading blanks, it goes through its coding at once.
  if (FindPair(text, 0, '=', '?') == std::string_view::npos) {
    const std::string_view bytes =
        text.substr(std::min(text.size(), text.find_first_not_of(kBlank)));
    if (!bytes.empty()) {
      AppendDecoded(out, bytes, plainCoding, plainCharset, charsets, buffers.utf8);
    }
    return;
  }
  DecodedText decoded(out, charsets, buffers);
  std::size_t plainStart = 0;  // the text since the last encoded word begins here
  bool afterWord = false;
  char letter = 'Q';
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = FindPair(text, i, '=', '?');
    if (open == std::string_view::npos) break;
    std::string_view plain = text.substr(plainStart, open - plainStart);
    // Blanks between two adjacent encoded words are not text (RFC 2047 6.2).
    if (afterWord && IsAllBlanks(plain)) plain = {};
    decoded.Add(plain, plainCoding, plainCharset);
    // No charset end: everything from the "=?" on is dropped.
    const std::size_t charsetEnd = Find(text, '?', open + 2);
    if (charsetEnd == std::string_view::npos) {
      plainStart = i = text.size();
      break;
    }
    // A language tag after "*" (RFC 2231) is not part of the name.
    std::string_view charset = text.substr(open + 2, charsetEnd - open - 2);
    charset = charset.substr(0, charset.find('*'));
    if (charsetEnd + 1 < text.size()) letter = text[charsetEnd + 1];
    // The letter and the "?" after it are skipped, whatever they are;
    // a word without its "?=" goes to the end of the text.
    const std::size_t wordStart = std::min(charsetEnd + 3, text.size());
    const std::size_t close = FindPair(text, wordStart, '?', '=');
    const std::size_t wordEnd = close == std::string_view::npos ? text.size() : close;
    decoded.AddWord(text.substr(wordStart, wordEnd - wordStart), letter, CodingOf(charset),
                    charset);
    afterWord = true;
    plainStart = i = close == std::string_view::npos ? text.size() : close + 2;
  }
  decoded.Add(text.substr(std::min(plainStart, text.size())), plainCoding, plainCharset);
  decoded.Flush();
}

}  // namespace

std::string_view DecodeHeaderTextIn(std::string_view text, CharsetConverter& charsets,
                                    HeaderDecodeBuffers& buffers, bool cutAtEnd,
                                    std::string_view declared) {
  const bool eightBit = HasEightBitBytes(text);
  if (!eightBit) {
    // The buffer only grows: most texts fit in what the ones before made.
    if (buffers.decoded.size() < text.size()) buffers.decoded.resize(text.size());
    std::size_t length = 0;
    if (AsciiText(text).DecodeInto(buffers.decoded.data(), buffers.chunk, length)) {
      return {buffers.decoded.data(), length};
    }
  }
  DecodeAnyText(buffers.decoded, text, charsets, buffers, cutAtEnd, eightBit, declared);
  return buffers.decoded;
}

std::string DecodeHeaderText(std::string_view text, CharsetConverter& charsets, bool cutAtEnd,
                             std::string_view declared) {
  HeaderDecodeBuffers buffers;
  return std::string(DecodeHeaderTextIn(text, charsets, buffers, cutAtEnd, declared));
}

std::string DecodeHeaderText(std::string_view text) {
  CharsetConverter charsets;
  return DecodeHeaderText(text, charsets);
}

}  // namespace tarnwick
