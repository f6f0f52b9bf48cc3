#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/runtime_error.h"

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

class SystemProcessRunner final : public ProcessRunner {
 public:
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

char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsCaseBlind(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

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
    const std::string editor = EnvironmentValue(name);
    if (!editor.empty()) return editor;
  }
  return "vi";
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(" \t") == std::string_view::npos;
}

// A relative host path that begins with "-" would be taken for an option.
std::string AsArgument(std::string path) {
  if (!path.empty() && path[0] == '-') path.insert(0, "./");
  return path;
}

// --- The UTF-8 copy ----------------------------------------------------------------------

std::string ReadWholeFile(File file) {
  std::string bytes;
  char block[16384];
  while (const std::size_t got = file.ReadSome(block, sizeof block)) {
    bytes.append(block, got);
    if (got < sizeof block) break;
  }
  return bytes;
}

std::optional<std::string> ReadHostFile(const std::string& hostPath, std::string_view name) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return ReadWholeFile(File(fd, std::string(name)));
}

void WriteHostFile(const std::string& hostPath, std::string_view name, std::string_view bytes) {
  const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) RaiseRuntimeError(DosErrorFromErrno(errno), name);
  File file(fd, std::string(name));
  file.Write(bytes);
  file.Close();
}

// CR LF becomes LF; a CR on its own stays, being a character of the text.
std::string ToUnixLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Every LF not already preceded by CR becomes CR LF.
std::string ToDosLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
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

  // Makes the copy holding bytes; false when no temporary file can be made.
  bool Make(std::string_view suffix, std::string_view bytes) {
    std::string directory = EnvironmentValue("TMPDIR");
    if (directory.empty()) directory = "/tmp";
    std::string name = directory + "/tarnwick-XXXXXX" + std::string(suffix);
    const int fd = ::mkstemps(name.data(), static_cast<int>(suffix.size()));
    if (fd < 0) return false;
    path_ = name;
    ::fchmod(fd, 0600);
    File file(fd, path_);
    file.Write(bytes);
    file.Close();
    return true;
  }
  const std::string& path() const { return path_; }
  // The copy stays when this goes: its path is handed on.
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
  std::string (*out)(std::string_view);
  std::string (*back)(std::string_view);
};

std::string CwiToUtf8Lines(std::string_view text) {
  return ToUnixLineEnds(CwiToUtf8(text));
}
std::string Utf8LinesToCwi(std::string_view text) {
  return Utf8ToCwi(ToDosLineEnds(text), '?');
}
// A character CWI-2 lacks becomes "?" in the child's copy; what comes back
// is its UTF-8 again.
std::string Utf8ToCwiText(std::string_view text) {
  return Utf8ToCwi(text, '?');
}
std::string CwiToUtf8Text(std::string_view text) {
  return CwiToUtf8(text);
}

CopyForm FormFor(FileText text, bool externalIsCwi) {
  if (text == FileText::kCwi) return {CwiToUtf8Lines, Utf8LinesToCwi};
  if (externalIsCwi) return {Utf8ToCwiText, CwiToUtf8Text};
  return {ToUnixLineEnds, ToDosLineEnds};
}

// The child gets a copy in the form it works in; an edited copy comes back
// over the original, whatever the editor's exit code, and an untouched one
// leaves the original as it was.
ChildOutcome RunOnCopy(Platform& platform, const ChildCommand& command, ChildUse use,
                       std::string_view dosFile, const std::string& hostFile, CopyForm form,
                       std::string* keptCopy) {
  const std::string original = ReadHostFile(hostFile, dosFile).value_or(std::string());
  const std::string copyBytes = form.out(original);
  TempCopy copy;
  if (!copy.Make(CopySuffix(hostFile), copyBytes)) return ChildOutcome::kNotStarted;

  const ChildOutcome outcome = RunOnHostFile(platform, command, copy.path());
  if (use != ChildUse::kEdit) return outcome;

  const std::optional<std::string> edited = ReadHostFile(copy.path(), copy.path());
  if (!edited || *edited == copyBytes) return outcome;
  try {
    WriteHostFile(hostFile, dosFile, form.back(*edited));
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
  if (IsBlank(command.program)) return ChildOutcome::kNotStarted;

  HostPath host = ResolveExisting(platform.files, dosFile);
  if (host.error != 0) host = ResolveForCreate(platform.files, dosFile);
  if (host.error != 0) return ChildOutcome::kNotStarted;

  if (platform.externalCharsetIsCwi && text == FileText::kCwi) {
    return RunOnHostFile(platform, command, host.path);
  }
  return RunOnCopy(platform, command, use, dosFile, host.path,
                   FormFor(text, platform.externalCharsetIsCwi), keptCopy);
}

}  // namespace tarnwick
