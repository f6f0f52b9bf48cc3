// Moves (F6) killed at every step: the process is stopped for good at the
// n-th system call that changes a file (a write, flush, truncate, rename or
// erase; n = 1, 2, ... until one run gets through). Between the copy into
// the target folder and the mark or erasing in the source a message may be
// in both places, but never in neither, and the target stays a folder whose
// index a fresh opening finds or rebuilds to match.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <span>
#include <stdexcept>

#include "maintenance_fixture.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "store/copying.h"

namespace tarnwick {
namespace {

bool ChangesAFile(long number) {
  static constexpr long kCalls[] = {
      SYS_write,     SYS_pwrite64, SYS_writev, SYS_pwritev,  SYS_fsync,    SYS_fdatasync,
      SYS_ftruncate, SYS_truncate, SYS_unlink, SYS_unlinkat, SYS_renameat, SYS_renameat2,
#ifdef SYS_rename
      SYS_rename,
#endif
  };
  return std::find(std::begin(kCalls), std::end(kCalls), number) != std::end(kCalls);
}

enum class Run { kKilled, kThrough, kNoTracing };

// Runs the operation in a child process traced from here and kills it at
// the entry of its n-th call that changes a file, before the call is made.
Run RunKilledAtCall(const std::function<void()>& operation, int n) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(3);
    ::raise(SIGSTOP);
    try {
      operation();
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) return Run::kNoTracing;
  ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
           reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL)));
  int count = 0;
  int signal = 0;
  for (;;) {
    ::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    signal = 0;
    ::waitpid(child, &status, 0);
    if (WIFEXITED(status)) {
      EXPECT_EQ(WEXITSTATUS(status), 0);
      return Run::kThrough;
    }
    if (WIFSIGNALED(status)) {
      ADD_FAILURE() << "the move died of signal " << WTERMSIG(status);
      return Run::kThrough;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      signal = WSTOPSIG(status);  // a signal of its own, delivered as it comes
      continue;
    }
    __ptrace_syscall_info info{};
    ::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info);
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && ChangesAFile(static_cast<long>(info.entry.nr)) &&
        ++count == n) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return Run::kKilled;
    }
  }
}

struct MoveScenario {
  FolderKind kind = FolderKind::kFolder;
  std::string source;  // the shown list
  std::function<void(MaintenanceFixture&)> layOut;
  // Whether the source still holds the n-th moved message, unmarked.
  std::function<bool(MaintenanceFixture&, std::size_t)> sourceKeeps;
};

// F6 on the two selected messages, into the first folder of VUD.
void Move(MaintenanceFixture& f, const MoveScenario& s) {
  Program program(f.scripted.platform);
  StartUp(program);
  program.TargetPath = s.source;
  SelectFolderKind(program, s.kind);
  f.scripted.terminal.Queue({kInsert, kInsert, ScanKey(scan::kF6), kDown, kEnterKey, CharKey('y')});
  try {
    RunMainLoop(program);
  } catch (const std::runtime_error&) {
    // The keys ran out: the move is over.
  }
}

void LayOutFolders(MaintenanceFixture& f) {
  f.dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\nFOLDER_DIR=VUD\\\r\n");
  f.dir.Write("folders.ini", "0 CNM\\ New mail\r\n2 VUD\\*.VUD\r\n");
  f.dir.Write("VUD/ARCHIVE.VUD", FolderHeader("Archive"));
  f.dir.Write("VUD/ARCHIVE.IDX", "");
  f.dir.Write("CNM/.keep", "");
}

// The target as a fresh program opens it, its index checked against it.
std::vector<std::string> TargetMessages(MaintenanceFixture& f) {
  f.store = Store();
  f.Open("VUD\\ARCHIVE.VUD");
  const std::vector<std::string> messages = f.MessagesAsIndexed("VUD/ARCHIVE.VUD");
  EXPECT_EQ(messages, MessagesOfFolder(f.dir.Read("VUD/ARCHIVE.VUD")));
  return messages;
}

// One more message filed into the target after the stop, as a later copy
// files it: it must open as a whole message of its own, behind the messages
// that were there, even after a copy cut short at the target's end (which
// then gets its 0x1A and stays a message of its own).
void FileOneMoreIntoTarget(MaintenanceFixture& f, const std::vector<std::string>& filed) {
  TestMail mail;
  mail.subject = "Filed after the stop";
  const std::string extra = FolderOf({mail});
  f.dir.Write("VUD/EXTRA.VUD", extra);
  // A move killed while it wrote its pid into the target's dot-lock leaves
  // that lock empty, to be taken for stale only when it has aged; the later
  // copy comes after that.
  std::filesystem::remove(f.dir.path() / "VUD/ARCHIVE.VUD.lock");
  f.store = Store();
  f.Open("VUD\\EXTRA.VUD");
  ASSERT_EQ(f.store.list.ListCount, 1);
  SeekRecordNumber(f.store.list, 0);
  IndexRecord record = ReadRecord(f.store.list);
  ASSERT_TRUE(AppendToFolder(f.scripted.platform, f.notices, f.store, record,
                             {FolderKind::kFolder, "VUD\\ARCHIVE.VUD"},
                             [](TextWriter&, const IndexRecord&) {}));
  const std::vector<std::string> after = TargetMessages(f);
  ASSERT_EQ(after.size(), filed.size() + 1);
  for (std::size_t m = 0; m < filed.size(); ++m) {
    const bool cut = !filed[m].ends_with('\x1A');
    EXPECT_EQ(after[m], cut ? filed[m] + "\x1A" : filed[m]) << m;
  }
  EXPECT_EQ(after.back(), MessagesOfFolder(extra).at(0));
}

