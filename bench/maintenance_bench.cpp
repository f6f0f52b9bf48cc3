// tarnwick-maintenance-bench: how fast the folder maintenance commands
// rewrite a large folder, set beside a plain copy of it.
//
//   tarnwick-maintenance-bench [SIZE_MB [RECORDS]]   (defaults: 100 MB, 1 000 000 records)
//
// Each rewrite starts from the folder freshly written into the page cache,
// its index built; the time is that of the command alone, with its flushes
// to disk. The floor is `cp` of the folder followed by `sync` of the copy.
// Every time is the best of three runs.
//
// The peak memory of Ctrl+R (every tenth message marked) is measured on
// mailboxes of about 9 000, 90 000 and 360 000 small messages, in a child
// process per run, beside the memory the shown list held when it began.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "mailgen.h"
#include "maintenance/deletion.h"
#include "maintenance/duplicates.h"
#include "maintenance/folder_sort.h"
#include "maintenance/record_table.h"
#include "peak_memory.h"
#include "platform/platform.h"
#include "platform/runtime_error.h"
#include "screen/store_notices.h"
#include "store/date_order.h"
#include "store/index_builder.h"
#include "store/records.h"
#include "store/store.h"

namespace tarnwick {
namespace {

constexpr int kRuns = 3;
constexpr double kMegabyte = 1024.0 * 1024.0;

// Shows nothing and answers every question with Y.
class YesTerminal final : public Terminal {
 public:
  // The answer comes at once, so no waiting for a key enters the measured times.
  KeyState ReadKey(Console&) override { return {'Y', 0x15}; }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override {}
  void Resume(Console&) override {}
};

struct BenchPlatform {
  YesTerminal terminal;
  SystemClock clock;
  NoProcesses processes;
  Platform platform{terminal, clock, processes};
  ScreenNotices notices{platform};
  Settings settings;
};

// Uses the steady clock, which a change of the system time during a run does not move.
double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The best of a few runs of work, each after its own preparation.
double BestOf(const std::function<void()>& prepare, const std::function<void()>& work) {
  // Starts above any real time, so the first run replaces it. Only work runs inside Seconds;
  // prepare is never timed. The minimum is kept because other load on the machine can only make a
  // run longer.
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    prepare();
    best = std::min(best, Seconds(work));
  }
  return best;
}

void Open(BenchPlatform& bench, Store& store, const std::string& path,
          FolderKind kind = FolderKind::kFolder) {
  CloseList(store.list);
  store = Store();
  store.shown.CurrentKind = kind;
  store.shown.CurrentPath = path;
  store.shown.IsFolderList = true;
  store.shown.IndexPath = path.substr(0, path.size() - 4) + ".IDX";
  BuildIndex(bench.platform, bench.notices, store);
  SortListByDate(bench.notices, store);
}

// The second seek puts the write back on the record just read. DeletedCount is raised here by hand
// to match the flag, even if the flag was already set, so call this once for each record.
void MarkDeleted(Store& store, std::int32_t number) {
  SeekRecordNumber(store.list, number);
  IndexRecord record = ReadRecord(store.list);
  record.deleted = 1;
  SeekRecordNumber(store.list, number);
  WriteRecord(store.list, record);
  ++store.counters.DeletedCount;
}

// The text is not owned; the rows below point it at string literals.
struct Row {
  const char* what;
  double seconds;
};

// The folder with its messages in an order of their own, so that the
// sort moves nearly every one.
std::string Shuffled(const std::string& folder, std::uint64_t seed) {
  std::vector<std::string> messages;
  std::size_t start = kFolderHeaderSize;
  while (start < folder.size()) {
    // A piece keeps its closing 0x1A, and a last message without one runs to the end of the file.
    // With a 128-byte header and the first 0x1A at 1000, the first piece is bytes 128 to 1000 and
    // the next starts at 1001.
    std::size_t end = folder.find('\x1A', start);
    end = end == std::string::npos ? folder.size() : end + 1;
    messages.push_back(folder.substr(start, end - start));
    start = end;
  }
  // Whole pieces are moved and the header stays in front, so the result is as long as the input.
  // The fixed seed repeats the same order each time.
  std::shuffle(messages.begin(), messages.end(), std::mt19937_64(seed));
  std::string out = folder.substr(0, kFolderHeaderSize);
  for (const std::string& m : messages) out += m;
  return out;
}

std::vector<Row> MeasureRewrites(BenchPlatform& bench, const std::string& dir, std::int64_t bytes,
                                 std::int64_t& messages) {
  const mailgen::GeneratedMail mail = mailgen::Generate(mailgen::Layout::kFolder, bytes, 12);
  messages = mail.messages;
  const std::string folder = dir + "/MAIN.VUD";
  const std::string index = dir + "/MAIN.IDX";
  const std::string shuffled = Shuffled(mail.bytes, 12);
  bench.settings.FOLDER_DIR = dir + "/";
  Store store;
  auto layOut = [&](const std::string& bytesOut) {
    std::filesystem::remove(index);
    mailgen::WriteHostFile(folder, bytesOut);
    Open(bench, store, folder);
  };

  std::vector<Row> rows;
  const std::string copy = dir + "/COPY.VUD";
  const std::string cp = "cp " + folder + " " + copy + " && sync " + copy;
  rows.push_back({"cp + sync (floor)", BestOf(
                                           [&] {
                                             layOut(mail.bytes);
                                             std::filesystem::remove(copy);
                                           },
                                           [&] {
                                             if (std::system(cp.c_str()) != 0) std::abort();
                                           })});
  std::filesystem::remove(copy);
  rows.push_back({"delete one near the start",
                  BestOf(
                      [&] {
                        layOut(mail.bytes);
                        MarkDeleted(store, 1);
                      },
                      [&] { DeleteMarkedMails(bench.platform, store, bench.settings); })});
  rows.push_back({"pack", BestOf([&] { layOut(mail.bytes); },
                                 [&] { PackFolder(bench.platform, store, bench.settings); })});
  rows.push_back({"sort", BestOf([&] { layOut(shuffled); },
                                 [&] { SortFolderFile(bench.platform, store, bench.settings); })});
  CloseList(store.list);
  return rows;
}

struct DeletionMemory {
  double megabytes = 0;
  std::int64_t messages = 0;
  std::int32_t marked = 0;
  StepMemory step;
  bool kept = false;  // the index holds the messages not marked
};

// Ctrl+R on a mailbox of small messages, every tenth one marked, in a
// child process: the memory the command takes beyond the list shown.
DeletionMemory MeasureDeletionMemory(BenchPlatform& bench, const std::string& dir,
                                     std::int64_t bytes) {
  DeletionMemory figures;
  bench.settings.FOLDER_DIR = dir + "/";
  const std::string mailbox = dir + "/MARKED.MBX";
  const std::string index = dir + "/MARKED.IDX";
  {
    const mailgen::GeneratedMail mail =
        mailgen::Generate(mailgen::Layout::kMailbox, bytes, 7, mailgen::Profile::kSmall);
    figures.megabytes = static_cast<double>(mail.bytes.size()) / kMegabyte;
    figures.messages = mail.messages;
    std::filesystem::remove(index);
    if (!mailgen::WriteHostFile(mailbox, mail.bytes)) std::abort();
  }
  std::int32_t marked = 0;
  // The index with its marks is made in a child of its own, so that the
  // memory of its build stays out of the figures.
  auto markEveryTenth = [&] {
    Store store;
    Open(bench, store, mailbox, FolderKind::kMailbox);
    for (std::int32_t number = 1; number < store.list.ListCount; number += 10) {
      MarkDeleted(store, number);
      ++marked;
    }
    CloseList(store.list);
    std::FILE* count = std::fopen((dir + "/MARKED.NUM").c_str(), "w");
    if (count == nullptr || std::fprintf(count, "%d\n", marked) < 0) std::abort();
    std::fclose(count);
  };
  if (!RunInChild(markEveryTenth)) return figures;
  std::FILE* count = std::fopen((dir + "/MARKED.NUM").c_str(), "r");
  if (count == nullptr || std::fscanf(count, "%d", &figures.marked) != 1) std::abort();
  std::fclose(count);

  Store store;
  figures.step = MeasureStepMemory(
      [&] {
        // The list as the program shows it: its index up to date, in date
        // order, the marked messages counted.
        Open(bench, store, mailbox, FolderKind::kMailbox);
      },
      [&] {
        DeleteMarkedMails(bench.platform, store, bench.settings);
        if (store.counters.DeletedCount != -1) throw std::runtime_error("nothing deleted");
      });
  figures.kept = std::filesystem::file_size(index) ==
                 static_cast<std::uintmax_t>(figures.messages - figures.marked) * kIndexRecordSize;
  std::filesystem::remove(mailbox);
  std::filesystem::remove(index);
  return figures;
}

// Ctrl+R holds fixed buffers, whatever the number of messages.
constexpr double kDeletionGrowthTarget = 20.0;  // MB over the list shown

bool RunDeletionMemory(BenchPlatform& bench, const std::string& dir) {
  // Small messages come about 660 to a megabyte: about 9 000, 90 000 and
  // 360 000 messages.
  const DeletionMemory rows[] = {
      MeasureDeletionMemory(bench, dir, std::int64_t{136} * 1024 * 1024 / 10),
      MeasureDeletionMemory(bench, dir, std::int64_t{136} * 1024 * 1024),
      MeasureDeletionMemory(bench, dir, std::int64_t{4 * 136} * 1024 * 1024),
  };
  std::printf(
      "Ctrl+R on a mailbox, every tenth message marked (MB resident, in a child per run; "
      "target: growth <= %.0f MB)\n",
      kDeletionGrowthTarget);
  std::printf("%-10s %9s %8s %8s %8s %8s %8s\n", "MB", "messages", "marked", "before", "peak",
              "growth", "seconds");
  bool ok = true;
  for (const DeletionMemory& r : rows) {
    const StepMemory& m = r.step;
    std::printf("%-10.1f %9lld %8d %8.1f %8.1f %8.1f %8.3f%s%s\n", r.megabytes,
                static_cast<long long>(r.messages), r.marked, m.beforeMb, m.peakMb,
                m.peakMb - m.beforeMb, m.seconds, m.ran ? "" : "  (the command failed!)",
                r.kept ? "" : "  (the index does not hold the kept messages!)");
    ok = ok && m.ran && r.kept;
  }
  return ok;
}

// A list of records, a tenth of them repeating an earlier one.
std::vector<IndexRecord> DuplicateRecords(std::int32_t count) {
  std::mt19937 random(5);
  std::vector<IndexRecord> records(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < records.size(); ++i) {
    IndexRecord& r = records[i];
    // The first record has nothing before it to repeat, hence the test of i. After that one draw
    // in ten makes a repeat, about 100 000 in a million records.
    const bool repeat = i > 0 && random() % 10 == 0;
    if (repeat) {
      // Picks among records 0 to i - 1. The one picked may be a repeat itself, so a group can hold
      // more than two.
      r = records[random() % i];
      continue;
    }
    r.from = "Sender " + std::to_string(random() % 5000) + " <s@example.org>";
    r.to = "demo@tarnwick.example";
    r.subject = "Subject " + std::to_string(random());
    r.checksum = static_cast<std::int32_t>(random());
    r.bodySize = static_cast<std::int32_t>(random() % 100000);
    r.size = r.bodySize + 900;
  }
  return records;
}

double MeasureDuplicates(BenchPlatform& bench, const std::string& dir, std::int32_t count,
                         double& inMemory, double& readAndGroup, std::int32_t& selected) {
  const std::vector<IndexRecord> records = DuplicateRecords(count);
  std::vector<std::int32_t> keys;
  for (const IndexRecord& r : records) keys.push_back(r.checksum);
  inMemory = BestOf([] {},
                    [&] {
                      if (FindDuplicates(records, keys, true).empty()) std::abort();
                    });

  const std::string list = dir + "/LIST.TMP";
  Store store;
  store.shown.IsFolderList = false;
  store.shown.CurrentKind = FolderKind::kNewMail;
  auto layOut = [&] {
    CloseList(store.list);
    std::vector<char> bytes;
    bytes.reserve(records.size() * kIndexRecordSize);
    for (const IndexRecord& r : records) {
      const RecordBytes encoded = EncodeIndexRecord(r);
      bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    mailgen::WriteHostFile(list, std::string_view(bytes.data(), bytes.size()));
    store.list.ListFile = OpenFile(bench.platform.files, list, OpenMode::kReadWrite);
    store.list.ListCount = count;
    store.counters = ListCounters{};
  };
  readAndGroup = BestOf(layOut, [&] {
    const std::vector<IndexRecord> read = ReadAllRecords(store.list);
    std::vector<std::int32_t> checksums;
    checksums.reserve(read.size());
    for (const IndexRecord& r : read) checksums.push_back(r.checksum);
    if (FindDuplicates(read, checksums, true).empty()) std::abort();
  });
  const double seconds = BestOf(layOut, [&] { SelectDuplicatesByChecksum(bench.platform, store); });
  selected = store.counters.SelectedCount;
  CloseList(store.list);
  std::filesystem::remove(list);
  return seconds;
}

int Run(std::int64_t sizeMb, std::int32_t records) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "tarnwick-mbench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "tarnwick-maintenance-bench: cannot make a temporary directory\n");
    return 1;
  }
  const std::string dir = pattern;
  BenchPlatform bench;
  std::int64_t messages = 0;
  // First, while the benchmark itself holds little.
  const bool deleted = RunDeletionMemory(bench, dir);
  const std::vector<Row> rows = MeasureRewrites(bench, dir, sizeMb * 1024 * 1024, messages);
  std::printf("\nfolder of %.1f MB, %lld messages\n", static_cast<double>(sizeMb),
              static_cast<long long>(messages));
  std::printf("%-28s %10s %10s\n", "command", "seconds", "/floor");
  for (const Row& row : rows) {
    std::printf("%-28s %10.3f %10.2f\n", row.what, row.seconds, row.seconds / rows[0].seconds);
  }
  double inMemory = 0, readAndGroup = 0;
  std::int32_t selected = 0;
  const double command = MeasureDuplicates(bench, dir, records, inMemory, readAndGroup, selected);
  std::printf("\nduplicates among %d records (target < 1 s):\n", records);
  std::printf("  grouping the records in memory          %8.3f s\n", inMemory);
  std::printf("  reading the list file and grouping      %8.3f s\n", readAndGroup);
  std::printf("  the whole command, %6d selected      %8.3f s\n", selected, command);
  std::filesystem::remove_all(dir);
  return deleted ? 0 : 1;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const std::int64_t sizeMb = argc > 1 ? std::atoll(argv[1]) : 100;
  const std::int32_t records = argc > 2 ? std::atoi(argv[2]) : 1000000;
  try {
    return tarnwick::Run(sizeMb, records);
  } catch (const tarnwick::RuntimeError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
