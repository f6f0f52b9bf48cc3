#include "gateway/seven_bit.h"

#include <algorithm>
#include <cstdint>

#include "gateway/message_text.h"
#include "platform/ascii.h"
#include "reading/text_tools.h"
#include "store/header_fields.h"
#include "store/mime_codecs.h"

namespace tarnwick::gateway {
namespace {

constexpr std::string_view kTransferField = "Content-Transfer-Encoding";

// A part: its header up to and with the empty line that ends it, and the
// body after it.
struct Entity {
  std::string_view header;
  std::string_view body;
};

Entity SplitEntity(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (NextLine(text, pos).empty()) return {text.substr(0, pos), text.substr(pos)};
  }
  return {text, {}};
}

bool IsField(std::string_view line, std::string_view name) {
  return line.size() > name.size() && line[name.size()] == ':' &&
         UpperCopy(line.substr(0, name.size())) == UpperCopy(name);
}

// The header with its transfer encoding field (folded lines and all) put
// as the encoding, or added before the empty line; a message of its own
// that says no MIME-Version gets one.
std::string WithTransferEncoding(std::string_view header, std::string_view encoding,
                                 bool wholeMessage) {
  const std::string field = std::string(kTransferField) + ": " + std::string(encoding) + "\r\n";
  std::string out;
  bool placed = false;
  bool dropping = false;
  for (std::size_t pos = 0; pos < header.size();) {
    const std::size_t start = pos;
    const std::string_view line = NextLine(header, pos);
    const std::string_view raw = header.substr(start, pos - start);
    if (line.empty()) {
      if (!placed) out += field;
      if (wholeMessage && HeaderValue(header, "MIME-Version").empty())
        out += "MIME-Version: 1.0\r\n";
      out += raw;
      break;
    }
    if (dropping && (line.front() == ' ' || line.front() == '\t')) continue;
    dropping = IsField(line, kTransferField);
    if (dropping && !placed) out += field;
    placed = placed || dropping;
    if (!dropping) out += raw;
  }
  return out;
}

std::string BoundaryOf(std::string_view contentType) {
  const std::string lower = ascii::LowerCopy(contentType);
  for (std::size_t at = lower.find("boundary="); at != std::string::npos;
       at = lower.find("boundary=", at + 1)) {
    if (at > 0 && (lower[at - 1] == ';' || text::IsBlank(lower[at - 1]))) {
      return text::BoundaryAt(contentType, at);
    }
  }
  return {};
}

// Lines of 76 characters (57 bytes), each ended by CR LF.
std::string Base64(std::string_view bytes) {
  constexpr std::size_t kLineBytes = 57;
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += kLineBytes) {
    const std::size_t count = std::min(kLineBytes, bytes.size() - at);
    out += EncodeLine(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), count,
                      Alphabet::kBase64);
    out += "\r\n";
  }
  return out;
}

void QuoteLine(std::string_view line, std::string& out) {
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    const bool last = i + 1 == line.size();
    const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
    const std::size_t width = plain ? 1 : 3;
    // The soft line end's "=" needs a column, except after the last character.
    if (column + width > (last ? 76 : 75)) {
      out += "=\r\n";
      column = 0;
    }
    if (plain) {
      out += static_cast<char>(c);
    } else {
      AppendQuotedByte(out, c);
    }
    column += width;
  }
}

std::string SevenBitEntity(std::string_view entity, bool wholeMessage);

// The body of a multipart part, each part between its delimiter lines
// made 7-bit; the line end before a delimiter line belongs to it.
std::string SevenBitParts(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  std::string out;
  std::size_t partStart = std::string_view::npos;
  auto closePart = [&](std::size_t end) {
    if (partStart == std::string_view::npos) {
      out.append(body.substr(0, end));  // the preamble
      return;
    }
    std::string_view part = body.substr(partStart, end - partStart);
    std::size_t lineEnd = part.ends_with("\r\n") ? 2 : part.ends_with("\n") ? 1 : 0;
    out += SevenBitEntity(part.substr(0, part.size() - lineEnd), false);
    out.append(part.substr(part.size() - lineEnd));
  };
  for (std::size_t pos = 0; pos < body.size();) {
    const std::size_t start = pos;
    const std::string_view line = NextLine(body, pos);
    if (!line.starts_with(delimiter)) continue;
    const std::string_view rest = text::Trimmed(line.substr(delimiter.size()));
    if (!rest.empty() && rest != "--") continue;
    closePart(start);
    out.append(body.substr(start, pos - start));
    if (rest == "--") {
      out.append(body.substr(pos));  // the epilogue
      return out;
    }
    partStart = pos;
  }
  closePart(body.size());
  return out;
}

std::string SevenBitEntity(std::string_view entity, bool wholeMessage) {
  const Entity parts = SplitEntity(entity);
  if (!HasEightBitBytes(parts.body)) return std::string(entity);
  const std::string type = ascii::LowerCopy(HeaderValue(parts.header, "Content-Type"));
  if (type.starts_with("multipart/")) {
    const std::string boundary = BoundaryOf(HeaderValue(parts.header, "Content-Type"));
    if (boundary.empty()) return std::string(entity);
    return std::string(parts.header) + SevenBitParts(parts.body, boundary);
  }
  if (type.starts_with("message/")) {
    // A message part may not be encoded itself: what it holds is.
    return WithTransferEncoding(parts.header, "7bit", wholeMessage) +
           SevenBitEntity(parts.body, true);
  }
  const std::string encoding = ascii::LowerCopy(HeaderValue(parts.header, kTransferField));
  // Bytes above 0x7F in a body that says it is encoded are no encoding's:
  // they go as they are.
  if (encoding == "quoted-printable" || encoding == "base64") return std::string(entity);
  const bool isText = type.empty() || type.starts_with("text/");
  return WithTransferEncoding(parts.header, isText ? "quoted-printable" : "base64", wholeMessage) +
         (isText ? QuotedPrintable(parts.body) : Base64(parts.body));
}

}  // namespace

std::string SevenBitMessage(std::string_view message) {
  return SevenBitEntity(message, true);
}

std::string QuotedPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = text.find('\n', pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    QuoteLine(line, out);
    if (end == std::string_view::npos) break;
    out += "\r\n";
    pos = end + 1;
  }
  return out;
}

}  // namespace tarnwick::gateway
