#include "sending/address_list.h"

#include "platform/text.h"

namespace tarnwick {
namespace {

using text::IsWhiteSpace;
using text::TrimmedWhiteSpace;

// Blanks collapsed into one, as a phrase reads.
std::string Collapsed(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (IsWhiteSpace(c)) {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// One mailbox's text, split into its parts as they were read.
struct Pieces {
  std::string phrase;   // words outside quotes, angle brackets and comments
  std::string quoted;   // the unquoted text of quoted strings
  std::string angle;    // what stood in <>
  std::string comment;  // the first comment
  bool hasAngle = false;
};

Mailbox MailboxOf(const Pieces& pieces) {
  Mailbox mailbox;
  if (pieces.hasAngle) {
    mailbox.address = TrimmedWhiteSpace(pieces.angle);
    mailbox.name =
        Collapsed(pieces.quoted.empty() ? pieces.phrase : pieces.quoted + " " + pieces.phrase);
    if (mailbox.name.empty()) mailbox.name = Collapsed(pieces.comment);
  } else {
    // A bare address; a quoted local part ("a b"@x) comes back quoted.
    mailbox.address = TrimmedWhiteSpace(
        pieces.quoted.empty() ? pieces.phrase : "\"" + pieces.quoted + "\"" + pieces.phrase);
    mailbox.name = Collapsed(pieces.comment);
  }
  return mailbox;
}

}  // namespace

std::vector<Mailbox> ParseAddressList(std::string_view text) {
  std::vector<Mailbox> mailboxes;
  Pieces pieces;
  auto finish = [&] {
    Mailbox mailbox = MailboxOf(pieces);
    if (!mailbox.address.empty()) mailboxes.push_back(std::move(mailbox));
    pieces = Pieces{};
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
        pieces.quoted.push_back(text[i]);
      }
    } else if (c == '(') {
      std::string comment;
      int depth = 1;
      for (++i; i < text.size() && depth > 0; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
          comment.push_back(text[++i]);
          continue;
        }
        if (text[i] == '(') ++depth;
        if (text[i] == ')' && --depth == 0) break;
        comment.push_back(text[i]);
      }
      if (pieces.comment.empty()) pieces.comment = comment;
    } else if (c == '<') {
      const std::size_t close = text.find('>', i);
      pieces.angle = std::string(text.substr(
          i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
      pieces.hasAngle = true;
      if (close == std::string_view::npos) break;
      i = close;
    } else if (c == ',' || c == ';') {
      finish();
    } else if (c == ':' && !pieces.hasAngle) {
      pieces = Pieces{};  // a group's name: its members follow
    } else {
      pieces.phrase.push_back(c);
    }
  }
  finish();
  return mailboxes;
}

std::string FormatMailbox(const Mailbox& mailbox) {
  const std::string name = Collapsed(mailbox.name);
  if (name.empty() || name == mailbox.address) return mailbox.address;
  // The specials of RFC 5322 3.2.3 may not stand in an unquoted phrase.
  const bool needsQuotes = name.find_first_of("()<>[]:;@\\,.\"") != std::string::npos;
  if (!needsQuotes) return name + " <" + mailbox.address + ">";
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return quoted + "\" <" + mailbox.address + ">";
}

}  // namespace tarnwick
