#pragma once
// Code91: a 7-bit text form of a file's bytes, 91 printable characters for
// every 13 or 14 bits (the published basE91 encoding), about 23 per cent
// larger than the file. A block looks like
//
//   .BEGIN CODE91 REPORT.DOC
//   <lines of at most 76 characters of the 91-character alphabet>
//   .END CODE91
//
// The alphabet has neither the blank, "-" nor "\", so no data line can be
// taken for the begin or end line, a MIME boundary or a "From " line.
// The composer writes the blocks; the reader decodes them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

inline constexpr std::string_view kCode91BeginLine = ".BEGIN CODE91";
inline constexpr std::string_view kCode91EndLine = ".END CODE91";
inline constexpr std::size_t kCode91LineLength = 76;

// Turns bytes into lines of at most kCode91LineLength characters; the lines
// are taken with TakeLine as they fill, and Finish produces the last ones.
class Code91Encoder {
 public:
  void Feed(const std::uint8_t* bytes, std::size_t count);
  void Finish();
  // The next complete line, false when none is ready.
  bool TakeLine(std::string& line);

 private:
  void Put(char c);
  std::uint32_t bits_ = 0;
  int bitCount_ = 0;
  std::string pending_;
  std::size_t taken_ = 0;
  bool finished_ = false;
};

// Turns the data lines of a block back into bytes; characters outside the
// alphabet (blanks, line ends) are skipped.
class Code91Decoder {
 public:
  void Feed(std::string_view text, std::string& out);
  void Finish(std::string& out);

 private:
  std::uint32_t bits_ = 0;
  int bitCount_ = 0;
  int value_ = -1;
};

// True for the first line of a block (compared after upper-casing).
bool IsCode91BeginLine(std::string_view line);
bool IsCode91EndLine(std::string_view line);
// The file name on a begin line; empty when it names none.
std::string Code91FileName(std::string_view beginLine);

}  // namespace tarnwick
