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

#include "platform/status.h"

namespace tarnwick::gateway {

struct Envelope {
  std::string sender;  // empty: the FROM setting's address
  std::vector<std::string> recipients;
};

struct OutgoingMessage {
  Envelope envelope;
  std::string message;  // headers and body as written, CR LF lines
};

// Reads a ".101" (dollarForm "$$") or ".msg" file; fails, with the reason
// alone, when the file is not in that form.
Result<OutgoingMessage> ParseEnvelopeFile(std::string_view text, bool msgForm);

// The file text with its envelope naming only the recipients: its first
// line ("$$", or "$$ " and the sender) and the message as they were, one
// recipient a line ("T " before each in a ".msg" file), CR LF lines, as
// the reader writes them. The text must be one ParseEnvelopeFile takes.
std::string WithEnvelopeRecipients(std::string_view text, bool msgForm,
                                   const std::vector<std::string>& recipients);

// The messages of the OUTBOX text, each with its "From - " line and its
// text as stored, so that what is kept for the next run can be written back
// as it was. The message to send has the mailbox quoting taken off: a line
// ">From ", ">>From " ... loses one ">". Its recipients are those of the To
// and Cc header fields, since the file has no envelope of recipients. Text
// before the first message, which no writer leaves, is an entry of its own
// marked as no message.
//
// A message sent to some of its recipients and kept for the others waits
// in the spool with a field "X-Tarnwick-Due:" naming those still due,
// right after its From field; it then goes to them only, and the field is
// not sent. Only the gateway writes it: the reader never writes the field.
struct OutboxEntry {
  std::string separator;  // the "From - " line with its end
  std::string stored;     // the message as the file holds it
  OutgoingMessage parsed;
  bool isMessage = true;
  std::string Text() const { return separator + stored; }
};
constexpr std::string_view kDueField = "X-Tarnwick-Due";
std::vector<OutboxEntry> SplitOutbox(std::string_view text);

// The entry's text as the spool keeps it for the recipients still due.
std::string WithDueRecipients(const OutboxEntry& entry, const std::vector<std::string>& recipients);

// The bare addresses of an address list header value ("A <a@x>, b@y").
std::vector<std::string> AddressesOf(std::string_view headerValue);

// An address the gateway passes on: no blanks, controls or leading "-".
bool IsPlainAddress(std::string_view address);

}  // namespace tarnwick::gateway
