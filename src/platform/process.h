#pragma once
// Child programs: the viewer and the editor, run through the command
// interpreter named by the COMMAND setting.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct Platform;

// Runs a program and waits for it; the seam that tests replace.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  // Runs argv[0] with the arguments; gives the exit code, 127 when the
  // program could not be started.
  virtual int Run(const std::vector<std::string>& argv) = 0;
};

std::unique_ptr<ProcessRunner> MakeSystemProcessRunner();

// Quotes a text for the POSIX shell so that it stays one word.
std::string ShellQuote(std::string_view text);

enum class ChildUse { kView, kEdit };

struct ChildProgramSettings {
  std::string command;  // COMMAND
  std::string viewer;   // VIEWER
  std::string editor;   // EDITOR
};

// The outcome the caller reports: kNotStarted when the interpreter said the
// program could not be found or run.
enum class ChildOutcome { kRan, kNotStarted };

// Runs the viewer or the editor on a file named by a DOS path, as
// COMMAND /c PROGRAM FILE. The terminal is handed to the child and taken back.
// Unless the external charset is CWI-2, the child gets a UTF-8 copy with LF
// line ends; an edited copy is converted back over the file when it changed.
ChildOutcome RunChildProgram(Platform& platform, const ChildProgramSettings& settings,
                             ChildUse use, std::string_view dosFile);

}  // namespace tarnwick
