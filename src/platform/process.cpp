#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/runtime_error.h"
#include "platform/text.h"
#include "platform/text_stream.h"

namespace tarnwick {
namespace {

// --- The real child process ------------------------------------------------------

// While the child runs it owns the keyboard: Ctrl+C and Ctrl+\ are meant for
// it, so the waiting program ignores them and the child gets them back.
class IgnoredInterrupts {
 public:
  IgnoredInterrupts() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
  }
  ~IgnoredInterrupts() {
    ::sigaction(SIGINT, &savedInt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  IgnoredInterrupts(const IgnoredInterrupts&) = delete;
  IgnoredInterrupts& operator=(const IgnoredInterrupts&) = delete;

 private:
  struct sigaction savedInt_ {};
  struct sigaction savedQuit_ {};
};

// Words the POSIX shell itself acts on as the first word of a command: a
// command line that begins with one is left to the shell.
constexpr std::string_view kShellWords[] = {
    "!",        "{",      "}",    "case",    "do",       "done",  "elif",  "else",  "esac",
    "fi",       "for",    "if",   "in",      "then",     "until", "while", "time",  ".",
    ":",        "break",  "cd",   "command", "continue", "eval",  "exec",  "exit",  "export",
    "readonly", "return", "set",  "shift",   "times",    "trap",  "unset", "alias", "umask",
    "ulimit",   "wait",   "read", "getopts", "hash",     "type",  "jobs",  "fg",    "bg"};

// Characters the shell acts on outside quotes, beside blanks, "'" and "\";
// "=" only in the first word, where it makes an assignment.
constexpr std::string_view kShellSyntax = "\"$`|&;<>()*?[]~#{}!\n";

// The words of a command line that the shell would take as they stand:
// blanks between them, single quotes and backslashes read as the shell
// reads them. Nothing when the line holds anything else the shell acts on
// (substitutions, redirections, patterns, assignments, several commands).
std::optional<std::vector<std::string>> PlainWords(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const std::size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word.append(line.substr(i + 1, close - i - 1));
      i = close;
      inWord = true;
    } else if (c == '\\') {
      if (i + 1 >= line.size() || line[i + 1] == '\n') return std::nullopt;
      word += line[++i];
      inWord = true;
    } else if (kShellSyntax.find(c) != std::string_view::npos || (c == '=' && words.empty())) {
      return std::nullopt;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  if (words.empty()) return std::nullopt;
  for (const std::string_view shellWord : kShellWords) {
    if (words.front() == shellWord) return std::nullopt;
  }
  return words;
}

// The command line itself when argv is the POSIX shell with "-c" and a line
// of plain words; otherwise argv as it is.
std::vector<std::string> WhatToExecute(const std::vector<std::string>& argv) {
  if (argv.size() == 3 && argv[0] == "/bin/sh" && argv[1] == "-c") {
    if (auto words = PlainWords(argv[2])) return std::move(*words);
  }
  return argv;
}

// Reads what the child reported before its exec: the errno of a failed
// exec, or nothing (the pipe closed by a successful exec).
bool ExecFailed(int reportFd) {
  int reported = 0;
  for (;;) {
    const ssize_t got = ::read(reportFd, &reported, sizeof reported);
    if (got < 0 && errno == EINTR) continue;
    return got > 0;
  }
}

int WaitForChild(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return kNotExecuted;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return kNotExecuted;
}

// Feeds the filter its input and takes what it writes, both at once, so
// that neither side waits on a full pipe; false after the deadline.
bool PumpFilter(int toChild, int fromChild, std::string_view input, std::string& output,
                std::chrono::steady_clock::time_point deadline) {
  std::size_t written = 0;
  if (input.empty()) {
    ::close(toChild);
    toChild = -1;
  }
  char block[65536];
  for (;;) {
    pollfd fds[2] = {{fromChild, POLLIN, 0}, {toChild, POLLOUT, 0}};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    const int ready = ::poll(fds, toChild >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    if (toChild >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n = ::write(toChild, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      const bool again = n < 0 && (errno == EAGAIN || errno == EINTR);
      if ((n < 0 && !again) || written == input.size()) {
        ::close(toChild);
        toChild = -1;
      }
    }
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      const ssize_t n = ::read(fromChild, block, sizeof block);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        if (toChild >= 0) ::close(toChild);
        return true;
      }
      output.append(block, static_cast<std::size_t>(std::min<std::size_t>(
                               static_cast<std::size_t>(n), kMaxFilterOutput - output.size())));
    }
  }
  if (toChild >= 0) ::close(toChild);
  return false;
}

class SystemProcessRunner final : public ProcessRunner {
 public:
  std::optional<std::string> Filter(const std::string& commandLine, std::string_view input,
                                    int seconds) override {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      const int nowhere = ::open("/dev/null", O_WRONLY);
      if (nowhere >= 0) ::dup2(nowhere, 2);
      ::signal(SIGPIPE, SIG_DFL);
      ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (child < 0) {
      ::close(in[1]);
      ::close(out[0]);
      return std::nullopt;
    }
    // Neither end may block: a write that waits while the filter waits on
    // its full output pipe would never end.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    // A filter that stops reading must not end this program by SIGPIPE.
    struct sigaction ignore {
    }, saved{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &saved);
    std::string output;
    const bool ended = PumpFilter(in[1], out[0], input, output,
                                  std::chrono::steady_clock::now() + std::chrono::seconds(seconds));
    ::sigaction(SIGPIPE, &saved, nullptr);
    ::close(out[0]);
    if (!ended) ::kill(child, SIGKILL);
    const int status = WaitForChild(child);
    if (!ended || status != 0) return std::nullopt;
    return output;
  }

  bool HasProgram(std::string_view name) override {
    const char* value = std::getenv("PATH");
    const std::string path = value == nullptr ? "/usr/bin:/bin" : value;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find(':', start), path.size());
      const std::string directory = path.substr(start, end - start);
      const std::string file = (directory.empty() ? "." : directory) + "/" + std::string(name);
      struct stat info {};
      if (::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(file.c_str(), X_OK) == 0) {
        return true;
      }
      start = end + 1;
    }
    return false;
  }

