/*
 * Runs child programs (viewers and editors) through a fake runner and checks the command line
 * built, the text the child sees and what comes back to the original file. The fixture ties
 * terminal, runner and settings into one platform, with terminal and runner writing to a shared
 * event list, so the order suspend, run, resume can be compared. A callback in the runner plays
 * the child, and has to look at a copy or pipe while it runs, since both are gone afterwards. A
 * few tests hand the command to the real system runner instead, to see how a shell takes it.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/platform.h"
#include "platform/runtime_error.h"
#include "platform/text_stream.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

using Events = std::vector<std::string>;

// Logs suspend and resume into the list the runner also writes to; the other calls do nothing, as
// no test here depends on keys or drawing.
class RecordingTerminal final : public Terminal {
 public:
  explicit RecordingTerminal(Events& events) : events_(events) {}
  KeyState ReadKey(Console&) override { return {}; }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override { events_.push_back("suspend"); }
  void Resume(Console&) override { events_.push_back("resume"); }

 private:
  Events& events_;
};

// Records every command line; what the child does is up to the test.
class FakeProcessRunner final : public ProcessRunner {
 public:
  explicit FakeProcessRunner(Events& events) : events_(events) {}
  int Run(const std::vector<std::string>& argv) override {
    events_.push_back("run");
    // The command line is recorded before the callback runs, so it is kept even if the callback
    // throws.
    runs.push_back(argv);
    // With no callback set, the child counts as having run and ended with status 0, touching
    // nothing.
    return child ? child(argv) : 0;
  }
  std::vector<std::vector<std::string>> runs;
  std::function<int(const std::vector<std::string>&)> child;

 private:
  Events& events_;
};

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  void Set(const char* name, std::optional<std::string> value) {
    // Just the first Set of a name saves the old value. A test that sets PAGER once per case would
    // otherwise restore the value of its own previous case.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // An empty optional records that the variable was not set, so the destructor removes it
      // rather than leaving it as an empty string.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The file at the end of a child's command line (a temporary copy, whose
// name holds no quote).
std::string FileOfCommand(const std::string& command) {
  // Takes what lies between the last space-and-quote pair and the closing quote. For list -s
  // 'cnm/0001.cnm' (22 characters) the pair is at 7, so 22 - 7 - 3 = 12 characters are taken from
  // position 9: cnm/0001.cnm.
  const std::size_t open = command.rfind(" '");
  return command.substr(open + 2, command.size() - open - 3);
}

// The order of the members matters: events_ comes before the terminal and the runner that refer to
// it, those and the clock before platform_, and dir_ before root_, which is a reference into it.
class ChildProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(root_ / "tmp");
    // Temporary copies then land inside the work directory, where TempDirectoryEmpty can tell
    // whether one was left behind.
    environment_.Set("TMPDIR", (root_ / "tmp").string());
  }
  void Put(const std::string& relative, const std::string& bytes) { dir_.Write(relative, bytes); }
  // Reads in binary so that CR and LF arrive unchanged. A file that cannot be opened gives an
  // empty string, which the tests use to mean that nothing was written.
  static std::string Get(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool TempDirectoryEmpty() const { return fs::is_empty(root_ / "tmp"); }

  // These are the DOS names. As they stand, the viewer and editor give way to PAGER, VISUAL and
  // EDITOR, so a test that needs a fixed program sets its own.
  ChildProgramSettings settings_{"c:\\command.com", "HVIEW", "Q"};
  Events events_;
  RecordingTerminal terminal_{events_};
  FakeProcessRunner runner_{events_};
  FixedClock clock_{CivilTime{}};
  Platform platform_{terminal_, clock_, runner_};
  EnvironmentGuard environment_;
  WorkDir dir_;
  const fs::path& root_ = dir_.path();
};

TEST(ShellQuote, KeepsAnyTextOneWord) {
  // Inside single quotes the shell leaves everything but the quote itself alone. A quote is
  // therefore written by closing the word, adding an escaped quote and opening it again: it's
  // becomes 'it'\''s'. An empty text still has to give a word, hence ''.
  struct {
    const char* text;
    const char* quoted;
  } cases[] = {
      {"", "''"},
      {"plain", "'plain'"},
      {"it's", "'it'\\''s'"},
      {"a b;$(x)`y`\"z\"", "'a b;$(x)`y`\"z\"'"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShellQuote(c.text), c.quoted) << c.text;
}

TEST_F(ChildProgramTest, TheInterpreterIsThePosixShellForDosInterpreters) {
  Put("cnm/0001.cnm", "x");
  // With this charset the child is given the file itself, so the command line holds a known path
  // and not the name of a temporary copy.
  platform_.externalCharsetIsCwi = true;
  settings_.viewer = "list -s";
  // The DOS interpreters are known by the last part of the path, after either kind of slash and in
  // either case. The whole name has to match: command.comx is passed on as it is.
  struct {
    const char* command;
    const char* interpreter;
  } cases[] = {
      {"c:\\command.com", "/bin/sh"}, {"C:\\DOS\\COMMAND.COM", "/bin/sh"},
      {"cmd.exe", "/bin/sh"},         {"D:/WINNT/System32/Cmd.Exe", "/bin/sh"},
      {"/bin/bash", "/bin/bash"},     {"command.comx", "command.comx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    settings_.command = c.command;
    // Runs and events pile up over the cases, so both are emptied before the next one is counted.
    runner_.runs.clear();
    events_.clear();
    EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kView, "CNM\\0001.CNM"),
              ChildOutcome::kRan);
    ASSERT_EQ(runner_.runs.size(), 1u);
    EXPECT_EQ(runner_.runs[0],
              (std::vector<std::string>{c.interpreter, "-c", "list -s 'cnm/0001.cnm'"}));
    EXPECT_EQ(events_, (Events{"suspend", "run", "resume"}));
  }
}

TEST_F(ChildProgramTest, AHostileFileNameStaysOneArgument) {
  const std::string name = "a b'c;$(touch pwned)`touch pwned2`.cnm";
  Put("cnm/" + name, "x");
  platform_.externalCharsetIsCwi = true;
  settings_.viewer = "test -f";
  auto system = MakeSystemProcessRunner();
  // The fake still records the command line, then lets a real shell parse it.
  runner_.child = [&](const std::vector<std::string>& argv) { return system->Run(argv); };

  // This result does not prove that the name arrived whole, since a test -f that fails also counts
  // as a program that ran. The exit status is looked at below.
  EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kView, "CNM\\" + name),
            ChildOutcome::kRan);
  ASSERT_EQ(runner_.runs.size(), 1u);
  EXPECT_EQ(runner_.runs[0][2], "test -f " + ShellQuote("cnm/" + name));
  // test -f returns 0 only for one existing file; the substitutions never ran.
  EXPECT_EQ(system->Run(runner_.runs[0]), 0);
  EXPECT_FALSE(fs::exists(root_ / "pwned"));
  EXPECT_FALSE(fs::exists(root_ / "pwned2"));
}

TEST_F(ChildProgramTest, TheDosDefaultsGiveWayToTheUsersPagerAndEditor) {
  Put("work.txt", "x");
  using Env = std::optional<std::string>;
  // The DOS names match in either case (hview, q). VISUAL is taken before EDITOR, and an empty
  // PAGER counts as unset, which leads to less.
  struct {
    const char* name;
    ChildUse use;
    const char* setting;
    Env pager, visual, editor;
    const char* program;
  } cases[] = {
      {"pager", ChildUse::kView, "HVIEW", "most", {}, {}, "most"},
      {"no pager", ChildUse::kView, "hview", {}, {}, {}, "less"},
      {"empty pager", ChildUse::kView, "HVIEW", "", {}, {}, "less"},
      {"own viewer", ChildUse::kView, "list", "most", {}, {}, "list"},
      {"visual first", ChildUse::kEdit, "Q", {}, "nano -w", "ed", "nano -w"},
      {"then editor", ChildUse::kEdit, "q", {}, {}, "ed", "ed"},
      {"no editor", ChildUse::kEdit, "Q", {}, {}, {}, "vi"},
      {"own editor", ChildUse::kEdit, "QEDIT", {}, "nano", "ed", "QEDIT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional unsets the variable, so a value from the previous case or from the user's
    // own environment does not leak in.
    environment_.Set("PAGER", c.pager);
    environment_.Set("VISUAL", c.visual);
    environment_.Set("EDITOR", c.editor);
    (c.use == ChildUse::kView ? settings_.viewer : settings_.editor) = c.setting;
    runner_.runs.clear();
    RunChildProgram(platform_, settings_, c.use, "WORK.TXT");
    ASSERT_EQ(runner_.runs.size(), 1u);
    const std::string& command = runner_.runs[0][2];
    // Cuts off the quoted file at the end, leaving the program with its arguments, such as nano
    // -w.
    EXPECT_EQ(command.substr(0, command.rfind(" '")), c.program);
  }
}

TEST_F(ChildProgramTest, TheViewerGetsAUtf8CopyWithLfLineEnds) {
  std::string all;
  // One of each byte value, so that the conversion to UTF-8 and back is tried on the whole code
  // page. CR (13) is followed by 14 here, so it is a lone CR and has to stay.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string original = all + "dos line\r\nlone cr\r";
  Put("work/$-mail-1.txt", original);
  std::string copied;
  std::string copyPath;
  runner_.child = [&](const std::vector<std::string>& argv) {
    copyPath = FileOfCommand(argv[2]);
    copied = Get(copyPath);
    struct stat info {};
    // The mode is read while the child runs, as the copy is removed before RunChildProgram
    // returns.
    EXPECT_EQ(::stat(copyPath.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    return 0;
  };

  EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kView, "WORK\\$-MAIL-1.TXT"),
            ChildOutcome::kRan);
  EXPECT_TRUE(IsValidUtf8(copied));
  EXPECT_EQ(copied.find("\r\n"), std::string::npos);
  EXPECT_NE(copied.find("lone cr\r"), std::string::npos);
  EXPECT_NE(copied.find("\xE2\x96\x91"), std::string::npos);  // 0xB0, a shade block
  // Back in CWI-2, the copy is the original with CR LF made LF.
  EXPECT_EQ(Utf8ToCwi(copied), all + "dos line\nlone cr\r");
  EXPECT_EQ(fs::path(copyPath).extension(), ".txt");
  EXPECT_TRUE(TempDirectoryEmpty());
  EXPECT_EQ(Get(root_ / "work/$-mail-1.txt"), original);
}

// A message of more than the viewer's buffer reaches the viewer through a
// pipe while its copy is made, as the same text a copy file would hold;
// a smaller one still gets the copy file.
TEST_F(ChildProgramTest, ABigMessageReachesTheViewerThroughAPipeAsItsCopyWouldHoldIt) {
  std::string line;
  for (int b = 0; b < 256; ++b) line += static_cast<char>(b);
  line += "dos line\r\n";
  // The second count gives a text of about twice the viewer's buffer, so it is expected on a pipe,
  // while the single line of 266 bytes goes to a copy file.
  for (const std::size_t lines : {std::size_t{1}, 2 * kViewBufferBytes / line.size()}) {
    SCOPED_TRACE(lines);
    std::string original;
    for (std::size_t i = 0; i < lines; ++i) original += line;
    Put("cnm/big.cnm", original);
    std::string copied;
    bool throughPipe = false;
    runner_.child = [&](const std::vector<std::string>& argv) {
      const std::string path = FileOfCommand(argv[2]);
      // The type is asked before reading. Get then reads to the end of the pipe, which comes when
      // the writer closes its side.
      throughPipe = fs::is_fifo(path);
      copied = Get(path);
      return 0;
    };
    EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kView, "CNM\\BIG.CNM"),
              ChildOutcome::kRan);
    EXPECT_EQ(throughPipe, lines > 1);
    std::string unix;
    for (const char c : original) {
      // Builds the expected text by dropping a CR just before an LF. A CR followed by something
      // else stays, as byte 13 before byte 14 does in each line.
      if (c == '\n' && !unix.empty() && unix.back() == '\r') unix.pop_back();
      unix += c;
    }
    EXPECT_TRUE(Utf8ToCwi(copied) == unix) << copied.size() << " bytes viewed";
    EXPECT_TRUE(TempDirectoryEmpty());
    EXPECT_TRUE(Get(root_ / "cnm/big.cnm") == original);
  }
}

TEST_F(ChildProgramTest, AnUntouchedCopyLeavesTheOriginalAlone) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // The bytes include a lone LF (10 after 9), which would come back as CR LF if the copy were
  // converted again. Equal bytes afterwards thus show that nothing was written back.
  Put("work.txt", all + "\r\n");
  const fs::path file = root_ / "work.txt";
  // A time one year back makes a rewrite visible, since it would move the time to now.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time(file, old);

  EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kEdit, "WORK.TXT"), ChildOutcome::kRan);
  EXPECT_EQ(Get(file), all + "\r\n");
  EXPECT_EQ(fs::last_write_time(file), old);  // not rewritten
  EXPECT_TRUE(TempDirectoryEmpty());
}

TEST_F(ChildProgramTest, AnEditedCopyComesBackInCwiWithCrLf) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Each edit takes the copy's text and returns what the editor saves. In the second case LF
  // becomes CR LF, an existing CR LF is not doubled and the CR between x and z stays. The d is
  // written \x64 because \xB3d would be read as a single escape.
  struct {
    const char* name;
    std::string original;
    std::function<std::string(const std::string&)> edit;
    std::string expected;
  } cases[] = {
      {"every byte survives", all, [](const std::string& copy) { return copy + "\n"; },
       // The one LF of the original (after the tab) becomes CR LF.
       all.substr(0, 10) + "\r" + all.substr(10) + "\r\n"},
      {"letters CWI-2 lacks become ?", "old\r\n",
       [](const std::string&) {
         return std::string(
             "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91\n"
             "\xC5\x81\xC3\xB3\x64\xC5\xBA\r\nx\rz");
       },
       "\x8Frv\xA1zt\x96r\x93\r\n?\xA2\x64?\r\nx\rz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("cnm/0001.cnm", c.original);
    runner_.child = [&](const std::vector<std::string>& argv) {
      const std::string path = FileOfCommand(argv[2]);
      // The copy has to be read before the stream on the next line truncates it. That stream is a
      // temporary, so it is flushed and closed before the child returns.
      const std::string edited = c.edit(Get(path));
      std::ofstream(path, std::ios::binary | std::ios::trunc) << edited;
      return 0;
    };
    EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kEdit, "CNM\\0001.CNM"),
              ChildOutcome::kRan);
    EXPECT_EQ(Get(root_ / "cnm/0001.cnm"), c.expected);
    EXPECT_TRUE(TempDirectoryEmpty());
  }
}

// The copy is made a megabyte at a time: a CR LF, a lone CR and a UTF-8
// letter cut by the end of a block come through as they would whole, and
// an edit of a large copy comes back.
TEST_F(ChildProgramTest, ACopyLargerThanABlockIsConvertedAcrossItsBlocks) {
  const std::size_t block = std::size_t{1} << 20;
  // One byte short of a block, so the CR added next is the last byte of the first block and its LF
  // the first byte of the second.
  std::string utf8(block - 1, 'a');
  utf8 += "\r\n";                                                    // the CR ends the first block
  // The text is now block + 1 long, so block - 2 letters and the CR bring it to exactly two
  // blocks. The c that follows makes this a lone CR, which has to be kept.
  utf8 += std::string(block - utf8.size() % block - 1, 'b') + "\r";  // a lone CR ends the second
  utf8 += "c" + std::string(block - utf8.size() % block - 1, 'd') + "\xC3\xA1";  // á cut in two
  utf8 += "\r\nend\r\n";
  std::string unix = utf8;
  // The expected copy loses the CR of each CR LF pair; the lone CR before the c is not part of a
  // pair and remains.
  for (std::size_t at; (at = unix.find("\r\n")) != std::string::npos;) unix.erase(at, 1);
  Put("work.txt", utf8);
  std::string copied;
  runner_.child = [&](const std::vector<std::string>& argv) {
    const std::string path = FileOfCommand(argv[2]);
    copied = Get(path);
    // The added line ends in LF and is expected back as CR LF, like the lines that were there
    // before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << copied << "more\n";
    return 0;
  };
  RunChildProgram(platform_, settings_, ChildUse::kEdit, "work.txt", FileText::kUtf8);
  EXPECT_TRUE(copied == unix);
  EXPECT_TRUE(Get(root_ / "work.txt") == utf8 + "more\r\n");

  // As CWI-2 for a child that works in it: the letter arrives whole.
  platform_.externalCharsetIsCwi = true;
  RunChildProgram(platform_, settings_, ChildUse::kView, "work.txt", FileText::kUtf8);
  // Unlike the UTF-8 copy above, the text for a CWI-2 child keeps its CR LF line ends; the letters
  // alone are converted.
  EXPECT_TRUE(copied == Utf8ToCwi(utf8 + "more\r\n"));
  EXPECT_NE(copied.find("d\xA0\r\nend"), std::string::npos);
  EXPECT_TRUE(TempDirectoryEmpty());
}

TEST_F(ChildProgramTest, WithTheCwiCharsetTheChildGetsTheFileItself) {
  Put("cnm/0001.cnm", "x\r\n");
  platform_.externalCharsetIsCwi = true;
  runner_.child = [&](const std::vector<std::string>&) {
    // The child appends straight to the original. The byte 0x93 and the CR LF have to be found
    // there unchanged, with no conversion after the child ends.
    std::ofstream(root_ / "cnm/0001.cnm", std::ios::binary | std::ios::app) << "\x93\r\n";
    return 0;
  };
  RunChildProgram(platform_, settings_, ChildUse::kEdit, "cnm\\0001.CNM");
  ASSERT_EQ(runner_.runs.size(), 1u);
  EXPECT_EQ(FileOfCommand(runner_.runs[0][2]), "cnm/0001.cnm");
  EXPECT_EQ(Get(root_ / "cnm/0001.cnm"), "x\r\n\x93\r\n");
}

TEST_F(ChildProgramTest, OnlyAProgramThatCouldNotBeExecutedIsReported) {
  Put("work.txt", "x");
  // The runner's own value kNotExecuted, and not an exit code, marks a program that did not start.
  // 126 and 127 are what a shell returns for such a failure, but a program may also return them
  // itself.
  struct {
    int status;
    ChildOutcome outcome;
  } cases[] = {
      {0, ChildOutcome::kRan},
      {1, ChildOutcome::kRan},
      // A program that ran may exit with any code, the shell's too.
      {126, ChildOutcome::kRan},
      {127, ChildOutcome::kRan},
      {kNotExecuted, ChildOutcome::kNotStarted},
  };
  for (const auto& c : cases) {
    runner_.child = [&](const std::vector<std::string>&) { return c.status; };
    events_.clear();
    EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kView, "work.txt"), c.outcome)
        << c.status;
    // The terminal is resumed after a failed start too, or the screen would stay suspended.
    EXPECT_EQ(events_, (Events{"suspend", "run", "resume"}));
  }
  // Without a program the shell would run the file itself.
  settings_.viewer = "  ";
  runner_.runs.clear();
  EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kView, "work.txt"),
            ChildOutcome::kNotStarted);
  EXPECT_TRUE(runner_.runs.empty());
}

TEST_F(ChildProgramTest, AnEditorsChangesAreKeptWhateverItsExitCode) {
  // Includes the two codes a shell uses for a program it could not run: even then the edited copy
  // has to be carried back.
  for (const int status : {1, 126, 127}) {
    SCOPED_TRACE(status);
    Put("cnm/0001.cnm", "old\r\n");
    runner_.child = [&](const std::vector<std::string>& argv) {
      std::ofstream(FileOfCommand(argv[2]), std::ios::binary | std::ios::trunc) << "new\n";
      return status;
    };
    EXPECT_EQ(RunChildProgram(platform_, settings_, ChildUse::kEdit, "CNM\\0001.CNM"),
              ChildOutcome::kRan);
    EXPECT_EQ(Get(root_ / "cnm/0001.cnm"), "new\r\n");
    EXPECT_TRUE(TempDirectoryEmpty());
  }
}

TEST_F(ChildProgramTest, TheProgramTriedIsTheSettingOrTheUsersOwn) {
  // The arguments in the variable belong to the program's name as it is reported. VISUAL is unset
  // below so that EDITOR gets its turn.
  environment_.Set("PAGER", "most -s");
  environment_.Set("VISUAL", std::nullopt);
  environment_.Set("EDITOR", "nano");
  EXPECT_EQ(ChildProgramName(settings_, ChildUse::kView), "most -s");
  EXPECT_EQ(ChildProgramName(settings_, ChildUse::kEdit), "nano");
  settings_.viewer = "list";
  EXPECT_EQ(ChildProgramName(settings_, ChildUse::kView), "list");
}

// An error that stops the viewer's text while it goes through the pipe is
// raised once the viewer has ended, the viewer having had the text written
// before it; one raised by a question on the main thread (the terminal
// gone) is raised before any viewer starts. The pipe is removed.
TEST_F(ChildProgramTest, AnErrorWhileTheViewersTextIsWrittenIsRaised) {
  // Stands for a viewer: it copies what it is given, here a pipe, into seen.txt in the work
  // directory, so the test can tell how much text arrived.
  Put("view.sh", "#!/bin/sh\ncat \"$1\" > seen.txt\n");
  fs::permissions(root_ / "view.sh", fs::perms::owner_all);
  settings_.command = "/bin/sh";
  settings_.viewer = (root_ / "view.sh").string();
  auto system = MakeSystemProcessRunner();
  runner_.child = [&](const std::vector<std::string>& argv) { return system->Run(argv); };
  // These 15 bytes fit the limit of 64 passed below and stay in memory. The 100 that follow make
  // 115, which is over it, so the viewer starts during the second write.
  const std::string held = "held in memory\n";
  const std::string piped(100, 'p');
  struct {
    bool fromQuestion;
    int code;
    Events events;
    std::string seen;
  } cases[] = {
      {false, dos_error::kDiskRead, {"suspend", "run", "resume"}, held + piped},
      {true, dos_error::kDiskWrite, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fromQuestion ? "a question" : "the writer");
    events_.clear();
    // Without this a case in which no viewer starts would read the text of the case before; a
    // missing file reads as empty.
    fs::remove(root_ / "seen.txt");
    const auto write = [&](TextStream& stream) {
      stream.Write(held);
      // At this point 15 bytes are held and no viewer runs, so an error here leaves the event list
      // empty.
      if (c.fromQuestion) stream.OnMainThread([&] { RaiseRuntimeError(c.code, "KEYBOARD"); });
      stream.Write(piped);
      // Raised after both writes: the viewer is already reading, and has to get 115 bytes before
      // the error reaches the caller.
      RaiseRuntimeError(c.code, "MESSAGE");
    };
    int raised = 0;
    try {
      ViewProducedText(platform_, settings_, "WORK.TMP", 64, write);
    } catch (const RuntimeError& error) {
      raised = error.code;
    }
    EXPECT_EQ(raised, c.code);
    EXPECT_EQ(events_, c.events);
    EXPECT_EQ(Get(root_ / "seen.txt"), c.seen);
    EXPECT_FALSE(dir_.HasFileBeginning("WORK-"));
  }
}

// A text longer than the memory reaches the viewer on a pipe, with the
// command line a file gets; less opens a pipe only with -f.
TEST_F(ChildProgramTest, TheViewerOfAPipeHasTheCommandLineOfAFile) {
  settings_.command = "/bin/sh";
  // The option goes right after the program and before the user's own arguments. The program is
  // known by its name without the directory, and the whole name counts, so lesspipe gets no -f.
  struct {
    const char* viewer;
    const char* program;
  } cases[] = {
      {"less", "less -f"},
      {"/usr/bin/less -R", "/usr/bin/less -f -R"},
      {"most -s", "most -s"},
      {"lesspipe", "lesspipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.viewer);
    settings_.viewer = c.viewer;
    runner_.runs.clear();
    // 100 bytes against a limit of 64, so the text goes through a pipe.
    const auto write = [](TextStream& stream) { stream.Write(std::string(100, 'p')); };
    EXPECT_EQ(ViewProducedText(platform_, settings_, "WORK.TMP", 64, write), ChildOutcome::kRan);
    ASSERT_EQ(runner_.runs.size(), 1u);
    const std::string& line = runner_.runs[0][2];
    EXPECT_EQ(line.substr(0, line.find(" '")), c.program);
    // The pipe's name is made from the one asked for: WORK.TMP gives a name that begins with
    // WORK-.
    EXPECT_EQ(FileOfCommand(line).substr(0, 5), "WORK-") << line;
    EXPECT_FALSE(dir_.HasFileBeginning("WORK-"));
  }
}

TEST(SystemProcessRunner, GivesTheExitStatusOrThatNothingWasExecuted) {
  WorkDir dir;
  dir.Write("notrun.sh", "#!/bin/sh\nexit 0\n");  // not executable
  auto runner = MakeSystemProcessRunner();
  // A child killed by a signal gives 128 plus its number, so signal 9 gives 137. A line starting
  // with a program that is missing or not executable gives kNotExecuted, whereas one starting with
  // an assignment such as V=1 keeps the shell's 127. In the quoting case both sides of the test
  // come out as xa b'c.
  struct {
    std::vector<std::string> argv;
    int expected;
  } cases[] = {
      {{"/bin/sh", "-c", "exit 3"}, 3},
      {{"/bin/sh", "-c", "kill -9 $$"}, 128 + 9},
      {{"/bin/sh", "-c", "exit 127"}, 127},  // the shell's own line: its exit code
      {{"/bin/sh", "-c", "sh -c 'exit 126'"}, 126},
      {{"/bin/sh", "-c", "test x'a b'\\'c = 'xa b'\\''c'"}, 0},  // quotes as the shell reads them
      {{"/bin/sh", "-c", "V=1 tarnwick-no-such-program-anywhere"}, 127},  // the shell's line
      {{"/bin/sh", "-c", "tarnwick-no-such-program-anywhere --tabs=4 'x'"}, kNotExecuted},
      {{"/bin/sh", "-c", "tarnwick-no-such-program-anywhere 'x'"}, kNotExecuted},
      {{"/bin/sh", "-c", "./notrun.sh 'x'"}, kNotExecuted},
      {{"/nonexistent/program"}, kNotExecuted},
      {{"tarnwick-no-such-program-anywhere"}, kNotExecuted},
  };
  for (const auto& c : cases) EXPECT_EQ(runner->Run(c.argv), c.expected) << c.argv.back();
}

}  // namespace
}  // namespace tarnwick
