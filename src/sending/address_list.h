#pragma once
// Address lists as RFC 5322 writes them (To, Cc, Reply-To, a line of an
// address book): mailboxes parted by commas, each a bare address, a display
// name and an address in angle brackets, or an address with a comment
// name; a display name may be quoted and hold commas. Groups ("team: a, b;")
// contribute their members.

#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct Mailbox {
  std::string name;     // the display name, unquoted; empty when there is none
  std::string address;  // local@domain, as written
};

// The mailboxes of the text, in order; none for text that holds no address.
std::vector<Mailbox> ParseAddressList(std::string_view text);

// "Name <address>", the name quoted (and its quotes and backslashes escaped)
// when it holds a character that must not stand bare in a phrase; the bare
// address when there is no name.
std::string FormatMailbox(const Mailbox& mailbox);

}  // namespace tarnwick
