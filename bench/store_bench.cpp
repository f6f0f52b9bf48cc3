// tarnwick-bench: how fast the message store builds and orders its lists.
//
//   tarnwick-bench [--only index|sparse|newmail|opening|memory] [SIZE_MB [RECORDS]]
//                                          (defaults: all, 100 MB, 1 000 000 records)
//
// Index building is measured on files in the page cache (each file is read
// once before timing) and set beside two floors over the same bytes: running
// every byte through UpdateChecksum, and counting lines with memchr. Its records
// are compared with those of the line-by-line build. A sparse mailbox (a few
// messages of tens of MB) is built with all cores and with one thread. The
// new-mail directory (200 files of about 4 KB per SIZE_MB) is listed from
// the loading of its index to the drawn list screen and set beside
// `head -q -n 20` of the same files. Each time is the best of a few runs.
// The peak memory of a first build of a big mailbox (ten times SIZE_MB) is
// measured in a child process per build, with all cores and in one thread.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bench_platform.h"
#include "mailgen.h"
#include "peak_memory.h"
#include "platform/cores.h"
#include "platform/platform.h"
#include "platform/runtime_error.h"
#include "screen/message_list.h"
#include "screen/store_notices.h"
#include "store/arrivals.h"
#include "store/date_order.h"
#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/list_rows.h"
#include "store/newmail.h"
#include "store/notices.h"
#include "store/records.h"
#include "store/store.h"

