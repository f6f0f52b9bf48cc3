// tarnwick-reading-bench: a big message read the ways a user reads it, each
// step set beside a plain tool doing the least the step must do.
//
//   tarnwick-reading-bench [ATTACHMENT_MB [LONG_LINE_MB...]]
//                                            (default: 50, then 8 and 32)
//
// The message is a new-mail file with a short text part and one base64
// attachment of ATTACHMENT_MB random bytes (68 MB in all for 50). The
// steps:
//   part list     ScanMessageParts, what Enter does before the list appears;
//                 beside `wc -l` of the message file.
//   Enter on the  Enter, Down, Down, Enter on the real part list, and Y to
//   attachment    the mailcap's offer, up to the moment the mailcap's program
//                 is started on the decoded file; beside `base64 -d`.
//   Enter on a    the same on a message whose attachment is a text (the
//   text          base64 lines of the binary one, sent in base64 again),
//   attachment    from the Enter on the part up to the moment the viewer
//                 (`head -c 4096`, run for real) has the first 4 KB of the
//                 text; beside `less` on that text to its first screen, in
//                 a pseudo-terminal of 80 x 25 (python3's pty module). Also
//                 from the Enter on the message, the part list's scan
//                 included, and up to the text's last byte (the viewer
//                 `cat`, beside `cat` of the text). "of which ExportPart" is
//                 the export of the binary part's base64 lines alone.
//   Ctrl+Enter    the whole message to the viewer (its UTF-8 copy made as
//                 the viewer reads it), as a new-mail file and as a
//                 mailbox's only message (copied out of the mailbox as the
//                 viewer reads it), up to the viewer's first 4 KB; beside
//                 `less` to its first screen.
//   F2 decoding   SavePart of the attachment into a file; beside
//                 `base64 -d` of its base64 text into a file.
//   header only   Enter on a message of as many bytes of header lines, up
//                 to the viewer's first 4 KB; beside `less` to its first
//                 screen.
//   line of N MB  a text part in base64 whose text is one line of
//                 LONG_LINE_MB, Enter up to the end of the viewer (`cat`,
//                 run for real) that reads it all, not wrapped and
//                 wrapped; it must grow linearly with the line.
// Each step runs in a child process of its own, whose peak resident memory
// (getrusage's ru_maxrss) is shown beside the target of 1.5 times the
// message and 32 MB. Each time is the best of three runs, with the files
// in the page cache; the floors are run through /bin/sh, which adds a
// millisecond or two to them.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_platform.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "reading/part_saving.h"
#include "reading/parts.h"
#include "store/copying.h"
#include "store/newmail.h"
#include "store/store.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// base64 of bytes, in lines of 76 characters, each ended by lineEnd.
void PutBase64(std::ostream& out, const std::string& bytes, const char* lineEnd) {
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const auto b = [&](std::size_t k) {
      return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u;
    };
    const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
    line += kAlphabet[(v >> 18) & 63];
    line += kAlphabet[(v >> 12) & 63];
    line += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    line += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    if (line.size() == 76) {
      out << line << lineEnd;
      line.clear();
    }
  }
  if (!line.empty()) out << line << lineEnd;
}

std::string RandomBytes(std::size_t n, std::uint64_t seed) {
  std::string bytes(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    bytes[i] = static_cast<char>(seed >> 24);
  }
  return bytes;
}

constexpr char kHead[] =
    "From: Anna <anna@example.hu>\r\nTo: bela@example.hu\r\nSubject: big\r\n"
    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n\r\n"
    "--B\r\nContent-Type: text/plain\r\n\r\nThe file is attached.\r\n";

// The big message, and beside it the attachment's base64 text with LF line
// ends (what the viewer is given) for the floors.
void WriteBigMessage(const fs::path& message, const fs::path& text, std::size_t attachmentBytes) {
  std::ofstream out(message, std::ios::binary);
  std::ofstream plain(text, std::ios::binary);
  out << kHead
      << "--B\r\nContent-Type: application/octet-stream; name=\"big.bin\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
  // A chunk at a time, so that the benchmark itself stays small in memory.
  constexpr std::size_t kChunk = 57 * 16384;
  for (std::size_t done = 0; done < attachmentBytes; done += kChunk) {
    const std::string bytes = RandomBytes(std::min(kChunk, attachmentBytes - done), done + 1);
    PutBase64(out, bytes, "\r\n");
    PutBase64(plain, bytes, "\n");
  }
  out << "--B--\r\n";
}

