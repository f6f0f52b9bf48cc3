/*
 * Reads the reader's outgoing files into an envelope and a message, and writes them back with
 * fewer recipients when some are still due. ParseEnvelopeFile and WithEnvelopeRecipients handle
 * the two "$$" forms. SplitOutbox and WithDueRecipients do the same for the OUTBOX, where the
 * recipients come from the due field if there is one and otherwise from the headers. Each outbox
 * entry holds both the stored text, still quoted, for writing back, and the parsed message,
 * unquoted and without due and Bcc fields, for sending.
 */
#include "gateway/outgoing.h"

#include "gateway/message_text.h"
#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

// A line that begins a message of the OUTBOX: "From - " and a date, with
// the message's own "From:" line right after it. A body line "From - ..."
// is not followed by a header line, so it does not split a message.
bool StartsOutboxMessage(std::string_view text, std::size_t lineStart) {
  // lineStart must be the start of a line, since nothing here looks at the byte before it. Both
  // comparisons regard case.
  if (text.compare(lineStart, 7, "From - ") != 0) return false;
  std::size_t pos = lineStart;
  NextLine(text, pos);
  return text.compare(pos, 5, "From:") == 0;
}

// The mailbox quoting of the writer undone: one ">" off every line that
// begins with one or more ">" and "From ".
std::string UnquoteFromLines(std::string_view stored) {
  std::string text;
  text.reserve(stored.size());
  for (std::size_t pos = 0; pos < stored.size();) {
    std::size_t end = stored.find('\n', pos);
    end = end == std::string_view::npos ? stored.size() : end + 1;
    const std::string_view line = stored.substr(pos, end - pos);
    // ">From x" becomes "From x" and ">>From x" becomes ">From x", while "> From x" stays, because
    // a blank follows the ">". The line's own end is copied with it.
    const std::size_t quotes = line.find_first_not_of('>');
    const bool quoted =
        quotes != 0 && quotes != std::string_view::npos && line.substr(quotes).starts_with("From ");
    text.append(quoted ? line.substr(1) : line);
    pos = end;
  }
  return text;
}

// Where the message's second header field begins: after its first line
// and the lines that continue it.
std::size_t AfterFirstField(std::string_view text) {
  std::size_t pos = 0;
  NextLine(text, pos);
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) NextLine(text, pos);
  return pos;
}

// True when the due field begins at pos; end is then past its line.
bool DueFieldAt(std::string_view text, std::size_t pos, std::size_t& end) {
  // The length test comes first, so text[nameEnd] is not read past the end. The name has 14
  // characters, so the colon must stand at pos + 14. On false, end is left as it was.
  const std::size_t nameEnd = pos + kDueField.size();
  if (nameEnd >= text.size() || text[nameEnd] != ':' ||
      UpperCopy(text.substr(pos, kDueField.size())) != UpperCopy(kDueField)) {
    return false;
  }
  end = pos;
  NextLine(text, end);
  return true;
}

// The outbox form has no envelope: the writer puts the blind copies into a
// Bcc field, which is read into the envelope and never sent.
Envelope EnvelopeFromHeaders(std::string_view message) {
  // The sender stays empty. An address in both To and Cc is listed twice, as nothing here removes
  // repeats.
  Envelope envelope;
  for (const char* field : {"To", "Cc", "Bcc"}) {
    for (std::string& address : AddressesOf(HeaderValue(message, field))) {
      envelope.recipients.push_back(std::move(address));
    }
  }
  return envelope;
}