  int Run(const std::vector<std::string>& argv) override {
    const std::vector<std::string> executed = WhatToExecute(argv);
    if (executed.empty()) return kNotExecuted;
    std::vector<char*> args;
    for (const std::string& arg : executed) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // The child tells a failed exec through this pipe; a successful exec
    // closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return kNotExecuted;
    IgnoredInterrupts ignored;
    const pid_t child = ::fork();
    if (child < 0) {
      ::close(report[0]);
      ::close(report[1]);
      return kNotExecuted;
    }
    if (child == 0) {
      ::close(report[0]);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGQUIT, SIG_DFL);
      ::execvp(args[0], args.data());
      const int failure = errno;
      [[maybe_unused]] const ssize_t written = ::write(report[1], &failure, sizeof failure);
      ::_exit(127);
    }
    ::close(report[1]);
    const bool failed = ExecFailed(report[0]);
    ::close(report[0]);
    const int status = WaitForChild(child);
    return failed ? kNotExecuted : status;
  }
};

// --- The command line --------------------------------------------------------------

using ascii::EqualsCaseBlind;

std::string_view LastPathComponent(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The DOS interpreters take "/c"; on Linux their part is played by the POSIX
// shell, which takes "-c". Any other interpreter is trusted to take "-c".
std::string Interpreter(std::string_view command) {
  const std::string_view name = LastPathComponent(command);
  if (EqualsCaseBlind(name, "command.com") || EqualsCaseBlind(name, "cmd.exe")) return "/bin/sh";
  return std::string(command);
}

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// The DOS defaults "HVIEW" and "Q" name programs that Linux lacks; while a
// setting stands at its default, the user's own pager and editor serve.
std::string ProgramFor(const ChildProgramSettings& settings, ChildUse use) {
  if (use == ChildUse::kView) {
    if (!EqualsCaseBlind(settings.viewer, "HVIEW")) return settings.viewer;
    const std::string pager = EnvironmentValue("PAGER");
    return pager.empty() ? "less" : pager;
  }
  if (!EqualsCaseBlind(settings.editor, "Q")) return settings.editor;
  for (const char* name : {"VISUAL", "EDITOR"}) {
    std::string editor = EnvironmentValue(name);
    if (!editor.empty()) return editor;
  }
  return "vi";
}

// A relative host path that begins with "-" would be taken for an option.
std::string AsArgument(std::string path) {
  if (!path.empty() && path[0] == '-') path.insert(0, "./");
  return path;
}

// --- The UTF-8 copy ----------------------------------------------------------------------

// The copy is made, compared and converted back a block at a time, so that
// a message of any size costs the same memory.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

Result<File> OpenHostFile(const std::string& hostPath, std::string_view name, int flags) {
  // The viewer's copy holds mail: the user's alone, whatever the umask.
  const int fd = ::open(hostPath.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) return ErrnoStatus(errno, std::string(name));
  return File(fd, std::string(name));
}

// How a text is turned into the child's form or back: its charset and its
// line ends. Bytes that the next block may change wait for it: a CR at the
// end of a block (CR LF becomes LF) and a UTF-8 character the block cuts.
enum class Charset { kSame, kCwiToUtf8, kUtf8ToCwi };
enum class LineEnds { kSame, kUnix, kDos };

struct TextConversion {
  Charset charset = Charset::kSame;
  LineEnds lineEnds = LineEnds::kSame;
};

class BlockConverter {
 public:
  explicit BlockConverter(TextConversion conversion) : conversion_(conversion) {}

  // Converts the next block into out (cleared first); atEnd with the last.
  void Take(std::string_view block, bool atEnd, std::string& out) {
    out.clear();
    std::string_view text = block;
    if (conversion_.charset == Charset::kUtf8ToCwi) {
      joined_ = std::move(carry_);
      carry_.clear();
      joined_.append(block);
      const std::size_t wait = atEnd ? 0 : IncompleteUtf8Tail(joined_);
      carry_.assign(joined_, joined_.size() - wait, wait);
      joined_.resize(joined_.size() - wait);
      charsetDone_ = Utf8ToCwi(joined_, '?');
      text = charsetDone_;
    } else if (conversion_.charset == Charset::kCwiToUtf8) {
      charsetDone_ = CwiToUtf8(block);
      text = charsetDone_;
    }
    switch (conversion_.lineEnds) {
      case LineEnds::kSame:
        out.append(text);
        break;
      case LineEnds::kUnix:
        ToUnix(text, atEnd, out);
        break;
      case LineEnds::kDos:
        ToDos(text, out);
        break;
    }
  }

 private:
  // CR LF becomes LF; a CR on its own stays, being a character of the text.
  void ToUnix(std::string_view text, bool atEnd, std::string& out) {
    out.reserve(text.size() + 1);
    std::size_t i = 0;
    if (heldCr_) {
      heldCr_ = false;
      if (text.empty() && !atEnd) {
        heldCr_ = true;
        return;
      }
      if (text.empty() || text[0] != '\n') out.push_back('\r');
    }
    while (i < text.size()) {
      const void* found = std::memchr(text.data() + i, '\r', text.size() - i);
      const std::size_t cr =
          found == nullptr
              ? text.size()
              : static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      out.append(text.data() + i, cr - i);
      if (cr == text.size()) break;
      if (cr + 1 == text.size()) {
        if (atEnd) {
          out.push_back('\r');
        } else {
          heldCr_ = true;
        }
      } else if (text[cr + 1] != '\n') {
        out.push_back('\r');
      }
      i = cr + 1;
    }
  }
  // Every LF not already preceded by CR becomes CR LF.
  void ToDos(std::string_view text, std::string& out) {
    out.reserve(text.size() + text.size() / 32);
    for (const char c : text) {
      if (c == '\n' && last_ != '\r') out.push_back('\r');
      out.push_back(c);
      last_ = c;
    }
  }

  TextConversion conversion_;
  std::string carry_;
  std::string joined_;
  std::string charsetDone_;
  bool heldCr_ = false;
  char last_ = 0;
};

// Converts what is written into it and passes the result on; Finish
// passes on what waits for more (a CR at the end).
class ConvertingSink final : public ByteSink {
 public:
  ConvertingSink(TextConversion conversion, ByteSink& out) : converter_(conversion), out_(out) {}
  void Write(std::string_view bytes) override { Pass(bytes, false); }
  void Finish() { Pass({}, true); }

 private:
  void Pass(std::string_view bytes, bool atEnd) {
    converter_.Take(bytes, atEnd, converted_);
    if (!converted_.empty()) out_.Write(converted_);
  }
  BlockConverter converter_;
  ByteSink& out_;
  std::string converted_;
};

// Reads a file a block at a time, handing each block converted to put.
template <typename Put>
void ConvertFile(File& in, TextConversion conversion, Put put) {
  BlockConverter converter(conversion);
  std::string block(kCopyBlock, '\0');
  std::string out;
  for (;;) {
    const std::size_t got = in.ReadSome(block.data(), block.size());
    const bool atEnd = got < block.size();
    converter.Take(std::string_view(block.data(), got), atEnd, out);
    if (!out.empty()) put(std::string_view(out));
    if (atEnd) return;
  }
}

// True when the file holds just the bytes that the original produces
// converted, read side by side a block at a time.
bool HoldsConverted(File& original, TextConversion conversion, File& file) {
  bool same = true;
  std::string theirs;
  ConvertFile(original, conversion, [&](std::string_view ours) {
    if (!same) return;
    theirs.resize(ours.size());
    same = file.ReadSome(theirs.data(), theirs.size()) == ours.size() && theirs == ours;
  });
  char more = 0;
  return same && file.ReadSome(&more, 1) == 0;
}

// The extension of the original, kept on the copy so that the outside
// program picks its mode; only a plain one, since it becomes part of a name.
std::string CopySuffix(std::string_view hostPath) {
  const std::string_view name = LastPathComponent(hostPath);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 8) return {};
  for (const char c : extension) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return {};
  }
  return "." + std::string(extension);
}

