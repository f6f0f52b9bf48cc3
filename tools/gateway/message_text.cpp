/*
 * Turns raw mail bytes into new-mail text, derives the key a message is known by, reads header
 * fields and makes control characters visible. NewMailTextStream first settles whether a "From "
 * line leads, then whether a header line follows, and from there copies bytes while evening out
 * line ends; Finish comes once, after the last Add. MessageKeyStep takes the converted text chunk
 * by chunk in the same way. ToNewMailText and MessageKey run these classes over a whole text in a
 * single Add.
 */
#include "gateway/message_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/text.h"
#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

// 64-bit FNV-1a: enough to tell apart the messages of one user's archive.
std::uint64_t Fnv1a(std::string_view text, std::uint64_t hash) {
  // The hash goes on from the value passed in, so two chunks hashed in turn give the same result
  // as the two joined.
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace

// Without an LF the rest of the text is the line. From "ab\r\ncd" the calls give "ab" with pos 4,
// then "cd" with pos 6. Only one CR is taken off, and pos must not lie past the end of the text,
// or substr throws.
std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> ToNewMailText(std::string_view raw) {
  std::string text;
  text.reserve(raw.size() + raw.size() / 32);
  NewMailTextStream stream;
  stream.Add(raw, text);
  if (!stream.Finish(text)) return std::nullopt;
  return text;
}

void NewMailTextStream::Add(std::string_view chunk, std::string& out) {
  std::size_t i = 0;
  while (!startDecided_ && i < chunk.size()) {
    start_ += chunk[i++];
    // It takes five bytes to tell a "From " line from a "From:" header, so shorter beginnings wait
    // here for the next chunk or for Finish.
    if (start_.size() < 5) continue;
    startDecided_ = true;
    skippingFromLine_ = start_ == "From ";
    if (!skippingFromLine_) {
      for (const char c : start_) AddByte(c, out);
    }
  }
  while (i < chunk.size()) {
    if (firstLine_ == FirstLine::kNotHeader) return;
    // The bytes up to the next CR or LF of a header line or the body go
    // as they are.
    if (firstLine_ == FirstLine::kHeader && !skippingFromLine_ && heldCrs_ == 0) {
      const std::size_t end = chunk.find_first_of("\r\n", i);
      const std::size_t stop = end == std::string_view::npos ? chunk.size() : end;
      if (stop > i) {
        out.append(chunk.substr(i, stop - i));
        lineOpen_ = true;
        i = stop;
        continue;
      }
    }
    AddByte(chunk[i++], out);
  }
}

void NewMailTextStream::AddByte(char c, std::string& out) {
  if (skippingFromLine_) {
    skippingFromLine_ = c != '\n';
    return;
  }
  if (firstLine_ == FirstLine::kNotHeader) return;
  if (firstLine_ == FirstLine::kUndecided) {
    // A header line: a field name of printable characters up to a ":".
    const auto byte = static_cast<unsigned char>(c);
    if (c == ':') {
      firstLine_ = nameLength_ > 0 ? FirstLine::kHeader : FirstLine::kNotHeader;
    } else if (byte <= 32 || byte >= 127) {
      firstLine_ = FirstLine::kNotHeader;
      return;
    } else {
      // Name bytes reach out before the colon has decided, so when Finish returns false, out may
      // hold text that the caller must throw away.
      ++nameLength_;
    }
  }
  if (c == '\n') {
    // CRs before the LF are the line's end, however many there are.
    heldCrs_ = 0;
    out.append("\r\n");
    lineOpen_ = false;
    anyLine_ = true;
    return;
  }
  lineOpen_ = true;
  if (c == '\r') {
    ++heldCrs_;
    return;
  }
  // The held CRs were no line end after all and are put back: "a\rb" stays as it is, while
  // "a\r\r\n" becomes "a\r\n".
  out.append(heldCrs_, '\r');
  heldCrs_ = 0;
  out += c;
}

bool NewMailTextStream::Finish(std::string& out) {
  // Fewer than five bytes came in all, such as "A:b"; they still have to pass the header test.
  if (!startDecided_) {
    startDecided_ = true;
    for (const char c : start_) AddByte(c, out);
  }
  if (firstLine_ != FirstLine::kHeader) return false;
  if (lineOpen_) {
    heldCrs_ = 0;
    out.append("\r\n");
    lineOpen_ = false;
    anyLine_ = true;
  }
  return anyLine_;
}

std::string HeaderValue(std::string_view message, std::string_view name) {
  std::size_t pos = 0;
  std::string value;
  bool inField = false;
  while (pos < message.size()) {
    const std::string_view line = NextLine(message, pos);
    if (line.empty()) break;
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    if (inField && continuation) {
      value += ' ';
      value += text::TrimmedBlanks(line);
      continue;
    }
    // A new field ends the value, so a later field of the same name is not read.
    if (inField) break;
    const std::size_t colon = line.find(':');
    if (!continuation && colon != std::string_view::npos &&
        UpperCopy(line.substr(0, colon)) == UpperCopy(name)) {
      inField = true;
      value = text::TrimmedBlanks(line.substr(colon + 1));
    }
  }
  return std::string(text::TrimmedBlanks(value));
}

std::string MessageKey(std::string_view newMailText) {
  MessageKeyStep step;
  step.Add(newMailText);
  return step.Key();
}

// Hash and size cover the whole text, while only the header is kept for the Message-ID. The search
// for its end steps back two bytes, because the three bytes of "\n\r\n" may be split between
// chunks.
void MessageKeyStep::Add(std::string_view text) {
  hash_ = Fnv1a(text, hash_);
  size_ += text.size();
  if (headerEnded_) return;
  const std::size_t before = header_.size();
  header_.append(text.substr(0, kKeptHeader - std::min(kKeptHeader, before)));
  // The header ends at its first empty line: "\n\r\n" or "\n\n".
  const std::size_t from = before >= 2 ? before - 2 : 0;
  for (const char* end : {"\n\r\n", "\n\n"}) {
    const std::size_t at = header_.find(end, from);
    if (at != std::string::npos) {
      // After this cut the second search sees only what is left, so the earlier of the two ends
      // wins.
      header_.resize(at + 1);
      headerEnded_ = true;
    }
  }
  headerEnded_ = headerEnded_ || header_.size() >= kKeptHeader;
}

std::string MessageKeyStep::Key() const {
  std::string id = HeaderValue(header_, "Message-ID");
  if (!id.empty()) return id;
  char sum[40];
  // The size stands beside the hash, so two texts share a key only when both agree. With nothing
  // added the key is "sum:cbf29ce484222325:0".
  std::snprintf(sum, sizeof sum, "sum:%016llx:%llu", static_cast<unsigned long long>(hash_),
                static_cast<unsigned long long>(size_));
  return sum;
}

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  int continuations = 0;  // of the UTF-8 sequence in hand
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    // Such a byte belongs to a character only while a lead byte still expects it: 0x9B after 0xC4
    // is kept, but alone it becomes "M-^[".
    const bool continuation = byte >= 0x80 && byte <= 0xBF && continuations > 0;
    continuations = continuation                   ? continuations - 1
                    : byte >= 0xC2 && byte <= 0xDF ? 1
                    : byte >= 0xE0 && byte <= 0xEF ? 2
                    : byte >= 0xF0 && byte <= 0xF4 ? 3
                                                   : 0;
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
      shown += '^';
      // ESC is 0x1B, and adding 0x40 gives 0x5B, "["; an LF shows as "^J".
      shown += byte == 0x7F ? '?' : static_cast<char>(byte + 0x40);
    } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
      // A C1 control (CSI, OSC and the like) in UTF-8, which some
      // terminals obey as an ESC sequence.
      shown += "M-^";
      shown += static_cast<char>(next - 0x40);
      continuations = 0;
      ++i;
    } else if (byte >= 0x80 && byte <= 0x9F && !continuation) {
      shown += "M-^";  // the same control as one byte, obeyed by 8-bit terminals
      shown += static_cast<char>(byte - 0x40);
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

}  // namespace tarnwick::gateway