// A message whose attachment is the text of the file (a log, say), sent
// in base64: the viewer gets that text back.
void WriteTextAttachmentMessage(const fs::path& message, const fs::path& text) {
  std::ofstream out(message, std::ios::binary);
  out << kHead
      << "--B\r\nContent-Type: text/plain; charset=us-ascii; name=\"big.log\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
  std::ifstream in(text, std::ios::binary);
  std::string chunk(57 * 16384, '\0');
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    PutBase64(out, chunk.substr(0, static_cast<std::size_t>(in.gcount())), "\r\n");
  }
  out << "--B--\r\n";
}

// A message whose text part, in base64, is one line of lineBytes letters.
void WriteLongLineMessage(const fs::path& message, std::size_t lineBytes) {
  std::ofstream out(message, std::ios::binary);
  out << kHead
      << "--B\r\nContent-Type: text/plain; charset=us-ascii\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n";
  std::string line;
  for (std::size_t i = 0; i < lineBytes; ++i) line += static_cast<char>('a' + i % 26);
  line += "\r\n";
  PutBase64(out, line, "\r\n");
  out << "--B--\r\n";
}

// A message of header lines alone, of about `bytes`.
void WriteHeaderOnlyMessage(const fs::path& message, std::size_t bytes) {
  std::ofstream out(message, std::ios::binary);
  out << "From: Anna <anna@example.hu>\r\nTo: bela@example.hu\r\nSubject: header\r\n";
  const std::string line = "Received: from relay" + std::string(50, 'r') + ".example.hu\r\n";
  for (std::size_t done = 0; done < bytes; done += line.size()) out << line;
}

// Keys from a list, then Esc for every question after it; the time each
// key of the list was taken.
class ScriptedKeys final : public Terminal {
 public:
  std::deque<KeyState> keys;
  std::vector<Steady::time_point> taken;
  KeyState ReadKey(Console&) override {
    if (keys.empty()) return {ch::kEsc, scan::kEsc};
    const KeyState next = keys.front();
    keys.pop_front();
    taken.push_back(Steady::now());
    return next;
  }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override {}
  void Resume(Console&) override {}
};

// A viewer that notes when it was started and shows nothing; or, with
// runsProgram, the viewer of the settings run for real, its output thrown
// away, noting when it has ended.
class StartedViewer final : public ProcessRunner {
 public:
  Steady::time_point started{};
  Steady::time_point ended{};
  bool runsProgram = false;
  int Run(const std::vector<std::string>& argv) override {
    if (started == Steady::time_point{}) started = Steady::now();
    if (!runsProgram) return 0;
    std::fflush(stdout);
    const int saved = ::dup(1);
    const int nowhere = ::open("/dev/null", O_WRONLY);
    ::dup2(nowhere, 1);
    const int status = system_->Run(argv);
    ended = Steady::now();
    ::dup2(saved, 1);
    ::close(nowhere);
    ::close(saved);
    return status;
  }

 private:
  std::unique_ptr<ProcessRunner> system_ = MakeSystemProcessRunner();
};

struct Measured {
  double seconds = 0;
  double peakMb = 0;
};

// Runs the step in a child process: its time (which the step returns) and its
// peak resident memory.
Measured InChild(const std::function<double()>& step) {
  int report[2];
  if (::pipe(report) != 0) std::exit(2);
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    const double seconds = step();
    if (::write(report[1], &seconds, sizeof seconds) != sizeof seconds) ::_exit(3);
    ::_exit(0);
  }
  ::close(report[1]);
  Measured m;
  if (::read(report[0], &m.seconds, sizeof m.seconds) != sizeof m.seconds) m.seconds = -1;
  ::close(report[0]);
  int status = 0;
  struct rusage usage {};
  ::wait4(child, &status, 0, &usage);
  m.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return m;
}

Measured Best(const std::function<double()>& step) {
  Measured best{1e9, 0};
  for (int run = 0; run < 3; ++run) {
    const Measured m = InChild(step);
    if (m.seconds < best.seconds) best.seconds = m.seconds;
    best.peakMb = std::max(best.peakMb, m.peakMb);
  }
  return best;
}

double ShellSeconds(const std::string& command) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Steady::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    best = std::min(best, std::chrono::duration<double>(Steady::now() - start).count());
  }
  return best;
}

struct Bench {
  ScriptedKeys terminal;
  SystemClock clock;
  StartedViewer viewer;
  Platform platform{terminal, clock, viewer};
  Store store;
  IndexRecord record;  // the message shown

