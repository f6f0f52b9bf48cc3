#pragma once
// Small text tests the readers of mail share.

#include <string>
#include <string_view>

namespace tarnwick::text {

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
// Without blanks at either end (and a CR at the end).
inline std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}
// The boundary parameter of a multipart Content-Type line whose
// "boundary=" stands at p: the text between its quotes, or a bare token up
// to ";", a blank or a CR.
inline std::string BoundaryAt(std::string_view line, std::size_t p) {
  std::size_t at = p + 9;
  if (at < line.size() && line[at] == '"') {
    ++at;
    const std::size_t close = line.find('"', at);
    return std::string(line.substr(at, close == std::string_view::npos ? close : close - at));
  }
  std::size_t end = at;
  while (end < line.size() && line[end] != ';' && !IsBlank(line[end]) && line[end] != '\r') ++end;
  return std::string(line.substr(at, end - at));
}
// A boundary line of a multipart body: "--" and the boundary at the start
// of the line, then nothing but the closing "--" and blanks.
inline bool IsBoundaryLine(std::string_view line, std::string_view boundary) {
  if (!StartsWith(line, "--") || !StartsWith(line.substr(2), boundary)) return false;
  std::string_view rest = line.substr(2 + boundary.size());
  if (StartsWith(rest, "--")) rest.remove_prefix(2);
  return Trimmed(rest).empty();
}
// The closing boundary line, after which the multipart body has ended.
inline bool IsClosingBoundaryLine(std::string_view line, std::string_view boundary) {
  return IsBoundaryLine(line, boundary) && StartsWith(line.substr(2 + boundary.size()), "--");
}
// A-Z become a-z; every other byte stays.
inline std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace tarnwick::text
