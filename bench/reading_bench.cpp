// tarnwick-reading-bench: how long opening the part list of a large message
// takes, set beside reading the same file once.
//
//   tarnwick-reading-bench [SIZE_MB]     (default: 40 MB)
//
// The message is a new-mail file with a short text part and one base64
// attachment of SIZE_MB. "part scan" is ScanMessageParts over it; "read
// once" reads the file in 4096-byte blocks and counts its lines, which is
// the least a scan by lines can do. The target: the scan within a few times
// the single read, growing linearly with the size. Each time is the best of
// three runs, on a file in the page cache.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "platform/platform.h"
#include "reading/parts.h"
#include "store/newmail.h"
#include "store/store.h"

namespace tarnwick {
namespace {

void WriteMessage(const std::filesystem::path& path, std::size_t attachmentBytes) {
  std::ofstream out(path, std::ios::binary);
  out << "From: Anna <anna@example.hu>\r\nTo: bela@example.hu\r\nSubject: big\r\n"
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
         "--B\r\nContent-Type: text/plain\r\n\r\nThe file is attached.\r\n"
         "--B\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
  const std::string line = std::string(76, 'Q') + "\r\n";
  for (std::size_t done = 0; done < attachmentBytes; done += 57) out << line;
  out << "--B--\r\n";
}

template <typename Work>
double BestSeconds(Work work) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    best = std::min(best, took.count());
  }
  return best;
}

int Run(double megabytes) {
  const auto dir = std::filesystem::temp_directory_path() / "tarnwick-reading-bench";
  std::filesystem::create_directories(dir / "CNM");
  const auto file = dir / "CNM" / "BIG.CNM";
  WriteMessage(file, static_cast<std::size_t>(megabytes * 1024 * 1024));
  std::filesystem::current_path(dir);

  QuietTerminal terminal;
  SystemClock clock;
  NoProcesses processes;
  Platform platform(terminal, clock, processes);
  KeyState key;
  Store store;
  store.shown.CurrentKind = kind::kNewMail;
  store.shown.CurrentPath = "CNM\\";
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(file));
  ReadNewMailFile(platform, store, "BIG.CNM", size);

  std::size_t parts = 0;
  const double scan = BestSeconds([&] {
    const PartTable table = ScanMessageParts(platform, key, store);
    store.reader.file.Close();
    parts = table.parts.size();
  });
  long lines = 0;
  const double read = BestSeconds([&] {
    File in = OpenFile(platform.files, "CNM\\BIG.CNM", OpenMode::kRead);
    char buffer[4096];
    lines = 0;
    for (std::size_t n; (n = in.ReadSome(buffer, sizeof buffer)) > 0;) {
      for (const char* p = buffer;
           (p = static_cast<const char*>(
                std::memchr(p, '\n', n - static_cast<std::size_t>(p - buffer)))) != nullptr;
           ++p) {
        ++lines;
      }
    }
  });
  std::printf("message %.1f MB, %ld lines, %zu parts\n", static_cast<double>(size) / 1048576.0,
              lines, parts);
  std::printf("part scan  %8.3f s\nread once  %8.3f s\nratio      %8.1f\n", scan, read,
              scan / read);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 40.0;
  return tarnwick::Run(megabytes);
}