// A temporary file of the running program alone, erased when it goes.
class TempCopy {
 public:
  TempCopy() = default;
  TempCopy(const TempCopy&) = delete;
  TempCopy& operator=(const TempCopy&) = delete;
  ~TempCopy() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  // Makes the copy, empty, and opens it for writing, or returns why no
  // temporary file can be made.
  Result<File> Make(std::string_view suffix) {
    std::string directory = EnvironmentValue("TMPDIR");
    if (directory.empty()) directory = "/tmp";
    std::string name = directory + "/tarnwick-XXXXXX" + std::string(suffix);
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return ErrnoStatus(errno, name);
    path_ = name;
    ::fchmod(fd, 0600);
    return File(fd, path_);
  }
  const std::string& path() const { return path_; }
  // The copy stays when this goes: its path is passed on.
  std::string Keep() { return std::exchange(path_, std::string()); }

 private:
  std::string path_;
};

// --- Running -----------------------------------------------------------------------------

struct ChildCommand {
  std::string interpreter;
  std::string program;
};

ChildOutcome RunOnHostFile(Platform& platform, const ChildCommand& command,
                           const std::string& hostFile) {
  const std::vector<std::string> argv = {command.interpreter, "-c",
                                         command.program + " " + ShellQuote(AsArgument(hostFile))};
  platform.terminal.Suspend();
  const int status = platform.processes.Run(argv);
  platform.terminal.Resume(platform.console);
  return status == kNotExecuted ? ChildOutcome::kNotStarted : ChildOutcome::kRan;
}

