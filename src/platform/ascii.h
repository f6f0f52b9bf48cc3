#pragma once
// The letter case of ASCII text, as settings keys, header names, file names
// and commands are compared: only A-Z and a-z change; every other byte (the
// code page's letters, UTF-8) stays as it is. And the value of a hexadecimal
// digit, as escapes and settings write them.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::ascii {

constexpr char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string UpperCopy(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = UpperAscii(c);
  return upper;
}

inline std::string LowerCopy(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

inline bool EqualsCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

// The line, upper-cased, begins with the prefix (written in upper case).
inline bool StartsWithUpper(std::string_view line, std::string_view upperPrefix) {
  if (line.size() < upperPrefix.size()) return false;
  for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
    if (UpperAscii(line[i]) != upperPrefix[i]) return false;
  }
  return true;
}

// The value 0-15 of a hexadecimal digit of either case; kNotHexDigit for
// any other byte.
inline constexpr std::uint8_t kNotHexDigit = 255;
constexpr std::uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return kNotHexDigit;
}

}  // namespace tarnwick::ascii
