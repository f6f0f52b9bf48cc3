#include "addressbook/address_book.h"

#include <optional>

#include "platform/codepage.h"
#include "platform/process.h"
#include "screen/boxes.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"
#include "store/header_fields.h"
#include "store/list_rows.h"
#include "store/records.h"

namespace tarnwick {
namespace {

// Below the 80 characters of PickedAddress, so a cut entry fits there whole.
constexpr std::size_t kEntryShown = 78;

// The first count characters of UTF-8 text.
std::string FirstCharacters(const std::string& utf8, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < utf8.size(); ++n) {
    char32_t ch = 0;
    if (!ReadUtf8(utf8, pos, ch)) ++pos;
  }
  return utf8.substr(0, pos);
}

// Joins without adding a separator, so ADDRESSBOOK has to end in its own.
std::string BookPath(const Settings& settings, std::string_view bookName) {
  return settings.ADDRESSBOOK.str() + std::string(bookName);
}

// The message list under the dialogs, drawn again between them.
void RedrawList(AddressBookContext& context) {
  MessageList& list = context.store.list;
  if (!list.ListFile.IsOpen()) return;
  ListFileRows rows(list, context.view, ShowsDateColumn(context.platform.console));
  DrawMessageList(context.platform.console, context.view, context.store.counters, list.ListCount,
                  rows);
}

void EditBook(AddressBookContext& context, std::string_view bookName) {
  const Settings& settings = context.settings;
  const ChildProgramSettings programs{settings.COMMAND.str(), settings.VIEWER.str(),
                                      settings.EDITOR.str()};
  if (RunChildProgram(context.platform, programs, ChildUse::kEdit, BookPath(settings, bookName)) ==
      ChildOutcome::kNotStarted) {
    MessageBox2(context.platform.console, "The editor could not be started:", settings.EDITOR,
                colour::kRed, colour::kWhite);
    GetKey(context.platform);
  }
}

// The sender of the message at the cursor, or nothing in an empty list.
std::string CursorSender(AddressBookContext& context) {
  MessageList& list = context.store.list;
  if (list.ListCount == 0 || !list.ListFile.IsOpen()) return {};
  return ReadRecord(list, context.view.ListCursor).from.str();
}

// Appends one line; a last line without its line end gets one first, so
// that the new address does not run on from the old one.
void AppendLine(const FileSystem& files, const std::string& path, std::string_view line) {
  File book = OpenFile(files, path, OpenMode::kReadWrite);
  const std::int64_t size = book.Size();
  std::string bytes;
  // An empty book has no last byte to look at. Otherwise a lone CR counts as a line end too. A
  // book holding just "a@b" that is given "c@d" gets 7 bytes written at offset 3, CR LF first, and
  // ends up 10 bytes long.
  if (size > 0) {
    char last = 0;
    book.Seek(size - 1);
    book.ReadExact(&last, 1);
    if (last != '\n' && last != '\r') bytes = "\r\n";
  }
  bytes += std::string(line) + "\r\n";
  book.Seek(size);
  book.Write(bytes);
  book.Close();
}

// Keeps the order of the rows, so the row in a PickResult is also the index into the caller's
// vector.
PickTable OneColumn(const std::vector<std::string>& rows) {
  PickTable table;
  for (const std::string& row : rows) table.PickColumn1.push_back(row);
  return table;
}

}  // namespace

std::vector<std::string> FindAddressBooks(const FileSystem& files, const Settings& settings) {
  std::vector<std::string> names;
  for (const DirEntry& found : FindFiles(files, BookPath(settings, "*.adr"))) {
    names.push_back(found.name);
  }
  return names;
}

std::vector<std::string> ReadAddressBook(const FileSystem& files, std::string_view path) {
  TextReader reader(OpenFile(files, path, OpenMode::kRead));
  std::vector<std::string> entries;
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine();
    if (line.empty() || line[0] == ';') continue;
    entries.push_back(FirstCharacters(TextLineToUtf8(line), kEntryShown));
  }
  return entries;
}

bool PickAddress(AddressBookContext& context) {
  Platform& platform = context.platform;
  for (;;) {
    const std::vector<std::string> books = FindAddressBooks(platform.files, context.settings);
    if (books.empty()) {
      MessageBox(platform.console, "No address book found", colour::kRed, colour::kWhite);
      GetKey(platform);
      return false;
    }
    // Shown as the directory search of DOS returns names, in capitals, which
    // is also how the hotkeys A and S look for A.ADR and SELF.ADR.
    std::vector<std::string> shownNames;
    for (const std::string& name : books) shownNames.push_back(UpperCopy(name));
    const PickResult book = PickList(platform, OneColumn(shownNames),
                                     static_cast<int>(books.size()), PickListKind::kAddressBook);
    if (book.outcome == PickOutcome::kEscape) return false;
    const std::string& bookName = books[static_cast<std::size_t>(book.row)];
    if (book.outcome == PickOutcome::kInsert) {
      AddBook(context, bookName, platform.key.scan == scan::kF4);
      return false;
    }

    const std::vector<std::string> entries =
        ReadAddressBook(platform.files, BookPath(context.settings, bookName));
    const PickResult address = PickList(platform, OneColumn(entries),
                                        static_cast<int>(entries.size()), PickListKind::kAddress);
    if (address.outcome == PickOutcome::kEscape) {
      RedrawList(context);
      continue;
    }
    if (address.outcome == PickOutcome::kInsert) {
      AddAddress(context, bookName, platform.key.scan == scan::kF4);
      return false;
    }
    // A book with no entries shows one empty row, which picks the empty text.
    const auto row = static_cast<std::size_t>(address.row);
    context.LastPickedAddress = row < entries.size() ? entries[row] : std::string();
    return true;
  }
}

void AddBook(AddressBookContext& context, std::string_view bookName, bool editIt) {
  if (editIt) {
    EditBook(context, bookName);
    return;
  }
  Platform& platform = context.platform;
  RedrawList(context);
  std::string name = "new";
  if (!InputDialog(platform, "Add book", "Filename:", 8, name)) return;
  // No name would make a book ".ADR" that the list does not show.
  if (name.empty()) return;
  const std::string path = BookPath(context.settings, name + ".ADR");
  if (TryOpenFile(platform.files, path, OpenMode::kRead)) {
    MessageBox2(platform.console, "Book exists!!!", "Overwrite? ", colour::kRed, colour::kWhite);
    GetKey(platform);
    if (!IsYes(platform.key)) return;
  }
  OpenFile(platform.files, path, OpenMode::kCreate).Close();
}

void AddAddress(AddressBookContext& context, std::string_view bookName, bool editIt) {
  if (editIt) {
    EditBook(context, bookName);
    return;
  }
  RedrawList(context);
  // The books are written in UTF-8; the list's sender is in the code page.
  std::string address = CwiToUtf8(CursorSender(context));
  if (!InputDialog(context.platform, "Add", "New address:", 70, address)) return;
  if (address.empty()) return;  // an empty line would be no entry
  AppendLine(context.platform.files, BookPath(context.settings, bookName), address);
}

}  // namespace tarnwick