// How the file's text becomes the child's copy and an edited copy comes
// back: the line ends and the charset the child works in.
struct CopyForm {
  TextConversion out;
  TextConversion back;
};

// A character CWI-2 lacks becomes "?" in the child's copy; what comes back
// is its UTF-8 again.
CopyForm FormFor(FileText text, bool externalIsCwi) {
  if (text == FileText::kCwi) {
    return {{Charset::kCwiToUtf8, LineEnds::kUnix}, {Charset::kUtf8ToCwi, LineEnds::kDos}};
  }
  // A CWI-2 child gets DOS text, as it gets every other file.
  if (text == FileText::kUtf8Unix && externalIsCwi) {
    return {{Charset::kUtf8ToCwi, LineEnds::kDos}, {Charset::kCwiToUtf8, LineEnds::kUnix}};
  }
  if (externalIsCwi)
    return {{Charset::kUtf8ToCwi, LineEnds::kSame}, {Charset::kCwiToUtf8, LineEnds::kSame}};
  return {{Charset::kSame, LineEnds::kUnix}, {Charset::kSame, LineEnds::kDos}};
}

// Writes the copy of the original (an empty one when the original cannot
// be read).
void WriteCopy(const std::string& hostFile, std::string_view dosFile, TextConversion conversion,
               File& copy) {
  Result<File> original = OpenHostFile(hostFile, dosFile, O_RDONLY);
  if (original)
    ConvertFile(*original, conversion, [&copy](std::string_view bytes) { copy.Write(bytes); });
  copy.Close();
}

