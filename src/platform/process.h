#pragma once
// Child programs: the viewer and the editor, run through the command
// interpreter named by the COMMAND setting.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct Platform;
class TextStream;
class TextWriter;

// What ProcessRunner::Run returns when the program could not be executed at
// all (not found, not executable): no exit code of a program that ran.
inline constexpr int kNotExecuted = -1;

// Runs a program and waits for it; the seam that tests replace.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs argv[0] with the arguments; returns the exit code (128 + the signal
  // for a program killed by one), or kNotExecuted.
  virtual int Run(const std::vector<std::string>& argv) = 0;
  // Runs a POSIX shell command line as a filter: input on its standard
  // input, what it writes on its standard output returned (at most
  // kMaxFilterOutput bytes; its errors go nowhere, the terminal stays the
  // program's). Nothing when it could not run, ended with a status other
  // than 0, or ran longer than the seconds.
  virtual std::optional<std::string> Filter(const std::string& commandLine, std::string_view input,
                                            int seconds) {
    (void)commandLine, (void)input, (void)seconds;
    return std::nullopt;
  }
  // True when a program of that name is an executable file in a directory
  // of PATH.
  virtual bool HasProgram(std::string_view name) {
    (void)name;
    return false;
  }
};

inline constexpr std::size_t kMaxFilterOutput = 64u << 20;

// The real runner. A POSIX shell command line ("/bin/sh" "-c" LINE) of plain
// words is split here and its program executed directly, so that a program
// that cannot be executed is distinguished from one that ran, whatever its exit code;
// any other command line is run by the shell.

std::unique_ptr<ProcessRunner> MakeSystemProcessRunner();

// Runs a POSIX shell command line with the terminal handed over and taken
// back, as the viewer is run; its exit status, or kNotExecuted.
int RunShellCommand(Platform& platform, const std::string& commandLine);

// Quotes a text for the POSIX shell so that it stays one word.
std::string ShellQuote(std::string_view text);

enum class ChildUse { kView, kEdit };

struct ChildProgramSettings {
  std::string command;  // COMMAND
  std::string viewer;   // VIEWER
  std::string editor;   // EDITOR
};

// The outcome the caller reports: kNotStarted when the program could not be
// executed at all. A program that ran has run, whatever its exit code.
// kNotSaved: the editor ran, but its text could not be written back over
// the file (a full disk); the edited copy is kept under its own name.
enum class ChildOutcome { kRan, kNotStarted, kNotSaved };

// The program that RunChildProgram runs for the use: the setting, or while
// the setting stands at its DOS default, the user's pager or editor.
std::string ChildProgramName(const ChildProgramSettings& settings, ChildUse use);

// What the file handed to the child holds: CWI-2 text (an address book, a
// stored message), or UTF-8 text (a part written for the viewer, the body
// of a message being composed).
// kUtf8Unix: UTF-8 text with LF line ends, the viewer's own form already:
// the viewer gets the file itself instead of a copy (unless the external
// charset is CWI-2).
enum class FileText { kCwi, kUtf8, kUtf8Unix };

// Runs the viewer or the editor on a file named by a DOS path, as
// COMMAND /c PROGRAM FILE. The terminal is handed to the child and taken back.
// Unless the external charset is CWI-2, the child gets a UTF-8 copy with LF
// line ends; with it, it gets a CWI-2 file: a UTF-8 file as a CWI-2 copy,
// a CWI-2 file itself. A copy that changed is converted back over the file;
// when that fails for want of space, the copy is left where it is, its path
// in keptCopy (when given), and the outcome is kNotSaved.
ChildOutcome RunChildProgram(Platform& platform, const ChildProgramSettings& settings, ChildUse use,
                             std::string_view dosFile, FileText text = FileText::kCwi,
                             std::string* keptCopy = nullptr);

// Runs the viewer on a text that write makes, on a thread of its own, into
// the stream (platform/text_stream.h): the viewer's own form, UTF-8 with
// LF line ends. A text that ends within memoryBytes goes into the file
// (created anew, the user's alone) and is viewed as RunChildProgram views a
// kUtf8Unix file. A longer one reaches the viewer through a pipe beside
// the file while the rest is still being written, the file left empty
// (less is given -f, without which it opens no pipe);
// with the external charset CWI-2 (the viewer needs a copy) or where no
// pipe can be made, the whole text goes into the file first. An error that
// stopped the writing is raised once the viewer has ended.
ChildOutcome ViewProducedText(Platform& platform, const ChildProgramSettings& settings,
                              std::string_view dosFile, std::size_t memoryBytes,
                              const std::function<void(TextStream&)>& write);

// Runs the viewer on a stored message (CWI-2 text, CR LF line ends) that
// write writes: the viewer gets it as RunChildProgram gives
// it a stored message's file (UTF-8, LF), a big one through a pipe while
// write still makes it, as ViewProducedText. With the external charset
// CWI-2 the text goes into the file, which the viewer gets itself.
ChildOutcome ViewStoredText(Platform& platform, const ChildProgramSettings& settings,
                            std::string_view dosFile,
                            const std::function<void(TextWriter&)>& write);

}  // namespace tarnwick
