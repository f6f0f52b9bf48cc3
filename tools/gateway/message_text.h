#pragma once
// Incoming messages as the new-mail directory keeps them: internet mail
// text with CR LF line ends, header lines first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::gateway {

// The text of a new-mail file for a message as a transport hands it over
// (LF or CR LF line ends): a "From " line that a transport put in front is
// dropped, every line ends with CR LF, a last line without an end gets one.
// Nothing when the message does not begin with a header line.
std::optional<std::string> ToNewMailText(std::string_view raw);

// ToNewMailText chunk by chunk, for a message too large to hold: it keeps
// no more than a few bytes of its own, however long a line is.
class NewMailTextStream {
 public:
  // Appends the text of the chunk to out.
  void Add(std::string_view chunk, std::string& out);
  // Appends what the end of the message adds (the last line's end); true
  // when the message began with a header line.
  bool Finish(std::string& out);

 private:
  enum class FirstLine { kUndecided, kHeader, kNotHeader };
  void AddByte(char c, std::string& out);

  std::string start_;  // the first bytes, until they show a "From " line or not
  bool startDecided_ = false;
  bool skippingFromLine_ = false;
  FirstLine firstLine_ = FirstLine::kUndecided;
  std::size_t nameLength_ = 0;  // of the first line's field name so far
  std::size_t heldCrs_ = 0;     // CRs that may be the end of the line
  bool lineOpen_ = false;       // bytes came since the last line end
  bool anyLine_ = false;
};

// The line at pos without its LF or CR LF; pos moves past its end.
std::string_view NextLine(std::string_view text, std::size_t& pos);

// The value of the first header field of that name (compared without
// regard to case), continuation lines joined, blanks around it removed;
// empty when the header has none.
std::string HeaderValue(std::string_view message, std::string_view name);

// A server's text as it may be shown on a terminal or written into a
// report: control characters become visible ("^[" for ESC, "^?" for DEL,
// "M-^[" for the C1 control CSI, as one byte or in UTF-8), so that no
// escape sequence of a server reaches the user's terminal. Other UTF-8
// text stays as it is.
std::string VisibleText(std::string_view text);

// What a message is known by when it is imported: "<id>" from its
// Message-ID, else "sum:" and a checksum of its text.
std::string MessageKey(std::string_view newMailText);

// MessageKey of a text seen chunk by chunk: its header (or as much of it as
// was kept), its checksum and its size.
class MessageKeyStep {
 public:
  // The Message-ID is looked for in the first bytes of the header only.
  static constexpr std::size_t kKeptHeader = 256 * 1024;
  void Add(std::string_view text);
  std::string Key() const;

 private:
  std::string header_;  // up to the empty line, at most kKeptHeader bytes
  bool headerEnded_ = false;
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
  std::uint64_t size_ = 0;
};

}  // namespace tarnwick::gateway