// Whether the child changed its copy: the copy against the original
// converted again.
bool CopyChanged(const std::string& hostFile, std::string_view dosFile, TextConversion conversion,
                 File& copy) {
  Result<File> original = OpenHostFile(hostFile, dosFile, O_RDONLY);
  if (!original) return copy.Size() != 0;
  return !HoldsConverted(*original, conversion, copy);
}

// The child gets a copy in the form it works in; an edited copy comes back
// over the original, whatever the editor's exit code, and an untouched one
// leaves the original as it was.
// less opens a file that is not a regular one (the pipe) only when told
// to with -f; other viewers read a pipe as they read a file.
std::string ProgramForPipe(const std::string& program) {
  const std::size_t start = program.find_first_not_of(" \t");
  if (start == std::string::npos) return program;
  const std::size_t end = std::min(program.find_first_of(" \t", start), program.size());
  if (LastPathComponent(std::string_view(program).substr(start, end - start)) != "less") {
    return program;
  }
  return program.substr(0, end) + " -f" + program.substr(end);
}

// Makes the text the writer writes on a thread of its own. A text that
// ends within memoryBytes goes into the file, closed then, and nothing is
// returned: the caller runs the viewer on the file. A longer one goes
// through a pipe beside pipeBeside (the host path of the file; empty: no
// pipe) while it is still being made, and the viewer, run on the pipe,
// returns its outcome.
std::optional<ChildOutcome> ViewAsItIsWritten(Platform& platform, const ChildCommand& command,
                                              File& file, const std::string& pipeBeside,
                                              std::size_t memoryBytes,
                                              const std::function<void(TextStream&)>& write) {
  TextStream stream(file, pipeBeside, memoryBytes);
  stream.Start(write);
  if (stream.AwaitPipeOrEnd()) {
    const ChildCommand onPipe{command.interpreter, ProgramForPipe(command.program)};
    const ChildOutcome outcome = RunOnHostFile(platform, onPipe, stream.PipePath());
    stream.ReaderEnded();
    stream.Finish();
    return outcome;
  }
  stream.Finish();
  file.Close();
  return std::nullopt;
}

ChildOutcome RunOnCopy(Platform& platform, const ChildCommand& command, ChildUse use,
                       std::string_view dosFile, const std::string& hostFile, CopyForm form,
                       std::string* keptCopy) {
  TempCopy copy;
  Result<File> made = copy.Make(CopySuffix(hostFile));
  if (!made) return ChildOutcome::kNotStarted;
  // The viewer's copy is made as the viewer reads it: a big message is on
  // the screen at once. Nothing is read back from a viewer's copy.
  if (use == ChildUse::kView && !platform.externalCharsetIsCwi) {
    const TextConversion conversion = form.out;
    const auto streamed = ViewAsItIsWritten(
        platform, command, *made, copy.path(), kViewBufferBytes, [&](TextStream& out) {
          Result<File> original = OpenHostFile(hostFile, dosFile, O_RDONLY);
          if (!original) return;
          ConvertFile(*original, conversion, [&out](std::string_view bytes) { out.Write(bytes); });
        });
    return streamed ? *streamed : RunOnHostFile(platform, command, copy.path());
  }
  WriteCopy(hostFile, dosFile, form.out, *made);

  const ChildOutcome outcome = RunOnHostFile(platform, command, copy.path());
  if (use != ChildUse::kEdit) return outcome;

  Result<File> edited = OpenHostFile(copy.path(), copy.path(), O_RDONLY);
  if (!edited || !CopyChanged(hostFile, dosFile, form.out, *edited)) return outcome;
  edited->Seek(0);
  try {
    Result<File> back = OpenHostFile(hostFile, dosFile, O_WRONLY | O_CREAT | O_TRUNC);
    if (!back) RaiseRuntimeError(back.status());
    ConvertFile(*edited, form.back, [&back](std::string_view bytes) { back->Write(bytes); });
    back->Close();
  } catch (const RuntimeError& error) {
    // What the user wrote lives only in the copy now.
    if (error.code != dos_error::kDiskWrite) throw;
    const std::string kept = copy.Keep();
    if (keptCopy != nullptr) *keptCopy = kept;
    return ChildOutcome::kNotSaved;
  }
  return outcome;
}

}  // namespace

