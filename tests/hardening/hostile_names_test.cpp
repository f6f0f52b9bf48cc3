// New-mail files with hostile names: the viewer (Ctrl+Enter) and the
// editor (F4) get the file as one argument through the real command
// interpreter, nothing in the name runs, and F8 erases that file alone.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/runtime_error.h"
#include "screen/scripted_terminal.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const std::string kMessage =
    "From: Anna <anna@example.org>\r\nSubject: Hello\r\n"
    "Date: Mon, 12 Jan 2026 10:20:30 +0100\r\n\r\nBody\r\n";

// The real child programs, with the terminal and clock of a test.
struct RealChildren {
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{}};
  std::unique_ptr<ProcessRunner> processes = MakeSystemProcessRunner();
  Platform platform{terminal, clock, *processes};
  Program program{platform};

  // Starts up and selects the new-mail directory "CNM\".
  void SelectNewMail() {
    StartUp(program);
    program.TargetPath = "CNM\\";
    SelectFolderKind(program, FolderKind::kNewMail);
  }
};

TEST(HostileNames, ViewerAndEditorGetTheNameAsOneArgumentAndF8ErasesIt) {
  const std::string names[] = {
      "a b'c\".cnm", "$(touch X).cnm", "`touch Y`.cnm", ";touch Z;.cnm",
      "-rf x.cnm",   "a\nb.cnm",       "&x|y>w.cnm",    "*.cnm",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    WorkDir dir;
    // The recorder writes how many arguments it got, then each in brackets.
    dir.Write("record.sh",
              "#!/bin/sh\necho \"$#\" >> args.log\n"
              "for a; do printf '[%s]\\n' \"$a\" >> args.log; done\n");
    fs::permissions(dir.path() / "record.sh", fs::perms::owner_all);
    const std::string recorder = (dir.path() / "record.sh").string();
    dir.Write("darazo3.ini",
              "NEWMAIL=CNM\\\r\nEXTERNAL_CHARSET=CWI-2\r\nCOMMAND=/bin/sh\r\n"
              "VIEWER=" +
                  recorder + "\r\nEDITOR=" + recorder + "\r\n");
    dir.Write("CNM/" + name, kMessage);
    dir.Write("CNM/keep.cnm", kMessage);

    RealChildren children;
    Program& program = children.program;
    children.SelectNewMail();
    // Both messages share a date, so the list keeps the name order; the
    // hostile name sorts before "keep.cnm" in every case here.
    children.terminal.Queue({kCtrlEnterKey, kF4, kF8, CharKey('Y')});
    try {
      RunMainLoop(program);
    } catch (const std::runtime_error&) {
      // The keys ran out.
    }
    // The program names the file from its mail directory.
    const std::string file = "CNM/" + name;
    EXPECT_EQ(dir.Read("args.log"), "1\n[" + file + "]\n1\n[" + file + "]\n");
    for (const char* made : {"X", "Y", "Z", "w", "x", "CNM/X", "CNM/Y", "CNM/Z", "CNM/w"}) {
      EXPECT_FALSE(dir.Exists(made)) << made << " was made by a command in the name";
    }
    EXPECT_FALSE(dir.Exists("CNM/" + name)) << "F8 erases the file";
    EXPECT_TRUE(dir.Exists("CNM/keep.cnm")) << "and only that file";
    CloseList(program.store.list);
  }
}

// A name holding "\\" cannot be joined into a path again: the file is left
// out of the list instead of ending the program with a run-time error at
// every start.
TEST(HostileNames, ANameWithABackslashIsLeftOutOfTheList) {
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  dir.Write("CNM/a\\b.cnm", kMessage);
  dir.Write("CNM/keep.cnm", kMessage);
  RealChildren children;
  Program& program = children.program;
  children.SelectNewMail();
  OpenList(program);
  ASSERT_EQ(program.store.list.ListCount, 1);
  EXPECT_EQ(ReadRecord(program.store.list, 0).fileName.view(), "keep.cnm");
  CloseList(program.store.list);
}

}  // namespace
}  // namespace tarnwick
