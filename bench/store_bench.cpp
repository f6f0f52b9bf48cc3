// tarnwick-bench: how fast the message store builds and orders its lists.
//
//   tarnwick-bench [SIZE_MB [RECORDS]]     (defaults: 100 MB, 1 000 000 records)
//
// Index building is measured on files in the page cache (each file is read
// once before timing) and set beside two floors over the same bytes: folding
// every byte into UpdateChecksum, and counting lines with memchr. Each time
// is the best of a few runs.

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
#include <vector>

#include "mailgen.h"
#include "platform/cores.h"
#include "bench_platform.h"
#include "platform/platform.h"
#include "platform/runtime_error.h"
#include "store/date_order.h"
#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/records.h"
#include "store/store.h"

namespace tarnwick {
namespace {

constexpr int kRuns = 3;
constexpr std::size_t kBlockSize = 1 << 20;
constexpr double kMegabyte = 1024.0 * 1024.0;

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
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(work));
  return best;
}

// Reads a file in large blocks through the platform's File, handing each
// block to the consumer.
void ForEachBlock(const FileSystem& files, const std::string& path,
                  const std::function<void(const char*, std::size_t)>& consume) {
  File file = OpenFile(files, path, OpenMode::kRead);
  std::vector<char> block(kBlockSize);
  for (;;) {
    const std::size_t got = file.ReadSome(block.data(), block.size());
    if (got == 0) break;
    consume(block.data(), got);
  }
}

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
    for (const char* at = bytes; (at = static_cast<const char*>(std::memchr(at, '\n', end - at)));
         ++at) {
      ++lines;
    }
  });
  return lines;
}

std::string IndexPathOf(const std::string& folder) {
  return folder.substr(0, folder.size() - 4) + ".IDX";
}

// Builds (or brings up to date) the index of a folder or mailbox file in a
// fresh store; gives the records in the list and the record reads it took.
struct BuildResult {
  std::int32_t records = 0;
  long recordReads = 0;
};

BuildResult RunBuildIndex(Platform& platform, const std::string& folder, int kind) {
  Store store;
  store.shown.CurrentKind = kind;
  store.shown.CurrentPath = folder;
  store.shown.IsFolderList = true;
  store.shown.IndexPath = IndexPathOf(folder);
  KeyState key;
  BuildIndex(platform, key, store);
  BuildResult result{store.list.ListCount, store.list.recordReads};
  CloseList(store.list);
  return result;
}

struct FolderFigures {
  const char* what;
  double megabytes = 0;
  std::int64_t messages = 0;
  std::int32_t indexed = 0;
  double buildSeconds = 0;
  double checksumSeconds = 0;
  double lineSeconds = 0;
};

FolderFigures MeasureFolder(Platform& platform, const char* what, const std::string& path,
                            mailgen::Layout layout, int kind, std::int64_t bytes) {
  FolderFigures figures;
  figures.what = what;
  const mailgen::GeneratedMail mail = mailgen::Generate(layout, bytes, 1996);
  if (!mailgen::WriteHostFile(path, mail.bytes)) {
    std::fprintf(stderr, "tarnwick-bench: cannot write %s\n", path.c_str());
    std::exit(1);
  }
  figures.megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
  figures.messages = mail.messages;
  CountLines(platform.files, path);  // into the page cache

  volatile std::int32_t sink = 0;
  figures.checksumSeconds = BestOf(kRuns, [&] { sink = ChecksumFloor(platform.files, path); });
  figures.lineSeconds =
      BestOf(kRuns, [&] { sink = static_cast<std::int32_t>(CountLines(platform.files, path)); });
  figures.buildSeconds = BestOf(kRuns, [&] {
    std::filesystem::remove(IndexPathOf(path));
    figures.indexed = RunBuildIndex(platform, path, kind).records;
  });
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
  std::filesystem::remove(IndexPathOf(path));
  RunBuildIndex(platform, path, kind::kFolder);
  figures.megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
  figures.microseconds = 1e6 * BestOf(kRuns, [&] {
                           figures.recordReads =
                               RunBuildIndex(platform, path, kind::kFolder).recordReads;
                         });
  return figures;
}

// A list file of records with dates over 30 years, many of them equal, and
// some undated.
void WriteSortList(Platform& platform, const std::string& path, std::int32_t records) {
  File file = OpenFile(platform.files, path, OpenMode::kCreate);
  std::vector<std::uint8_t> block;
  block.reserve(1024 * kIndexRecordSize);
  std::uint64_t state = 42;
  IndexRecord record;
  ClearIndexRecord(record);
  record.subject = "Benchmark message";
  for (std::int32_t i = 0; i < records; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const auto draw = static_cast<std::int32_t>(state >> 33);
    record.dateKey = draw % 100 == 0 ? 0 : draw % (30 * 12 * 31 * 24 * 60 / 7);
    record.selected = draw % 50 == 0 ? 1 : 0;
    const RecordBytes bytes = EncodeIndexRecord(record);
    block.insert(block.end(), bytes.begin(), bytes.end());
    if (block.size() >= 1024 * kIndexRecordSize) {
      file.Write(block.data(), block.size());
      block.clear();
    }
  }
  if (!block.empty()) file.Write(block.data(), block.size());
  file.Close();
}