int RunShellCommand(Platform& platform, const std::string& commandLine) {
  platform.terminal.Suspend();
  const int status = platform.processes.Run({"/bin/sh", "-c", commandLine});
  platform.terminal.Resume(platform.console);
  return status;
}

std::unique_ptr<ProcessRunner> MakeSystemProcessRunner() {
  return std::make_unique<SystemProcessRunner>();
}

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string ChildProgramName(const ChildProgramSettings& settings, ChildUse use) {
  return ProgramFor(settings, use);
}

ChildOutcome RunChildProgram(Platform& platform, const ChildProgramSettings& settings, ChildUse use,
                             std::string_view dosFile, FileText text, std::string* keptCopy) {
  const ChildCommand command{Interpreter(settings.command), ProgramFor(settings, use)};
  // Without a program the interpreter would run the file itself, and a
  // message file comes from outside.
  if (text::IsAllBlanks(command.program)) return ChildOutcome::kNotStarted;

  HostPath host = ResolveExisting(platform.files, dosFile);
  if (!host) host = ResolveForCreate(platform.files, dosFile);
  if (!host) return ChildOutcome::kNotStarted;

  if (platform.externalCharsetIsCwi && text == FileText::kCwi) {
    return RunOnHostFile(platform, command, *host);
  }
  // A big part is on the screen as soon as the viewer starts, without a
  // second copy of it.
  if (!platform.externalCharsetIsCwi && text == FileText::kUtf8Unix && use == ChildUse::kView) {
    return RunOnHostFile(platform, command, *host);
  }
  return RunOnCopy(platform, command, use, dosFile, *host,
                   FormFor(text, platform.externalCharsetIsCwi), keptCopy);
}

ChildOutcome ViewProducedText(Platform& platform, const ChildProgramSettings& settings,
                              std::string_view dosFile, std::size_t memoryBytes,
                              const std::function<void(TextStream&)>& write) {
  File file = OpenFile(platform.files, dosFile, OpenMode::kCreatePrivate);
  const ChildCommand command{Interpreter(settings.command), ProgramFor(settings, ChildUse::kView)};
  // A viewer that cannot be named is never started, and a CWI-2 viewer is
  // given a converted copy of the whole file: both keep the text whole.
  std::string pipeBeside;
  if (!platform.externalCharsetIsCwi && !text::IsAllBlanks(command.program)) {
    const HostPath host = ResolveExisting(platform.files, dosFile);
    if (host) pipeBeside = *host;
  }
  const auto streamed = ViewAsItIsWritten(platform, command, file, pipeBeside, memoryBytes, write);
  if (streamed) return *streamed;
  return RunChildProgram(platform, settings, ChildUse::kView, dosFile, FileText::kUtf8Unix);
}

ChildOutcome ViewStoredText(Platform& platform, const ChildProgramSettings& settings,
                            std::string_view dosFile,
                            const std::function<void(TextWriter&)>& write) {
  if (platform.externalCharsetIsCwi) {
    TextWriter out(OpenFile(platform.files, dosFile, OpenMode::kCreatePrivate));
    write(out);
    out.Close();
    return RunChildProgram(platform, settings, ChildUse::kView, dosFile, FileText::kCwi);
  }
  const TextConversion conversion = FormFor(FileText::kCwi, false).out;
  return ViewProducedText(platform, settings, dosFile, kViewBufferBytes, [&](TextStream& stream) {
    ConvertingSink sink(conversion, stream);
    TextWriter out(sink);
    write(out);
    out.Close();
    sink.Finish();
  });
}

}  // namespace tarnwick
