#pragma once
// Length-limited text: every text of the system is at most 255 bytes of
// CWI-2, and each field has a declared capacity; a longer value is cut when
// it is stored. And the small tests and trims of text that every layer and
// the gateway share: a blank is a space or a tab, white space is a blank,
// CR or LF.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tarnwick {

constexpr std::size_t kMaxText = 255;

template <std::size_t Capacity>
class ShortText {
  static_assert(Capacity >= 1 && Capacity <= kMaxText, "a text holds at most 255 bytes");

 public:
  static constexpr std::size_t capacity = Capacity;

  ShortText() = default;
  ShortText(std::string_view value) { assign(value); }    // NOLINT: texts convert freely
  ShortText(const char* value) { assign(value); }         // NOLINT
  ShortText(const std::string& value) { assign(value); }  // NOLINT

  ShortText& operator=(std::string_view value) {
    assign(value);
    return *this;
  }
  ShortText& operator=(const char* value) { return *this = std::string_view(value); }
  ShortText& operator=(const std::string& value) { return *this = std::string_view(value); }

  // Stores value, cut to the capacity.
  void assign(std::string_view value) {
    size_ = static_cast<std::uint8_t>(std::min(value.size(), Capacity));
    CopyBytes(bytes_.data(), value.data(), size_);
  }

  std::string_view view() const { return {bytes_.data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const char* data() const { return bytes_.data(); }
  char operator[](std::size_t i) const { return bytes_[i]; }

  friend bool operator==(const ShortText& a, std::string_view b) { return a.view() == b; }

 private:
  // memcpy of n bytes in copies of a fixed size, the last ones overlapping
  // the ones before. A memcpy of a length bounded by the capacity is
  // inlined as a "rep movs", which is slow to start for the few dozen bytes
  // a text has; an empty view, which may carry no data pointer, copies
  // nothing.
  static void CopyBytes(char* to, const char* from, std::size_t n) {
    if (n >= 16) {
      for (std::size_t i = 0; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
      std::memcpy(to + n - 16, from + n - 16, 16);
    } else if (n >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }

  std::array<char, Capacity> bytes_{};
  std::uint8_t size_ = 0;
};

// Cuts a text to a capacity, as storing it in a field of that capacity would.
inline std::string CutText(std::string_view value, std::size_t capacity) {
  return std::string(value.substr(0, std::min(value.size(), capacity)));
}

namespace text {

inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
// The line is `count` times the character and nothing else ("-----").
inline bool IsRunOf(std::string_view line, char c, std::size_t count) {
  return line.size() == count && line.find_first_not_of(c) == std::string_view::npos;
}
// Nothing but blanks and tabs, or nothing at all.
inline bool IsAllBlanks(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}
inline bool IsWhiteSpace(char c) {
  return IsBlank(c) || c == '\r' || c == '\n';
}

// A line's text: without blanks at either end, and without the CR of a
// CR LF line end read up to its LF.
inline std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}
// Without blanks at either end.
inline std::string_view TrimmedBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}
// Without spaces at either end; a tab stays.
inline std::string_view TrimmedSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}
// Without white space at either end.
inline std::string_view TrimmedWhiteSpace(std::string_view text) {
  while (!text.empty() && IsWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace text

}  // namespace tarnwick
