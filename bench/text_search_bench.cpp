// tarnwick-text-search-bench: the search through the messages' texts
// (Alt+F7) over a large mailbox, beside `grep -c -i` over the same file and,
// where mutt is installed, mutt's body search (~b) over it.
//
//   tarnwick-text-search-bench [SIZE_MB [--no-mutt]]     (default: 1024 MB)
//
// The mailbox is the store benchmark's synthetic mail (today's profile,
// seed 1), written into a temporary directory, so that it is in the page
// cache, and indexed before the clock runs. For each pattern the search runs
// with all cores and in one thread (best of three, the selection cleared
// between runs), grep best of three. mutt runs in a tmux session of its own:
// it opens the mailbox read-only, limits the index to ~b PATTERN and then
// signals through `tmux wait-for`; its time is that run's less the time of
// the same run without the limit (the opening alone), and its count the
// "Msgs:" of its status line; it is given the pattern in lower case, since
// it ignores case only for a pattern without capitals. The target: with all cores no slower than
// grep -c -i.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_platform.h"
#include "mailgen.h"
#include "platform/cores.h"
#include "platform/platform.h"
#include "reading/body_search.h"
#include "screen/store_notices.h"
#include "store/date_order.h"
#include "store/index_builder.h"
#include "store/list_search.h"
#include "store/store.h"

namespace tarnwick {
namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double BestOfThree(const std::function<void()>& work) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) best = std::min(best, Seconds(work));
  return best;
}

// The standard output of a shell command.
std::string OutputOf(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// --- mutt -----------------------------------------------------------------------

struct MuttRun {
  double seconds = 0;
  std::string count;  // "matched/all" from its status line
};

// mutt on the file in a tmux session: the keys pushed, then a shell escape
// that signals the wait; the time runs from the start to the signal.
MuttRun RunMutt(const std::string& socket, const std::string& file, const std::string& keys) {
  const std::string tmux = "tmux -S " + socket + " ";
  const std::string signal = "<shell-escape>" + tmux + "wait-for -S searched<enter>";
  const std::string mutt = "mutt -n -F /dev/null -R -f " + file +
                           " -e 'set quit=yes wait_key=no thorough_search=yes' -e 'push \\\"" +
                           keys + signal + "\\\"'";
  MuttRun run;
  run.seconds = Seconds([&] {
    std::system((tmux + "new-session -d -x 120 -y 30 \"" + mutt + "\"").c_str());
    std::system((tmux + "wait-for searched").c_str());
  });
  // The shell escape has returned: mutt shows its index again.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::string screen = OutputOf(tmux + "capture-pane -p");
  const std::size_t msgs = screen.find("[Msgs:");
  if (msgs != std::string::npos) {
    run.count = screen.substr(msgs + 6, screen.find_first_of(" ]", msgs + 6) - msgs - 6);
  }
  std::system((tmux + "kill-server 2>/dev/null").c_str());
  return run;
}

bool HaveMutt() {
  return std::system("command -v mutt >/dev/null 2>&1 && command -v tmux >/dev/null 2>&1") == 0;
}

// --- The search -------------------------------------------------------------------

struct Row {
  std::string pattern;
  std::int32_t found = 0;
  double allCores = 0;
  double oneThread = 0;
  std::string grepLines;
  double grep = 0;
  MuttRun mutt;
};

Row Measure(Platform& platform, Store& store, const std::string& host, const std::string& pattern,
            bool withMutt, const std::string& socket, double muttOpening) {
  Row row;
  row.pattern = pattern;
  // The selection is cleared before each run, off the clock.
  const auto search = [&](int threads) {
    double best = 1e9;
    for (int run = 0; run < 3; ++run) {
      UnselectAllInList(store.list, store.counters);
      BodySearchOptions options;
      options.threads = threads;
      best = std::min(best, Seconds([&] {
                        row.found = SearchMessageTexts(platform, store, pattern, options).found;
                      }));
    }
    return best;
  };
  row.allCores = search(0);
  row.oneThread = search(1);
  const std::string grep = "LC_ALL=C.UTF-8 grep -c -i '" + pattern + "' " + host;
  row.grep = BestOfThree([&] { row.grepLines = Trimmed(OutputOf(grep)); });
  if (withMutt) {
    // mutt ignores case only for a pattern without capitals.
    row.mutt = RunMutt(socket, host, "<limit>~b " + FoldedForSearch(pattern) + "<enter>");
    row.mutt.seconds -= muttOpening;
  }
  return row;
}

int Run(double megabytes, bool withMutt) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tarnwick-text-search-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "MAIL");
  std::filesystem::current_path(dir);
  const std::string host = (dir / "MAIL" / "BIG.MBX").string();
  const auto bytes = static_cast<std::int64_t>(megabytes * 1024 * 1024);
  std::int64_t messages = 0;
  {
    const mailgen::GeneratedMail mail = mailgen::Generate(mailgen::Layout::kMailbox, bytes, 1);
    messages = mail.messages;
    if (!mailgen::WriteHostFile(host, mail.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", host.c_str());
      return 1;
    }
  }

  QuietTerminal terminal;
  SystemClock clock;
  NoProcesses processes;
  Platform platform(terminal, clock, processes);
  Store store;
  store.shown.CurrentKind = FolderKind::kMailbox;
  store.shown.CurrentPath = "MAIL\\BIG.MBX";
  store.shown.IndexPath = "MAIL\\BIG.IDX";
  store.shown.IsFolderList = true;
  ScreenNotices notices(platform);
  BuildIndex(platform, notices, store);
  SortListByDate(notices, store);
  OutputOf("cat " + host + " > /dev/null");

  withMutt = withMutt && HaveMutt();
  const std::string socket = (dir / "tmux.sock").string();
  const double muttOpening = withMutt ? RunMutt(socket, host, "").seconds : 0;

  std::printf("mailbox %.1f MB, %lld messages, %d cores\n",
              static_cast<double>(std::filesystem::file_size(host)) / 1048576.0,
              static_cast<long long>(messages), AvailableCores());
  if (withMutt) std::printf("mutt opens it in %.2f s (taken off its figures)\n", muttOpening);
  std::printf("%-14s %9s %10s %10s %11s %9s %8s %11s %9s\n", "pattern", "selected", "all cores",
              "one thread", "grep lines", "grep -ci", "/grep", "mutt ~b", "mutt s");
  // A word of most messages, one of a few (in ISO-8859-2, which grep over
  // the raw bytes does not read), and one of none: every text read whole.
  for (const std::string pattern : {"kernel", "Tükörfúrógép", "zzyzx"}) {
    const Row row = Measure(platform, store, host, pattern, withMutt, socket, muttOpening);
    std::printf("%-14s %9d %10.3f %10.3f %11s %9.3f %8.2f %11s %9.2f\n", row.pattern.c_str(),
                row.found, row.allCores, row.oneThread, row.grepLines.c_str(), row.grep,
                row.allCores / row.grep, withMutt ? row.mutt.count.c_str() : "-",
                withMutt ? row.mutt.seconds : 0.0);
  }
  CloseList(store.list);
  std::filesystem::current_path(dir.parent_path());
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  double megabytes = 1024;
  bool withMutt = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no-mutt") {
      withMutt = false;
    } else {
      megabytes = std::atof(argv[i]);
    }
  }
  return tarnwick::Run(megabytes, withMutt);
}
