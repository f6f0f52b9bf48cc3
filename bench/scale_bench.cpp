// tarnwick-scale-bench: how the program answers keys on very large lists.
//
//   tarnwick-scale-bench [RECORDS [PICKER_ROWS [NEWMAIL_FILES]]]
//                         (defaults: 1 000 000 records, 10 000 rows, 100 000 files)
//
// Runs the real main loop on a scripted keyboard over a folder list of
// RECORDS messages (its index up to date, so opening reads no message),
// on a screen of 80 x 25 and again of 200 x 60 (55 rows a page, the date
// column shown), and times every key from the moment it is taken to the moment the next
// key is asked for, with the screen drawn: cursor keys, selection, the
// searches F7, Ctrl+F7, Ctrl+P, X and H that find nothing and so read the
// whole list, and select all. Then the folder picker over a folder list of
// PICKER_ROWS lines and the address picker over a book of as many
// addresses, the attachment picker of the composer over an ATTACH_DIR of
// as many files, and the new-mail list of NEWMAIL_FILES files, started
// twice: without the new-mail index, and with the one that quitting wrote.
// One screen refresh is taken as 16 ms.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cores.h"
#include "platform/platform.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "store/index_scan.h"
#include "store/newmail.h"
#include "store/records.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double kRefreshSeconds = 0.016;

struct NoMoreKeys {};

// Delivers labelled keys and notes how long the program took over each.
class TimedKeyboard final : public Terminal {
 public:
  struct Step {
    std::string label;  // empty: not timed (typing into a dialog)
    KeyState key;
  };
  std::deque<Step> steps;
  std::map<std::string, std::vector<double>> seconds;

  void Add(const std::string& label, KeyState key, int times = 1) {
    for (int i = 0; i < times; ++i) steps.push_back({label, key});
  }
  void Type(const std::string& text) {
    for (const char c : text) steps.push_back({"", {static_cast<std::uint8_t>(c), 0}});
  }

  KeyState ReadKey(Console&) override {
    const Clock::time_point now = Clock::now();
    if (!firstAsked) firstAsked = now;
    Finish(now);
    if (steps.empty()) throw NoMoreKeys{};
    const Step step = steps.front();
    steps.pop_front();
    pending_ = step.label;
    taken_ = Clock::now();
    return step.key;
  }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override {}
  void Resume(Console&) override {}

  // The last key taken is timed to now: the program has ended after it.
  void Finish(Clock::time_point now = Clock::now()) {
    if (!pending_.empty()) {
      seconds[pending_].push_back(std::chrono::duration<double>(now - taken_).count());
    }
    pending_.clear();
  }

  std::optional<Clock::time_point> firstAsked;  // when the program first asked for a key

 private:
  std::string pending_;
  Clock::time_point taken_;
};

class NoProcesses final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>&) override { return 127; }
};

constexpr KeyState Scan(std::uint8_t code) {
  return {0, code};
}
constexpr KeyState kEnter{ch::kEnter, scan::kEnter};
constexpr KeyState kEsc{ch::kEsc, scan::kEsc};

// The last message of the big folder, 100 bytes with its 0x1A, and the
// record a build makes of it: an index is used as up to date only while its
// last message is in the folder where its record says.
constexpr std::string_view kLastMessage =
    "Subject: the last message\n\n"
    "This body fills the message up to one hundred bytes in all.............\n\x1A";
static_assert(kLastMessage.size() == 100);

IndexRecord LastMessageRecord() {
  std::string folder(128, '\0');
  folder += kLastMessage;
  const std::vector<std::uint8_t> bytes(folder.begin(), folder.end());
  return ScanFolderBytes(bytes, FolderKind::kFolder).at(0);
}