  void ShowNewMail(const std::string& name) {
    store = Store{};
    store.shown.CurrentKind = FolderKind::kNewMail;
    store.shown.CurrentPath = "CNM\\";
    const auto size = static_cast<std::int64_t>(fs::file_size(fs::path("CNM") / name));
    record = ReadNewMailFile(platform, store, name, size);
  }
};

const ViewSettings kSettings{{"COMMAND.COM", "less", "vi"}, "OUT\\", ""};

double PartList(Bench& b) {
  const auto start = Steady::now();
  const PartTable table = ScanMessageParts(b.platform, b.store, b.record);
  b.store.reader.file.Close();
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// Enter on the message, then on its part `row` (none for a message of one
// part), up to the viewer's (or the mailcap program's) start; Y to
// "Tordeljem a sorokat?" with wrap, and to the mailcap's offer.
double EnterOnPart(Bench& b, int row, bool wrap = false, bool offer = false) {
  for (int i = 0; i < row; ++i) b.terminal.keys.push_back({0, scan::kDown});
  if (row > 0) b.terminal.keys.push_back({ch::kEnter, scan::kEnter});
  if (wrap || offer) b.terminal.keys.push_back({'Y', 0x15});
  b.viewer.started = {};
  const auto start = Steady::now();
  ShowMessageParts(b.platform, b.store, b.record, kSettings, "WORK.TXT");
  return std::chrono::duration<double>(b.viewer.started - start).count();
}

// Enter on the text part `row` up to the moment the viewer (run for real)
// has ended: from the Enter on the part, or, fromMessage, from the Enter
// on the message (the part list's scan included); Y to "Tordeljem a
// sorokat?" with wrap.
double EnterUntilViewerEnds(Bench& b, int row, const std::string& viewer, bool fromMessage,
                            bool wrap = false) {
  for (int i = 0; i < row; ++i) b.terminal.keys.push_back({0, scan::kDown});
  if (row > 0) b.terminal.keys.push_back({0x0D, scan::kEnter});
  if (wrap) b.terminal.keys.push_back({'Y', 0x15});
  b.terminal.taken.clear();
  b.viewer.runsProgram = true;
  ViewSettings settings = kSettings;
  settings.programs.viewer = viewer;
  const auto start = Steady::now();
  ShowMessageParts(b.platform, b.store, b.record, settings, "WORK.TXT");
  b.viewer.runsProgram = false;
  const auto from = fromMessage ? start : b.terminal.taken.at(static_cast<std::size_t>(row));
  return std::chrono::duration<double>(b.viewer.ended - from).count();
}

// `less` on the file to its first screen: started in a pseudo-terminal of
// 80 x 25, until the screen's text and then its prompt (the file's name,
// which the text does not hold) have been written to it; the best of five
// runs.
constexpr char kLessFirstScreen[] =
    R"(import fcntl, os, pty, select, signal, struct, sys, termios, time
path = sys.argv[1]
marker = os.path.basename(path).encode()
best = None
for run in range(5):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack('HHHH', 25, 80, 0, 0))
        env = dict(os.environ, TERM='xterm', LESSHISTFILE='-')
        for name in ('LESS', 'LESSOPEN', 'LESSCLOSE'):
            env.pop(name, None)
        os.execvpe('less', ['less', path], env)
    out = b''
    while marker not in out:
        if not select.select([fd], [], [], 10)[0]:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    took = time.monotonic() - start
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    if marker not in out:
        sys.exit(1)
    best = took if best is None else min(best, took)
print(best)
)";

double LessFirstScreenSeconds(const std::string& file) {
  {
    std::ofstream script("less_first_screen.py", std::ios::binary);
    script << kLessFirstScreen;
  }
  const std::string command = "/usr/bin/python3 less_first_screen.py " + file;
  FILE* out = ::popen(command.c_str(), "r");
  double seconds = -1;
  if (out == nullptr || std::fscanf(out, "%lf", &seconds) != 1) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
  }
  if (out != nullptr) ::pclose(out);
  return seconds;
}

// ExportPart of part `row` into the work file alone.
double ExportAlone(Bench& b, int row) {
  const PartTable table = ScanMessageParts(b.platform, b.store, b.record);
  const auto start = Steady::now();
  TextWriter out(OpenFile(b.platform.files, "WORK.TXT", OpenMode::kCreate));
  ExportState state(b.platform, out, "", TextForm::kUtf8);
  ExportPart(state, b.store, table, row, false);
  out.Close();
  const double took = std::chrono::duration<double>(Steady::now() - start).count();
  b.store.reader.file.Close();
  return took;
}

