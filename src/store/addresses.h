#pragma once
// The mailboxes of From and To texts: the name the list shows, the bare
// address, and a text cut to a record field's capacity.

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwick {

// The display name of the first mailbox of a From or To text, without the
// quotes that enclose it or the parentheses of an «addr (Full Name)»
// comment, or its mail address when the list shows addresses.
std::string DisplayNameOf(std::string_view text, bool showAddresses);
// The bare mail address of a From or To text.
std::string AddressOf(std::string_view text);
// A cleaned From or To text that fits in capacity characters: as it is when
// it fits, else its first mailbox, and when that is still too long the
// display name (up to the 25 characters of the list's name column, quoted
// where it needs to be) in front of as much of the address, in angle
// brackets, as is left.
std::string FitAddressText(std::string_view text, std::size_t capacity);

}  // namespace tarnwick
