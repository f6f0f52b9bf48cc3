// Address books: any bytes make a book, and the picker shows its books and
// the addresses of the first.

#include "addressbook/address_book.h"

#include "fuzz_support.h"
#include "platform/codepage.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  const std::uint8_t keys = input.Byte();
  box.Clear();
  box.Write("ADDRBOOK/friends.adr", input.Rest());
  box.Write("ADDRBOOK/aliases.adr", "Pat <pat@example.org>\r\n");

  Settings settings = box.settings;
  const std::vector<std::string> books = FindAddressBooks(box.platform.files, settings);
  fuzz::Require(books.size() == 2, "both books are found");
  for (const std::string& entry : ReadAddressBook(box.platform.files, "ADDRBOOK\\friends.adr")) {
    std::size_t characters = 0;
    for (const char c : entry) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    fuzz::Require(!entry.empty() && characters <= 78 && entry[0] != ';',
                  "entries are the lines that are no comment, cut to 78 characters");
    fuzz::Require(IsValidUtf8(entry), "entries are UTF-8");
  }

  Store store;
  ListView view;
  PickedAddress picked;
  AddressBookContext context{box.platform, settings, store, view, picked};
  // Into the first book, a few rows down, Enter picks, Esc leaves.
  box.terminal.keys.push_back({ch::kEnter, scan::kEnter});
  for (int i = 0; i < (keys & 7); ++i) box.terminal.keys.push_back({0, scan::kDown});
  if (keys & 8) box.terminal.keys.push_back({ch::kEnter, scan::kEnter});
  PickAddress(context);
  box.terminal.keys.clear();
  return 0;
}
