#include "gateway/message_text.h"

#include <cstdint>
#include <cstdio>

#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// 64-bit FNV-1a: enough to tell apart the messages of one user's archive.
std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// A header line: a field name of printable characters up to a ":".
bool IsHeaderLine(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c <= 32 || c >= 127) return false;
  }
  return true;
}

}  // namespace

std::string_view NextLine(std::string_view text, std::size_t& pos) {
  const std::size_t end = text.find('\n', pos);
  std::string_view line = text.substr(pos, end == std::string_view::npos ? end : end - pos);
  pos = end == std::string_view::npos ? text.size() : end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<std::string> ToNewMailText(std::string_view raw) {
  std::size_t pos = 0;
  if (raw.starts_with("From ")) NextLine(raw, pos);
  std::string text;
  text.reserve(raw.size() + raw.size() / 32);
  bool first = true;
  while (pos < raw.size()) {
    std::string_view line = NextLine(raw, pos);
    // A doubled CR before the LF would read as one more (empty) line.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first && !IsHeaderLine(line)) return std::nullopt;
    first = false;
    text.append(line);
    text.append("\r\n");
  }
  if (first) return std::nullopt;
  return text;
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
      value += Trim(line);
      continue;
    }
    if (inField) break;
    const std::size_t colon = line.find(':');
    if (!continuation && colon != std::string_view::npos &&
        UpperCopy(line.substr(0, colon)) == UpperCopy(name)) {
      inField = true;
      value = Trim(line.substr(colon + 1));
    }
  }
  return std::string(Trim(value));
}

std::string MessageKey(std::string_view newMailText) {
  const std::string id = HeaderValue(newMailText, "Message-ID");
  if (!id.empty()) return id;
  char sum[40];
  std::snprintf(sum, sizeof sum, "sum:%016llx:%zu",
                static_cast<unsigned long long>(Fnv1a(newMailText)), newMailText.size());
  return sum;
}

std::string VisibleText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && c != '\t') {
      shown += '^';
      shown += static_cast<char>(byte + 0x40);
    } else if (byte == 0x7F) {
      shown += "^?";
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace tarnwick::gateway