double MeasureSort(Platform& platform, const std::string& path, std::int32_t records,
                   bool& ordered) {
  WriteSortList(platform, path, records);
  Store store;
  store.list.ListFile = OpenFile(platform.files, path, OpenMode::kReadWrite);
  store.list.ListCount = records;
  SortListByDate(platform, store);  // into the page cache
  const double seconds = BestOf(kRuns, [&] { SortListByDate(platform, store); });
  const std::vector<std::int32_t>& keys = store.list.KeyTable;
  ordered = std::is_sorted(keys.begin(), keys.end());
  return seconds;
}

std::string Today() {
  const std::time_t now = std::time(nullptr);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
  return text;
}

int RunBench(double sizeMegabytes, std::int32_t sortRecords) {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "tarnwick-bench: cannot make a temporary directory\n");
    return 1;
  }
  const std::string dir = pattern;
  if (dir.size() + 16 > decltype(ShownList::CurrentPath)::capacity) {
    std::fprintf(stderr, "tarnwick-bench: the temporary directory %s is too long a path\n",
                 dir.c_str());
    return 1;
  }
  BenchPlatform bench;
  Platform& platform = bench.platform;
  const auto bytes = static_cast<std::int64_t>(sizeMegabytes * kMegabyte);

  const int cores = AvailableCores();
  std::printf("Tarnwick Mail store benchmark, %s, %d core%s\n\n", Today().c_str(), cores,
              cores == 1 ? "" : "s");
  const FolderFigures folders[] = {
      MeasureFolder(platform, "mailbox (LF)", dir + "/BENCH.MBX", mailgen::Layout::kMailbox,
                    kind::kMailbox, bytes),
      MeasureFolder(platform, "mailbox (CR LF)", dir + "/BENCHCR.MBX",
                    mailgen::Layout::kMailboxCrLf, kind::kMailbox, bytes),
      MeasureFolder(platform, "folder", dir + "/BENCH.VUD", mailgen::Layout::kFolder, kind::kFolder,
                    bytes),
  };
  std::printf(
      "Generating a fresh index (MB/s; ratios are times; targets: /checksum <= 1.5, "
      "/lines <= 2)\n");
  std::printf("%-16s %8s %9s %11s %11s %11s %10s %7s\n", "file", "MB", "messages", "BuildIndex",
              "checksum", "line count", "/checksum", "/lines");
  bool allIndexed = true;
  for (const FolderFigures& f : folders) {
    std::printf("%-16s %8.1f %9lld %11.0f %11.0f %11.0f %10.2f %7.2f%s\n", f.what, f.megabytes,
                static_cast<long long>(f.messages), f.megabytes / f.buildSeconds,
                f.megabytes / f.checksumSeconds, f.megabytes / f.lineSeconds,
                f.buildSeconds / f.checksumSeconds, f.buildSeconds / f.lineSeconds,
                f.indexed == f.messages ? "" : "  (records differ from messages!)");
    allIndexed = allIndexed && f.indexed == f.messages;
  }

  std::printf("\nOpening a folder whose index is up to date\n");
  std::printf("%-16s %8s %13s %13s\n", "file", "MB", "record reads", "microseconds");
  for (const std::int64_t size : {std::int64_t{1} << 20, bytes}) {
    const UpToDateFigures u = MeasureUpToDate(platform, dir + "/UPTODATE.VUD", size);
    std::printf("%-16s %8.1f %13ld %13.0f\n", "folder", u.megabytes, u.recordReads, u.microseconds);
  }

  bool ordered = false;
  const double sortSeconds = MeasureSort(platform, dir + "/SORTLIST.TMP", sortRecords, ordered);
  std::printf("\nSortListByDate over %d records: %.3f s (target < 1 s)%s\n", sortRecords,
              sortSeconds, ordered ? "" : "  (keys not in order!)");

  std::filesystem::remove_all(dir);
  return allIndexed && ordered ? 0 : 1;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const double sizeMegabytes = argc > 1 ? std::atof(argv[1]) : 100.0;
  const long sortRecords = argc > 2 ? std::atol(argv[2]) : 1000000;
  if (argc > 3 || sizeMegabytes <= 0 || sortRecords <= 0 || sortRecords > 2000000000L) {
    std::fprintf(stderr, "usage: tarnwick-bench [SIZE_MB [RECORDS]]\n");
    return 2;
  }
  try {
    return tarnwick::RunBench(sizeMegabytes, static_cast<std::int32_t>(sortRecords));
  } catch (const tarnwick::RuntimeError& error) {
    std::fprintf(stderr, "tarnwick-bench: %s\n", tarnwick::RuntimeErrorMessage(error).c_str());
    return 1;
  }
}
