// tarnwick-folder-bench: how long a large mailbox named in "folders.ini"
// takes from F10 to its listed screen.
//
//   tarnwick-folder-bench [SIZE_MB]     (default: 100 MB)
//
// The program runs its main loop on a scripted keyboard in a fresh mail
// directory: the new-mail list is shown, F10 opens the folder picker, Enter
// picks the mailbox, and the clock stops when the mailbox's list has been
// drawn and the next key is asked for. That path is set beside BuildIndex
// alone on the same file, the figure the store benchmark reports. The file
// is in the page cache; each time is the best of a few runs, with the index
// removed before each run (a first opening) or kept (an opening with an
// up-to-date index).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "mailgen.h"
#include "platform/platform.h"
#include "screen/store_notices.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "store/copying.h"
#include "store/index_builder.h"

namespace tarnwick {
namespace {

constexpr int kRuns = 3;
constexpr double kMegabyte = 1024.0 * 1024.0;
using Clock = std::chrono::steady_clock;

// Ends the scripted run once the mailbox's list asks for its first key.
struct ListShown {};

// Delivers F10 and Enter, notes when F10 was taken and when the list after
// them asked for a key, then stops the main loop.
class PickerTerminal final : public Terminal {
 public:
  KeyState ReadKey(Console&) override {
    ++reads_;
    if (reads_ == 1) {
      start = Clock::now();
      return {0, 0x44};  // F10
    }
    if (reads_ == 2) return {0x0D, 0x1C};  // Enter on the first row: the mailbox
    end = Clock::now();
    throw ListShown{};
  }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override {}
  void Resume(Console&) override {}

  Clock::time_point start;
  Clock::time_point end;

 private:
  int reads_ = 0;
};

class NoProcesses final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>&) override { return 127; }
};

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct PickerRun {
  double seconds = 0;
  std::int32_t listed = 0;
};

PickerRun RunPickerToList() {
  PickerTerminal terminal;
  SystemClock clock;
  NoProcesses processes;
  Platform platform(terminal, clock, processes);
  Program program(platform);
  try {
    StartUp(program);
    RunMainLoop(program);
  } catch (const ListShown&) {
  }
  PickerRun run;
  run.seconds = std::chrono::duration<double>(terminal.end - terminal.start).count();
  run.listed = program.store.list.ListCount;
  CloseList(program.store.list);
  return run;
}

double BuildIndexSeconds(const std::string& path) {
  SystemClock clock;
  NoProcesses processes;
  PickerTerminal terminal;
  Platform platform(terminal, clock, processes);
  Store store;
  store.shown.CurrentKind = FolderKind::kMailbox;
  store.shown.CurrentPath = path;
  store.shown.IsFolderList = true;
  store.shown.IndexPath = IndexPathOf(path);
  ScreenNotices notices(platform);
  const auto start = Clock::now();
  BuildIndex(platform, notices, store);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  CloseList(store.list);
  return seconds;
}

template <typename Work>
double BestOf(Work work) {
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) best = std::min(best, work());
  return best;
}

int Run(int argc, char** argv) {
  const double sizeMb = argc > 1 ? std::atof(argv[1]) : 100.0;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarnwick-folder-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("tarnwick-folder-bench: mkdtemp");
    return 1;
  }
  const std::filesystem::path dir = pattern;
  std::filesystem::current_path(dir);
  std::filesystem::create_directories(dir / "CNM");
  std::filesystem::create_directories(dir / "MAIL");
  WriteText(dir / "darazo3.ini", "NEWMAIL=CNM\\\r\nTEMP1_PATH=\r\nTEMP2_PATH=\r\n");
  WriteText(dir / "CNM" / "1.CNM", "From: a@b\r\nSubject: waiting\r\n\r\nbody\r\n");
  WriteText(dir / "folders.ini", "3 MAIL\\BIG.MBX The big mailbox\r\n0 CNM\\ New mail\r\n");

  const std::string mailbox = "MAIL/BIG.MBX";
  const mailgen::GeneratedMail mail = mailgen::Generate(
      mailgen::Layout::kMailbox, static_cast<std::int64_t>(sizeMb * kMegabyte), 1996);
  if (!mailgen::WriteHostFile(mailbox, mail.bytes)) {
    std::fprintf(stderr, "tarnwick-folder-bench: cannot write %s\n", mailbox.c_str());
    return 1;
  }
  const double megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
  const std::filesystem::path index = dir / "MAIL" / "BIG.IDX";

  BuildIndexSeconds(mailbox);  // the file into the page cache
  const double build = BestOf([&] {
    std::filesystem::remove(index);
    return BuildIndexSeconds(mailbox);
  });
  std::int32_t listed = 0;
  const double first = BestOf([&] {
    std::filesystem::remove(index);
    const PickerRun run = RunPickerToList();
    listed = run.listed;
    return run.seconds;
  });
  const double again = BestOf([&] { return RunPickerToList().seconds; });

  std::printf("F10 to the listed screen, mailbox of %.1f MB, %lld messages (%d listed)\n",
              megabytes, static_cast<long long>(mail.messages), listed);
  std::printf("%-34s %10s %8s\n", "path", "seconds", "MB/s");
  std::printf("%-34s %10.3f %8.0f\n", "BuildIndex alone", build, megabytes / build);
  std::printf("%-34s %10.3f %8.0f\n", "picker to list, first opening", first, megabytes / first);
  std::printf("%-34s %10.3f %8s\n", "picker to list, index up to date", again, "-");
  std::printf("first opening / BuildIndex alone: %.2f\n", first / build);

  std::filesystem::current_path(dir.parent_path());
  std::filesystem::remove_all(dir);
  return listed == static_cast<std::int32_t>(mail.messages) ? 0 : 1;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  return tarnwick::Run(argc, argv);
}