// The viewer of the whole message, run for real: up to the moment it has
// read the first 4 KB of its copy and ended.
void ViewWholeMessage(Bench& b, std::string_view file) {
  ChildProgramSettings programs = kSettings.programs;
  programs.viewer = "head -c 4096";
  b.viewer.runsProgram = true;
  RunChildProgram(b.platform, programs, ChildUse::kView, file, FileText::kCwi);
  b.viewer.runsProgram = false;
}

double WholeMessage(Bench& b, const std::string& file) {
  const auto start = Steady::now();
  ViewWholeMessage(b, file);
  return std::chrono::duration<double>(b.viewer.ended - start).count();
}

// Ctrl+Enter on the message as a mailbox's only message, up to the moment
// the viewer has its first 4 KB: the message copied out of the mailbox
// for the viewer as it reads it.
double WholeMailboxMessage(Bench& b, const std::string& mailbox) {
  b.store = Store{};
  b.store.shown.CurrentKind = FolderKind::kMailbox;
  b.store.shown.CurrentPath = mailbox;
  b.store.shown.IsFolderList = true;
  b.record = IndexRecord{};
  b.record.size = static_cast<std::int32_t>(fs::file_size(mailbox));
  ChildProgramSettings programs = kSettings.programs;
  programs.viewer = "head -c 4096";
  b.viewer.runsProgram = true;
  const auto start = Steady::now();
  // As the main loop views a folder's or mailbox's message: copied out as
  // the viewer reads it.
  ViewStoredText(b.platform, programs, "WORK.TXT",
                 [&b](TextWriter& out) { WriteStoredMessage(b.platform, b.store, b.record, out); });
  b.viewer.runsProgram = false;
  return std::chrono::duration<double>(b.viewer.ended - start).count();
}

double SaveAttachment(Bench& b) {
  fs::remove("OUT/big.bin");
  const PartTable table = ScanMessageParts(b.platform, b.store, b.record);
  const auto start = Steady::now();
  SavePart(b.platform, b.store, table, 2, kSettings.attachDir);
  const double took = std::chrono::duration<double>(Steady::now() - start).count();
  b.store.reader.file.Close();
  return took;
}

void Row(const char* step, const Measured& m, double floor, const char* floorName,
         const std::string& target) {
  std::printf("%-26s %8.4f %9.1f  %-16s %8.4f %7.1f  %s\n", step, m.seconds, m.peakMb, floorName,
              floor, m.seconds / floor, target.c_str());
}

