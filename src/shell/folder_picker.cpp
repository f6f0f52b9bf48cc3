#include "shell/folder_picker.h"

#include <array>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "platform/settings.h"
#include "screen/boxes.h"
#include "screen/line_editor.h"
#include "screen/pick_list.h"
#include "shell/list_kinds.h"
#include "store/copying.h"
#include "store/header_fields.h"
#include "store/records.h"

namespace tarnwick {
namespace {

// The bytes of a folder's header that the picker shows as its display name.
constexpr std::size_t kDisplayNameShown = 30;
constexpr std::size_t kDisplayNameRead = 32;
constexpr std::size_t kDisplayNameStored = 32;
constexpr FolderKind kLastKnownKind = FolderKind::kMessageDir;

bool IsKnownKind(FolderKind kind) {
  return kind >= FolderKind::kNewMail && kind <= kLastKnownKind;
}

// One line of the folder list split into its fields; nothing for a line
// that is skipped.
struct FolderLine {
  FolderKind kind = FolderKind::kNewMail;
  std::string_view path = "";
  std::string_view description = "";
};

std::optional<FolderLine> SplitFolderLine(std::string_view line) {
  if (line.empty() || line[0] == ';') return std::nullopt;
  const std::size_t kindEnd = line.find(' ');
  if (kindEnd == std::string_view::npos) return std::nullopt;
  const std::optional<std::int16_t> kind = ParseSettingNumber(line.substr(0, kindEnd));
  if (!kind) return std::nullopt;
  FolderLine fields;
  fields.kind = static_cast<FolderKind>(*kind);  // any number the line holds
  const std::string_view rest = line.substr(kindEnd + 1);
  const std::size_t pathEnd = rest.find(' ');
  fields.path = rest.substr(0, pathEnd);
  if (pathEnd != std::string_view::npos) fields.description = rest.substr(pathEnd + 1);
  return fields;
}

// The mask's directory part: everything up to and including its last
// separator ("\" as written on DOS, "/" in a Linux path).
std::string_view DirectoryPart(std::string_view mask) {
  const std::size_t cut = mask.find_last_of("\\/");
  return mask.substr(0, cut == std::string_view::npos ? 0 : cut + 1);
}

// A folder's display name as its header holds it: the first 30 of its first
// 32 bytes, zero bytes included, padded with zero bytes when the file is
// shorter. Nothing when the file cannot be opened.
std::optional<std::string> DisplayNameOfFolder(Platform& platform, std::string_view path) {
  Result<File> file = TryOpenFile(platform.files, path, OpenMode::kRead);
  if (!file) return std::nullopt;
  std::array<char, kDisplayNameRead> header{};
  const std::size_t got = file->ReadSome(header.data(), header.size());
  file->Close();
  std::string name(header.data(), std::min(got, kDisplayNameShown));
  name.resize(kDisplayNameShown, '\0');
  return name;
}

// The messages a folder's index holds, as of the last time the folder
// was opened; -1 when it has no index.
std::int32_t IndexedMessages(Platform& platform, std::string_view folderPath) {
  const Result<File> index = TryOpenFile(platform.files, IndexPathOf(folderPath), OpenMode::kRead);
  return index ? CountRecords(*index) : -1;
}

void AddMaskEntries(Platform& platform, Settings& settings, const FolderLine& line,
                    std::vector<FolderEntry>& entries) {
  settings.FOLDER_DIR = DirectoryPart(line.path);
  for (const DirEntry& found : FindFiles(platform.files, line.path)) {
    FolderEntry entry;
    entry.kind = FolderKind::kFolder;
    entry.path = std::string(DirectoryPart(line.path)) + found.name;
    // The directory search of DOS returns names in capitals; the picker's
    // hotkeys look for them so.
    entry.label = UpperCopy(found.name);
    const std::optional<std::string> displayName = DisplayNameOfFolder(platform, entry.path);
    if (!displayName) {
      entry.description = "NOT FOUND!!!";
    } else if (!line.description.empty()) {
      entry.description = line.description;
    } else {
      entry.description = *displayName;
    }
    if (displayName) entry.messageCount = IndexedMessages(platform, entry.path);
    entries.push_back(entry);
  }
}

FolderEntry NewMailEntry(const Settings& settings) {
  FolderEntry entry;
  entry.kind = FolderKind::kNewMail;
  entry.path = settings.NEWMAIL.view();
  entry.label = FolderKindLabel(FolderKind::kNewMail);
  entry.description = "New mails";
  return entry;
}

void ShowUnknownKind(Program& program) {
  MessageBox(program.platform.console, "Unknown folder kind!", colour::kRed, colour::kWhite);
  GetKey(program.platform);
}

bool FileCanBeOpened(Platform& platform, std::string_view path) {
  return TryOpenFile(platform.files, path, OpenMode::kRead).ok();
}

void WriteNewFolder(Platform& platform, std::string_view folderPath, std::string_view indexPath,
                    std::string_view displayName) {
  std::string header(displayName.substr(0, kDisplayNameStored));
  header.resize(kFolderHeaderSize, '\0');
  // The user said yes to overwriting what has the name: it goes, a link
  // itself rather than the file it leads to, and the new files are made
  // exclusively.
  EraseFile(platform.files, folderPath);
  EraseFile(platform.files, indexPath);
  File folder = OpenFile(platform.files, folderPath, OpenMode::kCreateNew);
  folder.Write(header);
  folder.Close();
  File index = OpenFile(platform.files, indexPath, OpenMode::kCreateNew);
  index.Close();
}

// The picker's second column: the descriptions, and when a folder file is
// listed, the message counts beside them, right-aligned after the widest
// description.
std::vector<std::string> SecondColumn(const std::vector<FolderEntry>& entries) {
  std::vector<std::string> column;
  int widest = 0;
  bool counted = false;
  for (const FolderEntry& entry : entries) {
    column.push_back(TextLineToUtf8(entry.description.view()));
    widest = std::max(widest, TextCells(column.back()));
    counted = counted || entry.messageCount >= 0;
  }
  if (!counted) return column;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int32_t count = entries[i].messageCount;
    std::string number = count >= 0 ? std::to_string(count) : "";
    if (number.size() < 6) number.insert(0, 6 - number.size(), ' ');
    column[i] = FitCells(column[i], widest) + number;
  }
  return column;
}

// The last part of a path, "\" or "/" ending it skipped.
std::string_view LastPathPart(std::string_view path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// A folder's display name without the zero bytes and blanks that pad it.
std::string FolderNameOf(Platform& platform, std::string_view path) {
  std::string name = DisplayNameOfFolder(platform, path).value_or("");
  name.erase(std::min(name.find('\0'), name.size()));
  name.erase(name.find_last_not_of(' ') + 1);
  return name.empty() ? std::string(LastPathPart(path)) : TextLineToUtf8(name);
}

}  // namespace

std::string ShownListName(Program& program) {
  const ShownList& shown = program.store.shown;
  const std::string_view path = shown.CurrentPath.view();
  switch (shown.CurrentKind) {
    case FolderKind::kNewMail:
      return "New mail";
    case FolderKind::kOutbox:
      return "Outbox";
    case FolderKind::kFolder:
      return FolderNameOf(program.platform, path);
    case FolderKind::kMessageDir:
      return LastPathPart(path).empty() ? "Messages" : std::string(LastPathPart(path));
    default:
      break;
  }
  if (program.digest.state == DigestState::kShown) return program.digest.digestName;
  return TextLineToUtf8(LastPathPart(path));
}

std::string_view FolderKindLabel(FolderKind kind) {
  const int number = static_cast<int>(kind);
  if (number >= 0 && number < static_cast<int>(KindLabels.size())) {
    return KindLabels[static_cast<std::size_t>(number)];
  }
  if (kind == FolderKind::kMessageDir) return "--MSG-Dir--";
  return "-Unknown-";
}

std::vector<FolderEntry> ReadFolderList(Platform& platform, Settings& settings) {
  Result<File> file = TryOpenFile(platform.files, kFolderListFile, OpenMode::kRead);
  if (!file) return {NewMailEntry(settings)};
  TextReader reader(std::move(*file));
  std::vector<FolderEntry> entries;
  while (!reader.AtEnd()) {
    const std::string text = reader.ReadLine();
    const std::optional<FolderLine> line = SplitFolderLine(text);
    if (!line) continue;
    if (line->kind == FolderKind::kFolder) {
      AddMaskEntries(platform, settings, *line, entries);
      continue;
    }
    FolderEntry entry;
    entry.kind = line->kind;
    entry.path = line->path;
    entry.label = FolderKindLabel(line->kind);
    entry.description = line->description;
    entries.push_back(entry);
  }
  return entries;
}

bool PickFolder(Program& program) {
  const std::vector<FolderEntry> entries = ReadFolderList(program.platform, program.settings);
  PickTable table;
  for (const FolderEntry& entry : entries) {
    table.PickColumn1.push_back(TextLineToUtf8(entry.label.view()));
  }
  table.PickColumn2 = SecondColumn(entries);
  const PickResult result =
      PickList(program.platform, table, static_cast<int>(entries.size()), PickListKind::kFolder);
  // The empty row of an empty picker names no list.
  if (result.outcome != PickOutcome::kChosen || result.row < 0 ||
      result.row >= static_cast<int>(entries.size())) {
    return false;
  }
  const FolderEntry& chosen = entries[static_cast<std::size_t>(result.row)];
  // A kind this version cannot open is refused instead of being opened
  // as something it is not.
  if (!IsKnownKind(chosen.kind)) {
    ShowUnknownKind(program);
    return false;
  }
  program.TargetPath = chosen.path.view();
  program.TargetKind = chosen.kind;
  return true;
}

void MakeNewFolder(Program& program) {
  Platform& platform = program.platform;
  program.TargetPath = "newfold";
  std::string fileName = program.TargetPath.str();
  std::string displayName = "New folder";
  if (!InputDialog(platform, "Make new folder", "Folder file:      ", 8, fileName)) {
    return;
  }
  program.TargetPath = fileName;
  if (!InputDialog(platform, "Make new folder", "Folder name:", 32, displayName)) {
    return;
  }
  // The folder's header holds its name in the code page.
  displayName = Utf8ToCwiLetters(displayName);
  // No name would make a hidden ".vud" that no mask lists.
  if (fileName.empty()) return;
  const std::string base = program.settings.FOLDER_DIR.str() + fileName;
  const std::string folderPath = base + ".vud";
  if (FileCanBeOpened(platform, folderPath)) {
    MessageBox2(platform.console, "Folder exists!!!", "Overwrite? ", colour::kRed, colour::kWhite);
    GetKey(platform);
    if (!IsYes(platform.key)) return;
  }
  WriteNewFolder(platform, folderPath, base + ".idx", displayName);
}

}  // namespace tarnwick