// A folder of records messages of 100 bytes each, as a sparse file, with an
// up-to-date index beside it: dates spread over years, senders all different.
// Only the last message is written out, with the 0x1A before it.
void WriteBigFolder(std::int32_t records) {
  fs::create_directories("VUD");
  const std::int64_t folderSize = 128 + std::int64_t{records} * 100;
  {
    std::ofstream folder("VUD/BIG.VUD", std::ios::binary);
    folder << "Big folder";
    folder.seekp(folderSize - 101);
    folder << '\x1A' << kLastMessage;
  }
  fs::resize_file("VUD/BIG.VUD", static_cast<std::uintmax_t>(folderSize));
  const IndexRecord last = LastMessageRecord();
  std::ofstream index("VUD/BIG.IDX", std::ios::binary);
  std::vector<char> block;
  block.reserve(kIndexRecordSize * 4096);
  for (std::int32_t i = 0; i < records; ++i) {
    IndexRecord record;
    const std::string n = std::to_string(i);
    record.from = "Sender " + n + " <s" + n + "@example.org>";
    record.to = "demo@tarnwick.example";
    record.subject = "Subject of message " + n;
    record.dateText = "Mon, 12 Jan 2026 10:20:30 +0100";
    record.dateKey = 1000000 + static_cast<std::int32_t>((i * 7919LL) % 20000000);
    record.size = 100;
    record.bodySize = 40;
    record.offset = 128 + i * 100;
    if (i + 1 == records) {
      record.checksum = last.checksum;
      record.bodySize = last.bodySize;
    }
    const RecordBytes bytes = EncodeIndexRecord(record);
    block.insert(block.end(), bytes.begin(), bytes.end());
    if (block.size() >= kIndexRecordSize * 4096) {
      index.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  index.write(block.data(), static_cast<std::streamsize>(block.size()));
}

void WritePickerFiles(int rows) {
  std::ofstream folders("folders.ini", std::ios::binary);
  folders << "0 CNM\\ New mail\r\n2 VUD\\*.VUD\r\n";
  for (int i = 0; i < rows; ++i)
    folders << "3 MAIL\\M" << i << ".MBX Mailbox number " << i << "\r\n";
  fs::create_directories("ADDRBOOK");
  std::ofstream book("ADDRBOOK/big.adr", std::ios::binary);
  for (int i = 0; i < rows; ++i) book << "Person " << i << " <p" << i << "@example.org>\r\n";
}

void WriteNewMail(int files) {
  fs::create_directories("CNM");
  for (int i = 0; i < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CNM/%08d.CNM", i);
    std::ofstream(name, std::ios::binary)
        << "From: Sender " << i << " <s" << i << "@example.org>\r\nSubject: New mail " << i
        << "\r\nDate: Mon, 12 Jan 2026 10:20:30 +0100\r\n\r\nBody\r\n";
  }
}

void Report(const TimedKeyboard& keyboard, const std::vector<std::string>& order) {
  std::printf("%-34s %6s %12s %12s\n", "key", "times", "worst ms", "median ms");
  for (const std::string& label : order) {
    const auto found = keyboard.seconds.find(label);
    if (found == keyboard.seconds.end()) continue;
    std::vector<double> times = found->second;
    std::sort(times.begin(), times.end());
    const double worst = times.back();
    std::printf("%-34s %6zu %12.3f %12.3f%s\n", label.c_str(), times.size(), worst * 1000,
                times[times.size() / 2] * 1000,
                worst <= kRefreshSeconds ? "" : "  (over a refresh)");
  }
}

// The screen the keys are timed on.
struct ScreenSize {
  int columns = kScreenColumns;
  int rows = kScreenRows;
};

// Returns the seconds from start-up to the first key asked for (the list shown).
// afterwards sees the program once the keys have run out.
double RunMainLoopTimed(TimedKeyboard& keyboard, const std::string& target, FolderKind kind,
                        const std::function<void(const Program&)>& afterwards = {},
                        ScreenSize screen = {}) {
  SystemClock clock;
  NoProcesses processes;
  Platform platform(keyboard, clock, processes);
  ResizeScreen(platform.console, screen.columns, screen.rows);
  Program program(platform);
  const Clock::time_point start = Clock::now();
  try {
    StartUp(program);
    program.TargetPath = target;
    SelectFolderKind(program, kind);
    RunMainLoop(program);
    keyboard.Finish();
  } catch (const NoMoreKeys&) {
  }
  if (afterwards) afterwards(program);
  CloseList(program.store.list);
  const Clock::time_point shown = keyboard.firstAsked.value_or(Clock::now());
  return std::chrono::duration<double>(shown - start).count();
}

void MessageListKeys(std::int32_t records, ScreenSize screen) {
  TimedKeyboard keyboard;
  keyboard.Add("open (first key asked)", Scan(scan::kDown));
  keyboard.Add("Down", Scan(scan::kDown), 200);
  keyboard.Add("PgDn", Scan(scan::kPgDn), 100);
  keyboard.Add("Ctrl+End", Scan(scan::kCtrlEnd), 3);
  keyboard.Add("Up", Scan(scan::kUp), 200);
  keyboard.Add("PgUp", Scan(scan::kPgUp), 100);
  keyboard.Add("Insert (select, move down)", Scan(scan::kInsert), 100);
  keyboard.Add("Ctrl+Home", Scan(scan::kCtrlHome), 3);
  keyboard.Add("", Scan(scan::kF7));
  keyboard.Type("NO SUCH TEXT");
  keyboard.Add("F7 search, nothing found", kEnter);
  keyboard.Add("Ctrl+F7 search again", Scan(scan::kCtrlF7), 2);
  keyboard.Add("Ctrl+End", Scan(scan::kCtrlEnd));
  keyboard.Add("Ctrl+P from the last, none", {0x10, 0x19}, 2);
  keyboard.Add("Ctrl+Home", Scan(scan::kCtrlHome));
  keyboard.Add("", {'X', 0x2D});
  keyboard.Type("NO SUCH TEXT");  // the first letter replaces the text offered
  keyboard.Add("X selective search, none", kEnter);
  keyboard.Add("H select digests, none", {'H', 0x23}, 2);
  keyboard.Add("Grey+ select all", {'+', scan::kGreyPlus}, 2);
  keyboard.Add("Grey- select none", {'-', scan::kGreyMinus}, 2);
  keyboard.Add("Down", Scan(scan::kDown));
  const Clock::time_point start = Clock::now();
  RunMainLoopTimed(keyboard, "VUD\\BIG.VUD", FolderKind::kFolder, {}, screen);
  std::printf("Message list of %d records on %d x %d (whole run %.2f s)\n", records, screen.columns,
              screen.rows, std::chrono::duration<double>(Clock::now() - start).count());
  Report(keyboard,
         {"open (first key asked)", "Down", "PgDn", "Up", "PgUp", "Ctrl+End", "Ctrl+Home",
          "Insert (select, move down)", "F7 search, nothing found", "Ctrl+F7 search again",
          "Ctrl+P from the last, none", "X selective search, none", "H select digests, none",
          "Grey+ select all", "Grey- select none"});
}

void PickerKeys(int rows) {
  WritePickerFiles(rows);
  TimedKeyboard keyboard;
  keyboard.Add("F10 folder picker", Scan(scan::kF10));
  keyboard.Add("picker Down", Scan(scan::kDown), 100);
  keyboard.Add("picker PgDn", Scan(scan::kPgDn), 100);
  keyboard.Add("picker End", Scan(scan::kEnd), 2);
  keyboard.Add("picker PgUp", Scan(scan::kPgUp), 100);
  keyboard.Add("picker Home", Scan(scan::kHome), 2);
  keyboard.Add("Esc", kEsc);
  keyboard.Add("F3 address books", Scan(scan::kF3));
  keyboard.Add("Enter: the book's addresses", kEnter);
  keyboard.Add("picker Down", Scan(scan::kDown), 100);
  keyboard.Add("picker End", Scan(scan::kEnd), 2);
  keyboard.Add("picker PgUp", Scan(scan::kPgUp), 100);
  keyboard.Add("Esc", kEsc, 2);
  RunMainLoopTimed(keyboard, "VUD\\BIG.VUD", FolderKind::kFolder);
  std::printf("\nPickers of %d rows (a folder list, an address book)\n", rows);
  Report(keyboard, {"F10 folder picker", "F3 address books", "Enter: the book's addresses",
                    "picker Down", "picker PgDn", "picker End", "picker PgUp", "picker Home"});
}

// An attachment directory of that many tiny files: A00000.DAT and on, and
// BASSPASC.REG, which comes last in name order, so that its hotkey looks at
// every row before it finds it.
void WriteAttachmentFiles(int files) {
  fs::create_directories("FILES");
  for (int i = 0; i + 1 < files; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "FILES/A%05d.DAT", i);
    std::ofstream(name, std::ios::binary) << i << "\n";
  }
  std::ofstream("FILES/BASSPASC.REG", std::ios::binary) << "registration\n";
}

// The composer as the user reaches it: C, the From, To and Subject dialogs,
// the editor (which does not start here), and at "Are you sure?" A and the
// mask offered, FILES\*.*: the picker lists the directory. Its keys, then
// B picks BASSPASC.REG and the encoding list takes Base64; a second A picks
// a file 6 907 rows down. Ctrl+C leaves without sending.
void AttachmentPickerKeys(int files) {
  WriteAttachmentFiles(files);
  const KeyState kA{'A', 0x1E};
  TimedKeyboard keyboard;
  keyboard.Add("", {'C', 0x2E});
  keyboard.Add("", kEnter);
  keyboard.Type("bela@example.org");
  keyboard.Add("", kEnter);
  keyboard.Type("Hi");
  keyboard.Add("", kEnter);
  keyboard.Add("A: the file mask asked", kA);
  keyboard.Add("Enter: attachment picker", kEnter);
  keyboard.Add("picker Down", Scan(scan::kDown), 100);
  keyboard.Add("picker PgDn", Scan(scan::kPgDn), 100);
  keyboard.Add("picker End", Scan(scan::kEnd), 2);
  keyboard.Add("picker PgUp", Scan(scan::kPgUp), 100);
  keyboard.Add("picker Home", Scan(scan::kHome), 2);
  keyboard.Add("B: BASSPASC.REG, the last row", {'B', 0x30});
  keyboard.Add("Enter: Base64, attached", kEnter);
  keyboard.Add("A: the file mask asked", kA);
  keyboard.Add("Enter: attachment picker", kEnter);
  keyboard.Add("picker PgDn", Scan(scan::kPgDn), 300);
  keyboard.Add("picker Down", Scan(scan::kDown), 7);
  keyboard.Add("Enter: the file picked", kEnter);
  keyboard.Add("Enter: Base64, attached", kEnter);
  keyboard.Add("", {3, 0x2E});
  std::string attached;
  RunMainLoopTimed(keyboard, "VUD\\BIG.VUD", FolderKind::kFolder,
                   [&attached](const Program& program) {
                     attached = program.sending.mail.attachmentText.str();
                   });
  std::printf("\nAttachment picker over %d files (attached: %s)\n", files, attached.c_str());
  Report(keyboard,
         {"A: the file mask asked", "Enter: attachment picker", "picker Down", "picker PgDn",
          "picker End", "picker PgUp", "picker Home", "B: BASSPASC.REG, the last row",
          "Enter: the file picked", "Enter: Base64, attached"});
}

// The new-mail list twice: a first start without the new-mail index, which
// quitting writes with an entry per file, then a start that reads it.
void NewMailList(int files) {
  WriteNewMail(files);
  TimedKeyboard first;
  first.Add("Down", Scan(scan::kDown), 100);
  first.Add("Ctrl+End", Scan(scan::kCtrlEnd), 2);
  first.Add("Ctrl+Home", Scan(scan::kCtrlHome), 2);
  first.Add("Esc (quit?)", kEsc);
  first.Add("Y: quit, index written", {'Y', 0x15});
  const double firstStart = RunMainLoopTimed(first, "CNM\\", FolderKind::kNewMail);
  TimedKeyboard again;
  again.Add("Down", Scan(scan::kDown), 100);
  again.Add("Ctrl+End", Scan(scan::kCtrlEnd), 2);
  const double againStart = RunMainLoopTimed(again, "CNM\\", FolderKind::kNewMail);
  std::printf(
      "\nNew-mail list of %d files (%d cores): start-up to the listed screen %.2f s,"
      " again with the new-mail index %.2f s\n",
      files, AvailableCores(), firstStart, againStart);
  Report(first, {"Down", "Ctrl+End", "Ctrl+Home", "Esc (quit?)", "Y: quit, index written"});
  std::printf("again:\n");
  Report(again, {"Down", "Ctrl+End"});
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const std::int32_t records = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
  const int files = argc > 3 ? std::atoi(argv[3]) : 100000;
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-scale-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return 2;
  const std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);
  { std::ofstream("darazo3.ini", std::ios::binary) << "FOLDER_DIR=VUD\\\r\nNEWMAIL=CNM\\\r\n"; }
  tarnwick::WriteBigFolder(records);
  tarnwick::MessageListKeys(records, {});
  std::printf("\n");
  tarnwick::MessageListKeys(records, {200, 60});
  tarnwick::PickerKeys(rows);
  tarnwick::AttachmentPickerKeys(rows);
  tarnwick::NewMailList(files);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
