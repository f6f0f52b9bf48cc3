#pragma once
// The outgoing files the reader writes, read as the gateway takes them:
// ".101" files begin with "$$" and one recipient a line, ".msg" files with
// "$$ " and the sender and "T " and one recipient a line, both ending the
// envelope with an empty line; the OUTBOX file holds messages one after
// another, each begun by a line "From - " and its date. The envelope is
// not sent; the message after it is sent byte for byte.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::gateway {

struct Envelope {
  std::string sender;  // empty: the FROM setting's address
  std::vector<std::string> recipients;
};

struct OutgoingMessage {
  Envelope envelope;
  std::string message;  // headers and body as written, CR LF lines
};

// Reads a ".101" (dollarForm "$$") or ".msg" file; gives the reason when
// the file is not in that form.
std::optional<OutgoingMessage> ParseEnvelopeFile(std::string_view text, bool msgForm,
                                                 std::string& reason);

// The messages of the OUTBOX text, each with its "From - " line and its
// text as stored, so that what is kept for the next run can be written back
// as it was. The message to send has the mailbox quoting taken off: a line
// ">From ", ">>From " ... loses one ">". Its recipients are those of the To
// and Cc header fields, since the file has no envelope of recipients. Text
// before the first message, which no writer leaves, is an entry of its own
// marked as no message.
struct OutboxEntry {
  std::string separator;  // the "From - " line with its end
  std::string stored;     // the message as the file holds it
  OutgoingMessage parsed;
  bool isMessage = true;
  std::string Text() const { return separator + stored; }
};
std::vector<OutboxEntry> SplitOutbox(std::string_view text);

// The bare addresses of an address list header value ("A <a@x>, b@y").
std::vector<std::string> AddressesOf(std::string_view headerValue);

// An address the gateway hands on: no blanks, controls or leading "-".
bool IsPlainAddress(std::string_view address);

}  // namespace tarnwick::gateway
