#pragma once
// The header lines of an outgoing message as the mail standards want them:
// the date in the form of RFC 5322, header text that is not plain ASCII as
// RFC 2047 encoded words and file names as RFC 2231 parameters.

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace tarnwick {

// "Mon, 05 Jan 1998 09:03:07 +0100": two-digit day and time fields, the
// four-digit year and the local offset from universal time.
std::string MakeDateText(const CivilTime& time);

enum class HeaderValue {
  kText,         // Subject, Organization: free text
  kAddress,      // From, To: a display name or comment beside the mail address
  kAddressList,  // Cc: mailboxes parted by commas, each as kAddress
};

// The header "name: value" from a UTF-8 value, as lines without their line
// ends. A value of plain ASCII produces the one line exactly as written.
// Otherwise the text with other letters becomes encoded words (ISO-8859-2
// when every letter has a place there, else UTF-8), the mail address stays
// outside them, and the lines are folded to at most 78 characters.
std::vector<std::string> EncodeHeader(std::string_view name, std::string_view value,
                                      HeaderValue kind);

// The header line head ("Content-Type: image/png") with the file name
// parameter key, as lines without their line ends. A name of printable
// ASCII without quotes and backslashes stands quoted (name="REPORT.DOC");
// any other (a quote, a control byte such as CR or LF, a letter beyond
// ASCII) goes as RFC 2231 writes it, its UTF-8 bytes percent-encoded
// (name*=UTF-8''J%C3%A9), in numbered sections on folded lines when the
// line would pass 78 characters. A name that is not UTF-8 is read as CWI-2.
std::vector<std::string> HeaderWithFileName(std::string_view head, std::string_view key,
                                            std::string_view name);

}  // namespace tarnwick
