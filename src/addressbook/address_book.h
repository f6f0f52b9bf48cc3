#pragma once
// Address books: plain text files of one address per line in the
// ADDRESSBOOK directory, and the picker through which the user chooses a
// book and then an address from it, makes new books, adds addresses and
// opens a book in the editor.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "screen/message_list.h"
#include "store/store.h"

namespace tarnwick {

// The text last picked from a book, in UTF-8: empty at start-up, replaced
// each time the picker ends with a choice.
using PickedAddress = std::string;

// What the picker works with: the screen and keyboard, the settings, and
// the shown list, which it redraws between its dialogs and whose cursor
// message supplies the first text of a new address.
struct AddressBookContext {
  Platform& platform;
  const Settings& settings;
  Store& store;
  const ListView& view;
  PickedAddress& LastPickedAddress;
};

// The books in the ADDRESSBOOK directory ("*.adr", found without regard to
// letter case), by their names on disk, in the order of the search.
std::vector<std::string> FindAddressBooks(const FileSystem& files, const Settings& settings);

// The entries of a book as the picker offers them, in UTF-8: every line
// that is not empty and is no comment (";"), cut to 78 characters, in file
// order. A line that is valid UTF-8 is taken as it is, any other as CWI-2.
std::vector<std::string> ReadAddressBook(const FileSystem& files, std::string_view path);

// The book list, then the address list of the chosen book. True when an
// address was picked; it is then in LastPickedAddress. Esc in the address
// list goes back to the book list, read again.
bool PickAddress(AddressBookContext& context);

// Insert in the book list makes a new, empty book; F4 opens the highlighted
// book in the editor.
void AddBook(AddressBookContext& context, std::string_view bookName, bool editIt);
// Insert in the address list appends an address to the open book, starting
// from the sender of the message at the cursor; F4 opens the book in the
// editor.
void AddAddress(AddressBookContext& context, std::string_view bookName, bool editIt);

}  // namespace tarnwick
