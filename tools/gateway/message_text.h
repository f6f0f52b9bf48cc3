#pragma once
// Incoming messages as the new-mail directory keeps them: internet mail
// text with CR LF line ends, header lines first.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::gateway {

// The text of a new-mail file for a message as a transport hands it over
// (LF or CR LF line ends): a "From " line that a transport put in front is
// dropped, every line ends with CR LF, a last line without an end gets one.
// Nothing when the message does not begin with a header line.
std::optional<std::string> ToNewMailText(std::string_view raw);

// The line at pos without its LF or CR LF; pos moves past its end.
std::string_view NextLine(std::string_view text, std::size_t& pos);

// The value of the first header field of that name (compared without
// regard to case), continuation lines joined, blanks around it removed;
// empty when the header has none.
std::string HeaderValue(std::string_view message, std::string_view name);

// A server's text as it may be shown on a terminal or written into a
// report: control characters become visible ("^[" for ESC, "^?" for DEL),
// so that no escape sequence of a server reaches the user's terminal.
std::string VisibleText(std::string_view text);

// What a message is known by when it is imported: "<id>" from its
// Message-ID, else "sum:" and a checksum of its text.
std::string MessageKey(std::string_view newMailText);

}  // namespace tarnwick::gateway
