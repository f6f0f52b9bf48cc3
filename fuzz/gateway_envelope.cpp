// The gateway's readers of outgoing mail: a ".101" or ".msg" file's
// envelope, and the OUTBOX file split into its messages. What the gateway
// sends is the text after the envelope byte for byte, and what it writes
// back of the OUTBOX is what was there.

#include "fuzz_support.h"
#include "gateway/outgoing.h"

using namespace tarnwick;
using namespace tarnwick::gateway;

namespace {

void CheckEnvelopeFile(std::string_view text, bool msgForm) {
  const Result<OutgoingMessage> parsed = ParseEnvelopeFile(text, msgForm);
  if (!parsed) {
    fuzz::Require(!parsed.status().reason.empty(), "a refused file has a reason");
    return;
  }
  fuzz::Require(!parsed->envelope.recipients.empty(), "an envelope names a recipient");
  fuzz::Require(text.ends_with(parsed->message),
                "the message is the file's text after the envelope");
  fuzz::Require(text.starts_with(msgForm ? "$$ " : "$$"), "the envelope begins with \"$$\"");
  if (!msgForm) fuzz::Require(parsed->envelope.sender.empty(), "a .101 file names no sender");
  for (const std::string& recipient : parsed->envelope.recipients) {
    // An empty "T " line is taken as written; sending refuses it by name.
    fuzz::Require(recipient.find('\n') == std::string::npos, "a recipient is one line");
  }
  fuzz::Require(parsed->envelope.sender.find('\n') == std::string::npos, "the sender is one line");
}

void CheckOutbox(std::string_view text) {
  const std::vector<OutboxEntry> entries = SplitOutbox(text);
  std::string written;
  for (const OutboxEntry& entry : entries) {
    written += entry.Text();
    if (!entry.isMessage) {
      fuzz::Require(&entry == &entries.front(), "only text before the first message is no message");
      continue;
    }
    fuzz::Require(entry.separator.starts_with("From - "), "a message begins at \"From - \"");
    fuzz::Require(entry.stored.starts_with("From:"), "its \"From:\" line comes right after it");
    fuzz::Require(entry.parsed.message.size() <= entry.stored.size(),
                  "unquoting takes bytes off, never adds");
    for (const std::string& recipient : entry.parsed.envelope.recipients) {
      fuzz::Require(!recipient.empty(), "a recipient from To, Cc or Bcc is not empty");
    }
  }
  // Only line ends before the first message are dropped.
  fuzz::Require(text.ends_with(written), "what is written back is what the file held");
  fuzz::Require(text.substr(0, text.size() - written.size()).find_first_not_of("\r\n") ==
                    std::string_view::npos,
                "nothing but line ends is dropped");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckEnvelopeFile(text, false);
  CheckEnvelopeFile(text, true);
  CheckOutbox(text);
  for (const std::string& address : AddressesOf(text)) {
    fuzz::Require(!address.empty(), "the addresses of a list are not empty");
    if (IsPlainAddress(address)) {
      fuzz::Require(address.front() != '-' && address.find(' ') == std::string::npos,
                    "a plain address has no leading dash and no blank");
    }
  }
  return 0;
}