// The message without the header field of that name (its continuation
// lines too); the body is untouched.
std::string WithoutHeaderField(std::string_view message, std::string_view name) {
  std::string kept;
  kept.reserve(message.size());
  bool inHeader = true;
  bool dropping = false;
  for (std::size_t pos = 0; pos < message.size();) {
    std::size_t end = message.find('\n', pos);
    end = end == std::string_view::npos ? message.size() : end + 1;
    const std::string_view line = message.substr(pos, end - pos);
    pos = end;
    // The empty line is tested before any field name, so from there on lines are kept even if they
    // look like the field.
    if (inHeader && (line == "\r\n" || line == "\n")) inHeader = false;
    if (inHeader) {
      const bool continuation = !line.empty() && (line.front() == ' ' || line.front() == '\t');
      if (!continuation) {
        const std::size_t colon = line.find(':');
        // The choice made at a field's first line holds for its continuation lines, which leave
        // dropping unchanged.
        dropping =
            colon != std::string_view::npos && UpperCopy(line.substr(0, colon)) == UpperCopy(name);
      }
      if (dropping) continue;
    }
    kept.append(line);
  }
  return kept;
}

}  // namespace

// This tests single characters only: no "@" is asked for, and bytes above 127 pass.
bool IsPlainAddress(std::string_view address) {
  if (address.empty() || address.front() == '-') return false;
  for (const char c : address) {
    if (static_cast<unsigned char>(c) <= 32 || c == 127 || c == '<' || c == '>') return false;
  }
  return true;
}

// Splits at commas outside quotes and angle brackets, and AddressOf takes the address out of each
// piece. In "\"Doe, J\" <j@x>, b@y" the first comma is quoted, so the pieces are "\"Doe, J\"
// <j@x>" and " b@y".
std::vector<std::string> AddressesOf(std::string_view value) {
  std::vector<std::string> addresses;
  std::size_t start = 0;
  bool quoted = false;
  int angle = 0;
  for (std::size_t i = 0; i <= value.size(); ++i) {
    // A comma is supposed past the end, so the last address is closed by the same branch as the
    // others.
    const char c = i < value.size() ? value[i] : ',';
    if (c == '"') quoted = !quoted;
    if (!quoted && c == '<') ++angle;
    // A stray ">" must not take the depth below zero, or no later comma would find it at zero.
    if (!quoted && c == '>' && angle > 0) --angle;
    if (c == ',' && !quoted && angle == 0) {
      const std::string address = AddressOf(value.substr(start, i - start));
      if (!address.empty()) addresses.push_back(address);
      start = i + 1;
    }
  }
  return addresses;
}

Result<OutgoingMessage> ParseEnvelopeFile(std::string_view text, bool msgForm) {
  // The reason is the failed file's answer; the status names no file.
  const auto refused = [](std::string reason) { return FailedStatus("", std::move(reason)); };
  OutgoingMessage outgoing;
  std::size_t pos = 0;
  const std::string_view first = NextLine(text, pos);
  if (msgForm ? !first.starts_with("$$ ") : first != "$$") {
    return refused(msgForm ? "the file does not begin with \"$$ \" and the sender"
                           : "the file does not begin with the line \"$$\"");
  }
  // The three characters of "$$ " are skipped: "$$ a@x" gives the sender "a@x".
  if (msgForm) outgoing.envelope.sender = std::string(first.substr(3));
  bool ended = false;
  while (pos < text.size()) {
    const std::string_view line = NextLine(text, pos);
    if (line.empty()) {
      // Tells an envelope closed by an empty line from a file that stops within its recipients,
      // which is refused below.
      ended = true;
      break;
    }
    if (msgForm) {
      if (!line.starts_with("T ")) {
        return refused("an envelope line that is not \"T \" and a recipient: " + std::string(line));
      }
      outgoing.envelope.recipients.emplace_back(line.substr(2));
    } else {
      // Recipients are taken as they stand; this function does not put them through
      // IsPlainAddress.
      outgoing.envelope.recipients.emplace_back(line);
    }
  }
  if (!ended) {
    return refused("the envelope has no empty line after it");
  }
  if (outgoing.envelope.recipients.empty()) {
    return refused("the envelope names no recipient");
  }
  outgoing.message = std::string(text.substr(pos));
  return outgoing;
}