int Run(double attachmentMb, const std::vector<double>& longLinesMb) {
  const fs::path dir = fs::temp_directory_path() / "tarnwick-reading-bench";
  fs::remove_all(dir);
  fs::create_directories(dir / "CNM");
  fs::create_directories(dir / "OUT");
  fs::current_path(dir);
  const auto attachment = static_cast<std::size_t>(attachmentMb * 1024 * 1024);
  WriteBigMessage("CNM/BIG.CNM", "part.txt", attachment);
  {
    std::ofstream b64("part.b64", std::ios::binary);
    std::ifstream text("part.txt", std::ios::binary);
    b64 << text.rdbuf();
  }
  const double messageMb = static_cast<double>(fs::file_size("CNM/BIG.CNM")) / 1048576.0;
  const double memoryTarget = 1.5 * messageMb + 32;
  char memory[64];
  std::snprintf(memory, sizeof memory, "; peak < %.0f MB", memoryTarget);

  WriteTextAttachmentMessage("CNM/TEXT.CNM", "part.txt");
  {
    // The program the mailcap names for the binary attachment.
    std::ofstream mailcap("MAILCAP", std::ios::binary);
    mailcap << "application/octet-stream; true %s\n";
  }

  Bench bench;
  bench.platform.files.mailcapFiles = {"MAILCAP"};
  bench.ShowNewMail("BIG.CNM");
  std::printf("message %.1f MB, attachment %.1f MB in base64\n", messageMb, attachmentMb);
  std::printf("%-26s %8s %9s  %-16s %8s %7s  %s\n", "step", "seconds", "peak MB", "floor",
              "seconds", "/floor", "target");
  Row("part list", Best([&] { return PartList(bench); }),
      ShellSeconds("wc -l CNM/BIG.CNM > /dev/null"), "wc -l", std::string("2") + memory);
  // Enter on a binary file: decoded for the mailcap's program (Y to its offer).
  Row("Enter on the attachment", Best([&] { return EnterOnPart(bench, 2, false, true); }),
      ShellSeconds("base64 -d part.b64 > OUT/floor.bin"), "base64 -d",
      std::string("2, 1 s") + memory);
  // A text file: the viewer reads it as it is decoded.
  const double less = LessFirstScreenSeconds("part.txt");
  bench.ShowNewMail("TEXT.CNM");
  Row("Enter on a text attachment",
      Best([&] { return EnterUntilViewerEnds(bench, 2, "head -c 4096", false); }), less,
      "less, 1st screen", std::string("3 x less, 1 s") + memory);
  Row(" from Enter on the message",
      Best([&] { return EnterUntilViewerEnds(bench, 2, "head -c 4096", true); }), less,
      "less, 1st screen", std::string("3 x less, 1 s") + memory);
  Row(" to its last byte (cat)", Best([&] { return EnterUntilViewerEnds(bench, 2, "cat", false); }),
      ShellSeconds("cat part.txt > /dev/null"), "cat", std::string(memory).substr(2));
  bench.ShowNewMail("BIG.CNM");
  Row(" of which ExportPart", Best([&] { return ExportAlone(bench, 2); }),
      ShellSeconds("cat part.txt > /dev/null"), "cat", "");
  Row("Ctrl+Enter", Best([&] { return WholeMessage(bench, "CNM\\BIG.CNM"); }),
      LessFirstScreenSeconds("CNM/BIG.CNM"), "less, 1st screen",
      std::string("3 x less, 1 s") + memory);
  {
    std::ofstream mailbox("BIG.MBX", std::ios::binary);
    std::ifstream in("CNM/BIG.CNM", std::ios::binary);
    mailbox << "From anna@example.hu Mon Jan 12 10:20:30 2026\n" << in.rdbuf();
  }
  Row("Ctrl+Enter, in a mailbox", Best([&] { return WholeMailboxMessage(bench, "BIG.MBX"); }),
      LessFirstScreenSeconds("BIG.MBX"), "less, 1st screen", std::string("3 x less, 1 s") + memory);
  bench.ShowNewMail("BIG.CNM");
  Row("F2 decoding", Best([&] { return SaveAttachment(bench); }),
      ShellSeconds("base64 -d part.b64 > OUT/floor.bin"), "base64 -d", std::string("2") + memory);

  WriteHeaderOnlyMessage("CNM/HEAD.CNM", static_cast<std::size_t>(messageMb * 1048576.0));
  {
    std::ofstream text("head.txt", std::ios::binary);
    std::ifstream in("CNM/HEAD.CNM", std::ios::binary);
    text << in.rdbuf();
  }
  bench.ShowNewMail("HEAD.CNM");
  Row("header only, Enter",
      Best([&] { return EnterUntilViewerEnds(bench, 0, "head -c 4096", true); }),
      LessFirstScreenSeconds("head.txt"), "less, 1st screen",
      std::string("3 x less, 1 s") + memory);

  for (const double mb : longLinesMb) {
    const auto bytes = static_cast<std::size_t>(mb * 1024 * 1024);
    WriteLongLineMessage("CNM/LONG.CNM", bytes);
    {
      std::ofstream line("line.txt", std::ios::binary);
      line << std::string(bytes, 'a') << "\n";
    }
    bench.ShowNewMail("LONG.CNM");
    char step[64];
    std::snprintf(step, sizeof step, "line of %g MB, Enter", mb);
    const double floor = ShellSeconds("cat line.txt > /dev/null");
    Row(step, Best([&] { return EnterUntilViewerEnds(bench, 2, "cat", true); }), floor, "cat",
        "linear in the line");
    std::snprintf(step, sizeof step, "line of %g MB, wrapped", mb);
    Row(step, Best([&] { return EnterUntilViewerEnds(bench, 2, "cat", true, true); }), floor, "cat",
        "linear in the line");
  }
  fs::current_path(fs::temp_directory_path());
  fs::remove_all(dir);
  return 0;
}

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) {
  const double attachmentMb = argc > 1 ? std::atof(argv[1]) : 50.0;
  std::vector<double> longLines;
  for (int i = 2; i < argc; ++i) longLines.push_back(std::atof(argv[i]));
  if (argc <= 2) longLines = {8.0, 32.0};
  return tarnwick::Run(attachmentMb, longLines);
}