void SweepKills(const MoveScenario& s) {
  std::vector<std::string> moved;
  {
    MaintenanceFixture f;
    s.layOut(f);
    Move(f, s);
    moved = TargetMessages(f);
    ASSERT_EQ(moved.size(), 2u);
    for (std::size_t m = 0; m < moved.size(); ++m) EXPECT_FALSE(s.sourceKeeps(f, m)) << m;
  }
  for (int n = 1;; ++n) {
    MaintenanceFixture f;
    s.layOut(f);
    const Run run = RunKilledAtCall([&] { Move(f, s); }, n);
    if (run == Run::kNoTracing) GTEST_SKIP() << "processes cannot be traced here (ptrace)";
    const std::vector<std::string> filed = TargetMessages(f);
    // The messages in the order of the move, whole but for the last one,
    // which a stop in the middle of its copy may leave cut short.
    ASSERT_LE(filed.size(), moved.size()) << "stop " << n;
    std::size_t whole = 0;
    for (std::size_t m = 0; m < filed.size(); ++m) {
      if (filed[m] == moved[m]) {
        ++whole;
        continue;
      }
      EXPECT_TRUE(m + 1 == filed.size() && moved[m].starts_with(filed[m]))
          << "message " << m << " garbled at stop " << n;
    }
    for (std::size_t m = 0; m < moved.size(); ++m) {
      EXPECT_TRUE(m < whole || s.sourceKeeps(f, m)) << "message " << m << " lost at stop " << n;
    }
    if (run == Run::kThrough) {
      EXPECT_EQ(whole, moved.size());
      break;
    }
    {
      SCOPED_TRACE("stop " + std::to_string(n));
      FileOneMoreIntoTarget(f, filed);
    }
    ASSERT_LT(n, 200) << "the move never got through";
  }
}

TEST(InterruptedMove, FromAFolderKilledAtEveryStep) {
  // The two moved bodies larger than a copy block: a stop can fall between
  // two blocks.
  std::vector<TestMail> mails = NumberedMails(3);
  for (TestMail& mail : std::span(mails).first(2)) {
    mail.body.clear();
    for (int line = 0; line < 1000; ++line) mail.body += mail.subject + std::string(90, '.') + "\n";
  }
  const std::string folder = FolderOf(mails);
  const std::vector<std::string> messages = MessagesOfFolder(folder);
  MoveScenario s;
  s.source = "VUD\\MAIN.VUD";
  s.layOut = [folder](MaintenanceFixture& f) {
    LayOutFolders(f);
    f.dir.Write("VUD/MAIN.VUD", folder);
  };
  // The two oldest messages are the first two of the file.
  s.sourceKeeps = [messages](MaintenanceFixture& f, std::size_t m) {
    f.store = Store();
    f.Open("VUD\\MAIN.VUD");
    const std::vector<std::string> kept = f.MessagesAsIndexed("VUD/MAIN.VUD");
    return kept.size() == messages.size() && kept[m] == messages[m] && !f.Records()[m].deleted;
  };
  SweepKills(s);
}

TEST(InterruptedMove, FromNewMailKilledAtEveryStep) {
  std::vector<std::string> files;
  for (TestMail mail : NumberedMails(2)) {
    std::string text;
    for (const char c : MailText(mail)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
    files.push_back(text);
  }
  MoveScenario s;
  s.kind = FolderKind::kNewMail;
  s.source = "CNM\\";
  s.layOut = [files](MaintenanceFixture& f) {
    LayOutFolders(f);
    f.dir.Write("CNM/00000001.CNM", files[0]);
    f.dir.Write("CNM/00000002.CNM", files[1]);
  };
  // A message of the new-mail directory is its own file.
  s.sourceKeeps = [files](MaintenanceFixture& f, std::size_t m) {
    const std::string name = "CNM/0000000" + std::to_string(m + 1) + ".CNM";
    return f.dir.Exists(name) && f.dir.Read(name) == files[m];
  };
  SweepKills(s);
}

}  // namespace
}  // namespace tarnwick