// Copies the first line, passes over the old recipients and writes the new ones. "$$", "a@x",
// "b@y", an empty line and a body, rewritten for b@y alone, become "$$", "b@y", an empty line and
// the same body.
std::string WithEnvelopeRecipients(std::string_view text, bool msgForm,
                                   const std::vector<std::string>& recipients) {
  std::size_t pos = 0;
  NextLine(text, pos);
  std::string rewritten(text.substr(0, pos));
  // The condition itself reads each line, so the loop also consumes the empty line; that is why
  // one is written again after the recipients.
  while (pos < text.size() && !NextLine(text, pos).empty()) {
  }
  for (const std::string& recipient : recipients) {
    rewritten += (msgForm ? "T " : "") + recipient + "\r\n";
  }
  rewritten += "\r\n";
  rewritten.append(text.substr(pos));
  return rewritten;
}

std::string WithDueRecipients(const OutboxEntry& entry,
                              const std::vector<std::string>& recipients) {
  // Works on the stored text, not the parsed one, so the quoting stays and the result can be split
  // again later.
  std::string stored = entry.stored;
  const std::size_t due = AfterFirstField(stored);
  std::size_t dueEnd = 0;
  // An older due field goes first, so the new list replaces it. The position due stays valid,
  // because the erased text began there.
  if (DueFieldAt(stored, due, dueEnd)) stored.erase(due, dueEnd - due);
  std::string field = std::string(kDueField) + ":";
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    // For b@y and c@z the line reads "X-Tarnwick-Due: b@y, c@z". It is kept on one line because
    // DueFieldAt and SplitOutbox read just one.
    field += (i == 0 ? " " : ", ") + recipients[i];
  }
  stored.insert(due, field + "\r\n");
  return entry.separator + stored;
}

std::vector<OutboxEntry> SplitOutbox(std::string_view text) {
  std::vector<OutboxEntry> entries;
  std::vector<std::size_t> starts;
  for (std::size_t pos = 0; pos < text.size();) {
    if (StartsOutboxMessage(text, pos)) starts.push_back(pos);
    const std::size_t end = text.find('\n', pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
  }
  // With no message start at all, the whole text counts as lying before the first message. If it
  // is only CRs and LFs, it makes no entry.
  const std::size_t first = starts.empty() ? text.size() : starts.front();
  if (text.substr(0, first).find_first_not_of("\r\n") != std::string_view::npos) {
    OutboxEntry junk;
    junk.isMessage = false;
    junk.stored = std::string(text.substr(0, first));
    junk.parsed.message = junk.stored;
    entries.push_back(std::move(junk));
  }
  for (std::size_t i = 0; i < starts.size(); ++i) {
    // A message runs to the next start or the end of the text, so separator and stored together
    // give back these bytes exactly.
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
    std::size_t bodyStart = starts[i];
    NextLine(text, bodyStart);
    OutboxEntry entry;
    entry.separator = std::string(text.substr(starts[i], bodyStart - starts[i]));
    entry.stored = std::string(text.substr(bodyStart, end - bodyStart));
    entry.parsed.message = UnquoteFromLines(entry.stored);
    const std::size_t due = AfterFirstField(entry.parsed.message);
    std::size_t dueEnd = 0;
    if (DueFieldAt(entry.parsed.message, due, dueEnd)) {
      // Skips the name and its colon. The addresses must be read before the erase, since the line
      // is a view into the same string.
      std::size_t valueAt = due + kDueField.size() + 1;
      entry.parsed.envelope.recipients = AddressesOf(NextLine(entry.parsed.message, valueAt));
      entry.parsed.message.erase(due, dueEnd - due);
    } else {
      entry.parsed.envelope = EnvelopeFromHeaders(entry.parsed.message);
    }
    // This must follow EnvelopeFromHeaders, which still needs the Bcc field for its recipients.
    entry.parsed.message = WithoutHeaderField(entry.parsed.message, "Bcc");
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tarnwick::gateway
