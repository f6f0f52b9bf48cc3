#pragma once
// The boundaries of a multipart body, and the begin line of a uuencoded
// file, as the readers of mail find them.
// The small text tests they use with them (StartsWith, Trimmed and the
// like) are the platform's (platform/text.h).

#include <string>
#include <string_view>

#include "platform/ascii.h"
#include "platform/text.h"

namespace tarnwick::text {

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

// The begin line of a uuencoded file as a part of its own: "begin 6",
// two more digits of the modes 0, 4 and 6, and a blank.
inline bool IsUuBeginLine(std::string_view line) {
  const auto mode = [](char c) { return c == '0' || c == '4' || c == '6'; };
  return line.size() >= 10 && ascii::StartsWithUpper(line, "BEGIN 6") && mode(line[7]) &&
         mode(line[8]) && line[9] == ' ';
}

}  // namespace tarnwick::text