namespace tarnwick {
namespace {

// The number of timed runs, of which the best counts. MeasureIdleChecks also delivers this many
// files, and RunDirectorySection expects exactly as many arrivals.
constexpr int kRuns = 3;
constexpr std::size_t kBlockSize = 1 << 20;
constexpr double kMegabyte = 1024.0 * 1024.0;

// The parts are declared before the platform because members are built in declaration order, and
// the platform's initializer takes the three of them. Moving platform up would hand it objects
// that do not exist yet.
struct BenchPlatform {
  QuietTerminal terminal;
  SystemClock clock;
  NoProcesses processes;
  Platform platform{terminal, clock, processes};
};

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BestOf(int runs, const std::function<void()>& work) {
  // Starts above any real time, so the first run replaces it. With zero runs this value itself
  // would come back.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(work));
  return best;
}

// Reads a file in large blocks through the platform's File, handing each
// block to the consumer.
void ForEachBlock(const FileSystem& files, const std::string& path,
                  const std::function<void(const char*, std::size_t)>& consume) {
  // The one buffer is refilled for each block, so a consumer must use or copy the bytes before it
  // returns. A read of zero bytes ends the loop, and an empty file never reaches the consumer.
  File file = OpenFile(files, path, OpenMode::kRead);
  std::vector<char> block(kBlockSize);
  for (;;) {
    const std::size_t got = file.ReadSome(block.data(), block.size());
    if (got == 0) break;
    consume(block.data(), got);
  }
}

// The running checksum is carried from block to block, so the whole file is summed as one stream.
// This is the floor for a build that must look at each byte.
std::int32_t ChecksumFloor(const FileSystem& files, const std::string& path) {
  std::int32_t checksum = 0;
  ForEachBlock(files, path, [&checksum](const char* bytes, std::size_t count) {
    UpdateChecksum(checksum, std::string_view(bytes, count));
  });
  return checksum;
}

std::int64_t CountLines(const FileSystem& files, const std::string& path) {
  std::int64_t lines = 0;
  ForEachBlock(files, path, [&lines](const char* bytes, std::size_t count) {
    const char* end = bytes + count;
    // Each hit is stepped over before the next search. For "a\nb\n" the hits are at offsets 1 and
    // 3; then at equals end, memchr gets length 0 and returns null, which ends the loop. Newlines
    // are counted, so a last line without one does not add to the total.
    for (const char* at = bytes; (at = static_cast<const char*>(std::memchr(at, '\n', end - at)));
         ++at) {
      ++lines;
    }
  });
  return lines;
}

std::string IndexPathOf(const std::string& folder) {
  // Swaps the last four characters, so the name must end in a dot and three letters: BENCH.MBX
  // gives BENCH.IDX. BENCH.VUD gives the same name, so callers remove the index before they build
  // for another file with the same stem.
  return folder.substr(0, folder.size() - 4) + ".IDX";
}

// Builds (or brings up to date) the index of a folder or mailbox file in a
// fresh store; returns the records in the list and the record reads it took.
struct BuildResult {
  std::int32_t records = 0;
  long recordReads = 0;
};

enum class Builder { kDefault, kOneThread, kByLines };

BuildResult RunBuildIndex(Platform& platform, const std::string& folder, FolderKind kind,
                          Builder builder = Builder::kDefault) {
  // Each call starts from an empty store, so only the index file on disk carries over from an
  // earlier call. A caller that wants a full build has to remove that file first.
  Store store;
  store.shown.CurrentKind = kind;
  store.shown.CurrentPath = folder;
  store.shown.IsFolderList = true;
  store.shown.IndexPath = IndexPathOf(folder);
  SilentNotices notices;
  switch (builder) {
    case Builder::kDefault:
      BuildIndex(platform, notices, store);
      break;
    case Builder::kOneThread: {
      IndexBuildOptions options;
      options.threads = 1;
      BuildIndexWith(platform, notices, store, options);
      break;
    }
    case Builder::kByLines:
      BuildIndexByLines(platform, notices, store);
      break;
  }
  // The figures are copied while the list is still open, since CloseList is handed the same list.
  BuildResult result{store.list.ListCount, store.list.recordReads};
  CloseList(store.list);
  return result;
}

std::string ReadHost(const std::string& path) {
  std::string bytes;
  ForEachBlock(FileSystem{}, path,
               [&bytes](const char* block, std::size_t count) { bytes.append(block, count); });
  return bytes;
}

// The index that BuildIndex leaves is byte for byte the one the line-by-line
// build makes.
bool SameAsLineByLine(Platform& platform, const std::string& folder, FolderKind kind) {
  const std::string index = IndexPathOf(folder);
  // Both builders write to the same path, so the index is removed before each build. If the first
  // one's index stayed, the second would find it up to date, and the comparison would set a file
  // beside itself.
  std::filesystem::remove(index);
  RunBuildIndex(platform, folder, kind);
  // Read into memory now, because the next step deletes this file.
  const std::string fast = ReadHost(index);
  std::filesystem::remove(index);
  RunBuildIndex(platform, folder, kind, Builder::kByLines);
  return fast == ReadHost(index);
}

// Holds plain seconds and counts; RunIndexSection derives the speeds and ratios from them. The
// what pointer is not owned and must outlive the figures, as the string literals passed in do.
struct FolderFigures {
  const char* what;
  double megabytes = 0;
  std::int64_t messages = 0;
  std::int32_t indexed = 0;
  double buildSeconds = 0;
  double checksumSeconds = 0;
  double lineSeconds = 0;
  bool sameRecords = false;
};

// Ends the whole benchmark on failure, as no figure could be measured without the mail.
void WriteMail(const std::string& path, const mailgen::GeneratedMail& mail) {
  if (!mailgen::WriteHostFile(path, mail.bytes)) {
    std::fprintf(stderr, "tarnwick-bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

FolderFigures MeasureFolder(Platform& platform, const char* what, const std::string& path,
                            mailgen::Layout layout, mailgen::Profile profile, FolderKind kind,
                            std::int64_t bytes) {
  FolderFigures figures;
  figures.what = what;
  const mailgen::GeneratedMail mail = mailgen::Generate(layout, bytes, 1996, profile);
  if (!mailgen::WriteHostFile(path, mail.bytes)) {
    std::fprintf(stderr, "tarnwick-bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  // Taken from the bytes generated rather than the size asked for, so the MB/s figures rest on
  // what is really read.
  figures.megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
  figures.messages = mail.messages;
  CountLines(platform.files, path);  // into the page cache

  // A store to a volatile must be carried out, so the compiler cannot drop the checksum or the
  // line count as unused work and leave an empty loop to be timed.
  volatile std::int32_t sink = 0;
  figures.checksumSeconds = BestOf(kRuns, [&] { sink = ChecksumFloor(platform.files, path); });
  figures.lineSeconds =
      BestOf(kRuns, [&] { sink = static_cast<std::int32_t>(CountLines(platform.files, path)); });
  // The index is removed inside each run. Otherwise the second and third runs would only find an
  // index that is up to date, and the best time would be that of an opening, not of a build. The
  // removal is on the clock too.
  figures.buildSeconds = BestOf(kRuns, [&] {
    std::filesystem::remove(IndexPathOf(path));
    figures.indexed = RunBuildIndex(platform, path, kind).records;
  });
  // Off the clock. It leaves the line-by-line index behind, which is removed with the mailbox
  // below.
  figures.sameRecords = SameAsLineByLine(platform, path, kind);
  std::filesystem::remove(path);
  std::filesystem::remove(IndexPathOf(path));
  return figures;
}

struct SparseFigures {
  double megabytes = 0;
  std::int64_t messages = 0;
  double allCoresSeconds = 0;
  double oneThreadSeconds = 0;
};

// A mailbox of a few very large messages: the points where the parallel
// build may cut it lie far apart.
SparseFigures MeasureSparse(Platform& platform, const std::string& path, std::int64_t bytes) {
  SparseFigures figures;
  const mailgen::GeneratedMail mail =
      mailgen::Generate(mailgen::Layout::kMailbox, bytes, 2026, mailgen::Profile::kSparse);
  WriteMail(path, mail);
  figures.megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
  figures.messages = mail.messages;
  // The count is thrown away; the pass is there to bring the file into the page cache, so that the
  // first builder timed does not pay for the disk.
  CountLines(platform.files, path);
  // Both builders go through the same steps, so their times differ only by the builder. Each run
  // removes the index first, to make it a full build.
  auto timeBuild = [&](Builder builder) {
    return BestOf(kRuns, [&] {
      std::filesystem::remove(IndexPathOf(path));
      RunBuildIndex(platform, path, FolderKind::kMailbox, builder);
    });
  };
  figures.allCoresSeconds = timeBuild(Builder::kDefault);
  figures.oneThreadSeconds = timeBuild(Builder::kOneThread);
  std::filesystem::remove(path);
  std::filesystem::remove(IndexPathOf(path));
  return figures;
}

// --- The new-mail directory ---------------------------------------------------------

struct DirectoryFigures {
  // The number of files written. It is set beside listed, and a difference fails the section.
  int files = 0;
  double megabytes = 0;
  std::int32_t listed = 0;
  double freshSeconds = 0;    // no new-mail index yet
  double indexedSeconds = 0;  // an index with an entry for every file
  double headSeconds = 0;
  // The list screen's idle check of the shown list: nothing changed, and
  // one file delivered into the directory.
  double unchangedCheckMicroseconds = 0;
  double arrivalCheckSeconds = 0;
  // The sum over all the arrival checks, one file each, so it must come to kRuns.
  std::int32_t arrived = 0;
};

// Returns the bare names, without the directory, because HeadSeconds runs head inside it. The
// total size goes out through megabytes.
std::vector<std::string> WriteNewMail(const std::string& dir, int count, double& megabytes) {
  std::filesystem::create_directories(dir);
  const std::vector<std::string> files = mailgen::GenerateMessageFiles(count, 2001);
  std::vector<std::string> names;
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    char name[32];
    // The number is padded to seven digits, so 42 gives M0000042.CNM. The extension has to match
    // the DirExtension set in ListNewMail and MeasureIdleChecks.
    std::snprintf(name, sizeof name, "M%07zu.CNM", i);
    mailgen::WriteHostFile(dir + "/" + name, files[i]);
    names.emplace_back(name);
    bytes += files[i].size();
  }
  megabytes = static_cast<double>(bytes) / kMegabyte;
  return names;
}

// `head -q -n 20` of every file, run in the directory, its output thrown away.
double HeadSeconds(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<char*> argv;
  std::string head = "head", quiet = "-q", lines = "-n", count = "20";
  for (std::string* a : {&head, &quiet, &lines, &count}) argv.push_back(a->data());
  // execvp takes pointers to writable characters, so the names are copied. The vector argv only
  // points into these strings, which must stay alive and unchanged until the child has started
  // head.
  std::vector<std::string> copies = names;
  for (std::string& name : copies) argv.push_back(name.data());
  // execvp finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  return Seconds([&] {
    // The arguments are built before the fork and off the clock. The time covers the fork, the
    // start of head, its reading and the wait for its end.
    const pid_t child = ::fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      // Only standard output is redirected, so messages from head still show. The child leaves
      // with 126 if this setup fails and 127 if head cannot be started. It uses _exit so that it
      // does not flush its copy of the parent's output buffers.
      if (null < 0 || ::dup2(null, 1) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execvp("head", argv.data());
      ::_exit(127);
    }
    int status = 0;
    // The order of the tests matters: a failed fork gives -1, and waitpid with -1 would wait for
    // any child. The status is looked at only once waitpid has returned this child.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "tarnwick-bench: head failed\n");
      std::exit(1);
    }
  });
}

// From the loading of the new-mail index to the drawn list screen, as at
// start-up; returns the records listed.
std::int32_t ListNewMail(Platform& platform, const std::string& dir, const std::string& indexFile,
                         const std::string& listFile, bool writeIndex) {
  Store store;
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = dir + "/";
  store.shown.DirExtension = "CNM";
  // Loaded before the list is built, so that the build can use its entries. MeasureDirectory
  // removes the file before each fresh run to get the time without one.
  LoadCnmIndex(platform, store, indexFile);
  // The notices that go to the screen are used here, not the silent ones, so their cost counts as
  // it would at a real start.
  ScreenNotices notices(platform);
  BuildDirectoryList(platform, notices, store, listFile);
  SortListByDate(notices, store);
  const ListView view;
  ListFileRows rows(store.list, view);
  DrawMessageList(platform.console, view, store.counters, store.list.ListCount, rows);
  platform.terminal.Present(platform.console);
  const std::int32_t listed = store.list.ListCount;
  // Written while the list is still open, and only when asked for. The timed runs pass false, so
  // writing the index is never part of their time.
  if (writeIndex) WriteCnmIndex(platform, notices, store, indexFile);
  CloseList(store.list);
  return listed;
}

// Dates the directory's last change back, as the list screen finds it a
// while after the last delivery.
void SettleDirectory(const std::string& dir) {
  std::filesystem::last_write_time(
      dir, std::filesystem::file_time_type::clock::now() - std::chrono::seconds(10));
}

// The idle checks on the shown list of the directory: many checks of the
// unchanged directory, then checks that each find one delivered file.
void MeasureIdleChecks(Platform& platform, const std::string& dir, const std::string& listFile,
                       DirectoryFigures& figures) {
  constexpr int kUnchangedChecks = 1000;
  Store store;
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = dir + "/";
  store.shown.DirExtension = "CNM";
  // The directory is dated back before its stamp is remembered. Done the other way round, its time
  // would no longer be the remembered one, and the checks meant to find nothing new would see a
  // change.
  SettleDirectory(dir);
  RememberShownListStamp(platform, store);
  SilentNotices notices;
  BuildDirectoryList(platform, notices, store, listFile);
  SortListByDate(notices, store);
  // One check is too short to time alone, so a batch of 1000 is timed and divided. A best batch of
  // 0.02 s gives 1e6 / 1000 * 0.02 = 20 microseconds a check.
  figures.unchangedCheckMicroseconds = 1e6 / kUnchangedChecks * BestOf(kRuns, [&] {
                                         for (int i = 0; i < kUnchangedChecks; ++i) {
                                           AddArrivedMail(platform, notices, store);
                                         }
                                       });
  // A file can arrive only once, so each run gets a file of its own. BestOf does not fit here,
  // because the delivery has to happen before each run and off the clock.
  const std::vector<std::string> delivered = mailgen::GenerateMessageFiles(kRuns, 2002);
  figures.arrivalCheckSeconds = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    mailgen::WriteHostFile(dir + "/ARRIVED" + std::to_string(i) + ".CNM",
                           delivered[static_cast<std::size_t>(i)]);
    // Writing the file set the directory's time to the present, so it is dated back again. The ten
    // seconds are counted from a later moment than last time, so the new time still differs from
    // the one before.
    SettleDirectory(dir);
    figures.arrivalCheckSeconds = std::min(
        figures.arrivalCheckSeconds,
        Seconds([&] { figures.arrived += AddArrivedMail(platform, notices, store).arrived; }));
  }
  CloseList(store.list);
}

DirectoryFigures MeasureDirectory(Platform& platform, const std::string& base, int count) {
  DirectoryFigures figures;
  figures.files = count;
  const std::string dir = base + "/CNM";
  // The index and the list file lie beside the mail directory, not in it. Creating them inside
  // would change the directory's time, which the idle checks depend on.
  const std::string indexFile = base + "/CNMFILES.IDX";
  const std::string listFile = base + "/LIST.TMP";
  const std::vector<std::string> names = WriteNewMail(dir, count, figures.megabytes);
  figures.headSeconds = HeadSeconds(dir, names);  // into the page cache
  figures.headSeconds = std::min(
      figures.headSeconds, BestOf(kRuns, [&] { figures.headSeconds = HeadSeconds(dir, names); }));
  figures.freshSeconds = BestOf(kRuns, [&] {
    std::filesystem::remove(indexFile);
    figures.listed = ListNewMail(platform, dir, indexFile, listFile, false);
  });
  // An untimed run that writes the index which the runs below load. It must follow the fresh runs,
  // as they delete that file.
  ListNewMail(platform, dir, indexFile, listFile, true);
  figures.indexedSeconds =
      BestOf(kRuns, [&] { ListNewMail(platform, dir, indexFile, listFile, false); });
  // Comes last, because it delivers more files into the directory; earlier, they would upset the
  // count of listed files and the comparison with head.
  MeasureIdleChecks(platform, dir, listFile, figures);
  std::filesystem::remove_all(dir);
  return figures;
}

struct UpToDateFigures {
  double megabytes = 0;
  long recordReads = 0;
  double microseconds = 0;
};

// An index that is up to date is opened again: it must cost one record read
// whatever the folder's size.
UpToDateFigures MeasureUpToDate(Platform& platform, const std::string& path, std::int64_t bytes) {
  UpToDateFigures figures;
  const mailgen::GeneratedMail mail = mailgen::Generate(mailgen::Layout::kFolder, bytes, 7);
  mailgen::WriteHostFile(path, mail.bytes);
  // RunOpeningSection calls this twice with the same path, so an index from the smaller folder may
  // still be there. The untimed build that follows makes the current one.
  std::filesystem::remove(IndexPathOf(path));
  RunBuildIndex(platform, path, FolderKind::kFolder);
  figures.megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
  // No run removes the index here, unlike in MeasureFolder, since opening a current index is what
  // is measured. The factor turns seconds into microseconds.
  figures.microseconds = 1e6 * BestOf(kRuns, [&] {
                           figures.recordReads =
                               RunBuildIndex(platform, path, FolderKind::kFolder).recordReads;
                         });
  return figures;
}

// A list file of records with dates over 30 years, many of them equal, and
// some undated.
void WriteSortList(Platform& platform, const std::string& path, std::int32_t records) {
  File file = OpenFile(platform.files, path, OpenMode::kCreate);
  std::vector<std::uint8_t> block;
  block.reserve(1024 * kIndexRecordSize);
  // A fixed start, so each run of the benchmark sorts the same keys.
  std::uint64_t state = 42;
  IndexRecord record;
  ClearIndexRecord(record);
  record.subject = "Benchmark message";
  for (std::int32_t i = 0; i < records; ++i) {
    // A linear congruential step; the unsigned product wraps modulo 2^64, which is well defined.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Keeps the top 31 bits, so the value is never negative and fits the signed type. The low bits
    // of such a generator repeat after short periods and would make poor draws.
    const auto draw = static_cast<std::int32_t>(state >> 33);
    // Multiples of 100 become undated, about one record in a hundred; other draws are reduced to a
    // key below 2295771. A draw of 200 gives key 0 and is also selected below, while 150 keeps key
    // 150 and is selected.
    record.dateKey = draw % 100 == 0 ? 0 : draw % (30 * 12 * 31 * 24 * 60 / 7);
    record.selected = draw % 50 == 0 ? 1 : 0;
    const RecordBytes bytes = EncodeIndexRecord(record);
    block.insert(block.end(), bytes.begin(), bytes.end());
    // Records are written 1024 at a time to keep the number of write calls low. A million records
    // make 976 full batches and a rest of 576, which is written after the loop.
    if (block.size() >= 1024 * kIndexRecordSize) {
      file.Write(block.data(), block.size());
      block.clear();
    }
  }
  if (!block.empty()) file.Write(block.data(), block.size());
  // Closed here because MeasureSort opens the same path again for reading and writing.
  file.Close();
}

double MeasureSort(Platform& platform, const std::string& path, std::int32_t records,
                   bool& ordered) {
  WriteSortList(platform, path, records);
  Store store;
  store.list.ListFile = OpenFile(platform.files, path, OpenMode::kReadWrite);
  // The list is set up by hand, with no index behind it, so this count must equal the number of
  // records just written.
  store.list.ListCount = records;
  SilentNotices notices;
  SortListByDate(notices, store);  // into the page cache
  const double seconds = BestOf(kRuns, [&] { SortListByDate(notices, store); });
  const std::vector<std::int32_t>& keys = store.list.KeyTable;
  // Checks the keys left by the last sort. Equal neighbours pass, which matters as many dates
  // repeat; one key smaller than the key before it fails.
  ordered = std::is_sorted(keys.begin(), keys.end());
  return seconds;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

bool RunIndexSection(Platform& platform, const std::string& dir, std::int64_t bytes) {
  using mailgen::Layout;
  using mailgen::Profile;
  // The elements of a braced list are evaluated in order, so the folders are measured one after
  // another. BENCH.MBX and BENCH.VUD share BENCH.IDX, which works because MeasureFolder removes
  // its index when done.
  const FolderFigures folders[] = {
      MeasureFolder(platform, "mailbox (LF)", dir + "/BENCH.MBX", Layout::kMailbox, Profile::kLarge,
                    FolderKind::kMailbox, bytes),
      MeasureFolder(platform, "mailbox (CR LF)", dir + "/BENCHCR.MBX", Layout::kMailboxCrLf,
                    Profile::kLarge, FolderKind::kMailbox, bytes),
      MeasureFolder(platform, "folder", dir + "/BENCH.VUD", Layout::kFolder, Profile::kLarge,
                    FolderKind::kFolder, bytes),
      MeasureFolder(platform, "small mbox (LF)", dir + "/SMALL.MBX", Layout::kMailbox,
                    Profile::kSmall, FolderKind::kMailbox, bytes),
      MeasureFolder(platform, "small mbox CR LF", dir + "/SMALLCR.MBX", Layout::kMailboxCrLf,
                    Profile::kSmall, FolderKind::kMailbox, bytes),
      MeasureFolder(platform, "small folder", dir + "/SMALL.VUD", Layout::kFolder, Profile::kSmall,
                    FolderKind::kFolder, bytes),
  };
  std::printf(
      "\nGenerating a fresh index (MB/s; ratios are times; targets: /checksum <= 1.5 in one "
      "thread, /lines <= 2 on all cores)\n");
  std::printf("%-16s %8s %9s %11s %11s %11s %10s %7s  %s\n", "file", "MB", "messages", "BuildIndex",
              "checksum", "line count", "/checksum", "/lines", "records");
  bool allIndexed = true;
  for (const FolderFigures& f : folders) {
    // Speeds divide the megabytes by seconds, while the ratios divide times, so lower is better.
    // For 100 MB built in 0.05 s and summed in 0.04 s, the row shows 2000 and 2500 MB/s and a
    // ratio of 1.25.
    std::printf("%-16s %8.1f %9lld %11.0f %11.0f %11.0f %10.2f %7.2f  %s%s\n", f.what, f.megabytes,
                static_cast<long long>(f.messages), f.megabytes / f.buildSeconds,
                f.megabytes / f.checksumSeconds, f.megabytes / f.lineSeconds,
                f.buildSeconds / f.checksumSeconds, f.buildSeconds / f.lineSeconds,
                f.sameRecords ? "as by lines" : "DIFFER from the line-by-line build!",
                f.indexed == f.messages ? "" : "  (records differ from messages!)");
    // Only wrong records fail the section; a missed speed target is left for the reader to see.
    allIndexed = allIndexed && f.indexed == f.messages && f.sameRecords;
  }
  return allIndexed;
}

// Returns nothing, so this section has no say in the exit status. A last column below 1 means that
// the build on all cores was the faster one.
void RunSparseSection(Platform& platform, const std::string& dir, std::int64_t bytes) {
  const SparseFigures sparse = MeasureSparse(platform, dir + "/SPARSE.MBX", bytes);
  std::printf(
      "\nA sparse mailbox, messages of 48-80 MB (seconds; target: all cores no slower than "
      "one thread)\n");
  std::printf("%-16s %8s %9s %11s %11s %12s\n", "file", "MB", "messages", "all cores", "one thread",
              "/one thread");
  std::printf("%-16s %8.1f %9lld %11.3f %11.3f %12.2f\n", "sparse mailbox", sparse.megabytes,
              static_cast<long long>(sparse.messages), sparse.allCoresSeconds,
              sparse.oneThreadSeconds, sparse.allCoresSeconds / sparse.oneThreadSeconds);
}

struct MemoryFigures {
  const char* what;
  double megabytes = 0;
  std::int64_t messages = 0;
  StepMemory oneThread, allCores;
  std::int32_t indexedOne = 0, indexedAll = 0;
};

// The first build of a big mailbox, each in a child process of its own.
MemoryFigures MeasureBuildMemory(Platform& platform, const char* what, const std::string& path,
                                 mailgen::Profile profile, std::int64_t bytes) {
  MemoryFigures figures;
  figures.what = what;
  {
    // The inner scope frees the generated mail before any build is measured. Held longer, a
    // mailbox of this size would count in the memory that each child process starts with.
    const mailgen::GeneratedMail mail =
        mailgen::Generate(mailgen::Layout::kMailbox, bytes, 1996, profile);
    WriteMail(path, mail);
    figures.megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
    figures.messages = mail.messages;
  }
  CountLines(platform.files, path);
  auto build = [&](Builder builder, std::int32_t& indexed) {
    std::filesystem::remove(IndexPathOf(path));
    // The build runs in a child process, so the list count it gets never reaches this process. The
    // records are therefore counted from the size of the index file that the child leaves on disk.
    const StepMemory step = MeasureStepMemory(
        [] {}, [&] { RunBuildIndex(platform, path, FolderKind::kMailbox, builder); });
    // The child's index is there to be counted.
    indexed =
        static_cast<std::int32_t>(std::filesystem::file_size(IndexPathOf(path)) / kIndexRecordSize);
    return step;
  };
  figures.oneThread = build(Builder::kOneThread, figures.indexedOne);
  figures.allCores = build(Builder::kDefault, figures.indexedAll);
  std::filesystem::remove(path);
  std::filesystem::remove(IndexPathOf(path));
  return figures;
}

// The build holds a fixed amount of mail and records per thread, whatever
// the size of the file.
constexpr double kAllCoresMemoryTarget = 3.0;  // times the one-thread peak

bool RunMemorySection(Platform& platform, const std::string& dir, std::int64_t bytes) {
  const MemoryFigures rows[] = {
      MeasureBuildMemory(platform, "mailbox (LF)", dir + "/MEMORY.MBX", mailgen::Profile::kLarge,
                         bytes),
      MeasureBuildMemory(platform, "small mbox (LF)", dir + "/MEMSMALL.MBX",
                         mailgen::Profile::kSmall, bytes),
  };
  std::printf(
      "Peak memory of a first build (MB resident, in a child per build; target: all cores "
      "<= %.0f x one thread)\n",
      kAllCoresMemoryTarget);
  std::printf("%-16s %8s %9s %8s %8s %8s %8s %8s %12s\n", "file", "MB", "messages", "threads",
              "before", "peak", "growth", "seconds", "/one thread");
  bool ok = true;
  const int cores = AvailableCores();
  for (const MemoryFigures& f : rows) {
    // The one-thread row comes first and shows a ratio of 1.00, as it is divided by itself.
    for (const bool all : {false, true}) {
      const StepMemory& m = all ? f.allCores : f.oneThread;
      const std::int32_t indexed = all ? f.indexedAll : f.indexedOne;
      // The last column compares whole peaks, not growth: 20 MB in one thread and 50 MB on all
      // cores print 2.50. The threads column shows the cores available, not a count taken from the
      // build.
      std::printf("%-16s %8.1f %9lld %8d %8.1f %8.1f %8.1f %8.3f %12.2f%s%s\n", f.what, f.megabytes,
                  static_cast<long long>(f.messages), all ? cores : 1, m.beforeMb, m.peakMb,
                  m.peakMb - m.beforeMb, m.seconds, m.peakMb / f.oneThread.peakMb,
                  m.ran ? "" : "  (the build failed!)",
                  indexed == f.messages ? "" : "  (records differ from messages!)");
      // A failed child or a wrong record count fails the section. The memory target is printed but
      // not enforced.
      ok = ok && m.ran && indexed == f.messages;
    }
  }
  return ok;
}

bool RunDirectorySection(Platform& platform, const std::string& dir, int files) {
  const DirectoryFigures d = MeasureDirectory(platform, dir, files);
  std::printf(
      "\nThe new-mail directory, start to listed screen (seconds; target: with its index "
      "<= 2 x head)\n");
  std::printf("%-16s %8s %9s %11s %11s %11s %7s\n", "directory", "MB", "files", "no index",
              "indexed", "head -n 20", "/head");
  std::printf("%-16s %8.1f %9d %11.3f %11.3f %11.3f %7.2f%s\n", "new mail", d.megabytes, d.files,
              d.freshSeconds, d.indexedSeconds, d.headSeconds, d.indexedSeconds / d.headSeconds,
              d.listed == d.files ? "" : "  (listed files differ from files!)");
  std::printf(
      "\nThe list screen's idle check of that list (targets: unchanged < 50 us; one file "
      "delivered < a quarter of the indexed start)\n");
  std::printf("%-16s %14s %16s %9s\n", "directory", "unchanged us", "one arrival s", "/start");
  // The /start column is the time of one arrival over the start with an index: 0.02 s against 0.1
  // s prints 0.20, within the quarter that is the target.
  std::printf("%-16s %14.1f %16.4f %9.2f%s\n", "new mail", d.unchangedCheckMicroseconds,
              d.arrivalCheckSeconds, d.arrivalCheckSeconds / d.indexedSeconds,
              d.arrived == kRuns ? "" : "  (arrivals missed!)");
  return d.listed == d.files && d.arrived == kRuns;
}

bool RunOpeningSection(Platform& platform, const std::string& dir, std::int64_t bytes,
                       std::int32_t sortRecords) {
  std::printf("\nOpening a folder whose index is up to date\n");
  std::printf("%-16s %8s %13s %13s\n", "file", "MB", "record reads", "microseconds");
  // Two sizes, so that the rows can be compared: the record reads should not grow with the folder.
  // Only the order of the sorted keys decides the section's result.
  for (const std::int64_t size : {std::int64_t{1} << 20, bytes}) {
    const UpToDateFigures u = MeasureUpToDate(platform, dir + "/UPTODATE.VUD", size);
    std::printf("%-16s %8.1f %13ld %13.0f\n", "folder", u.megabytes, u.recordReads, u.microseconds);
  }

  bool ordered = false;
  const double sortSeconds = MeasureSort(platform, dir + "/SORTLIST.TMP", sortRecords, ordered);
  std::printf("\nSortListByDate over %d records: %.3f s (target < 1 s)%s\n", sortRecords,
              sortSeconds, ordered ? "" : "  (keys not in order!)");
  return ordered;
}

// Which parts of the benchmark run: all, or the one named after --only.
struct Sections {
  // The order of these fields matters, because main fills them by position from the --only names.
  // A new section needs its place in both, and in the test for an unknown name.
  bool index = true;
  bool sparse = true;
  bool directory = true;
  bool opening = true;
  bool memory = true;
};

int RunBench(double sizeMegabytes, std::int32_t sortRecords, const Sections& sections) {
  // mkdtemp replaces the six X characters in this string, so dir is copied from it only after the
  // call.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "tarnwick-bench: cannot make a temporary directory\n");
    return 1;
  }
  const std::string dir = pattern;
  // The list path has a fixed capacity. The 16 leaves room for the longest name added below, such
  // as /UPTODATE.VUD with its 13 characters; a longer file name in a section would need a larger
  // margin.
  if (dir.size() + 16 > decltype(ShownList::CurrentPath)::capacity) {
    std::fprintf(stderr, "tarnwick-bench: the temporary directory %s is too long a path\n",
                 dir.c_str());
    return 1;
  }
  BenchPlatform bench;
  Platform& platform = bench.platform;
  // The size may be a fraction, so 0.5 gives 524288 bytes.
  const auto bytes = static_cast<std::int64_t>(sizeMegabytes * kMegabyte);

  const int cores = AvailableCores();
  std::printf("Tarnwick Mail store benchmark, %s, %d core%s\n\n", Today().c_str(), cores,
              cores == 1 ? "" : "s");
  // In the lines below, the section is called on the left of && and ok stands on the right. With
  // ok first, one failed section would keep the later ones from running.
  bool ok = true;
  // First, while the benchmark itself holds little.
  if (sections.memory) ok = RunMemorySection(platform, dir, 10 * bytes) && ok;
  if (sections.index) ok = RunIndexSection(platform, dir, bytes) && ok;
  // Four times the size, since the messages are so large: at the default, 400 MB hold only some
  // five to eight of them.
  if (sections.sparse) RunSparseSection(platform, dir, 4 * bytes);
  if (sections.directory) {
    // 200 files per megabyte makes 20000 at the default size. A size below 0.005 would round down
    // to none, so at least one file is written.
    ok = RunDirectorySection(platform, dir, std::max(1, static_cast<int>(sizeMegabytes * 200))) &&
         ok;
  }
  if (sections.opening) ok = RunOpeningSection(platform, dir, bytes, sortRecords) && ok;
  std::filesystem::remove_all(dir);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace tarnwick

// Returns 2 for a wrong command line, apart from the 1 that a failed run or a failed check gives.
int Usage() {
  std::fprintf(stderr,
               "usage: tarnwick-bench [--only index|sparse|newmail|opening|memory] [SIZE_MB "
               "[RECORDS]]\n");
  return 2;
}

int main(int argc, char** argv) {
  tarnwick::Sections sections;
  // Needs a name after --only. Given alone, it is taken for the size below, reads as 0 and leads
  // to the usage message.
  if (argc > 2 && std::string_view(argv[1]) == "--only") {
    const std::string_view only = argv[2];
    // Filled by position, in the field order of Sections; newmail is the name for the directory
    // section. An unknown name leaves all five false and is refused.
    sections = {only == "index", only == "sparse", only == "newmail", only == "opening",
                only == "memory"};
    if (!sections.index && !sections.sparse && !sections.directory && !sections.opening &&
        !sections.memory)
      return Usage();
    // Drops the two arguments just read, so that the size is argv[1] again: after --only sparse
    // 50, argc goes from 4 to 2 and argv[1] is 50.
    argv += 2;
    argc -= 2;
  }
  // atof and atol give 0 for text that is not a number, and the test below refuses 0.
  const double sizeMegabytes = argc > 1 ? std::atof(argv[1]) : 100.0;
  const long sortRecords = argc > 2 ? std::atol(argv[2]) : 1000000;
  // The upper limit lies below 2147483647, so the cast to 32 bits further down keeps the value.
  if (argc > 3 || sizeMegabytes <= 0 || sortRecords <= 0 || sortRecords > 2000000000L)
    return Usage();
  try {
    return tarnwick::RunBench(sizeMegabytes, static_cast<std::int32_t>(sortRecords), sections);
  } catch (const tarnwick::RuntimeError& error) {
    std::fprintf(stderr, "tarnwick-bench: %s\n", error.what());
    return 1;
  }
}
