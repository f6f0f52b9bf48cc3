// Rewrites stopped at every step: the process is killed just before its
// n-th write, flush, rename or truncate (n = 1, 2, ... until one run gets
// through), or that step fails with a full disk. After each stop a fresh
// opening, as the next start of the program makes it, must show exactly the
// old messages or exactly the new ones, byte for byte, with an index that
// matches the folder.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <span>

#include "maintenance/deletion.h"
#include "maintenance/filters.h"
#include "maintenance/folder_sort.h"
#include "maintenance/recovery.h"
#include "maintenance_fixture.h"
#include "platform/safe_rewrite.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"

namespace tarnwick {
namespace {

constexpr int kStepKinds[] = {rewrite_step::kWrite, rewrite_step::kFsync, rewrite_step::kRename,
                              rewrite_step::kTruncate};

enum class Stop { kKill, kDiskFull };

struct Scenario {
  std::function<void(MaintenanceFixture&)> setUp;      // lays the folder out and opens it
  std::function<void(MaintenanceFixture&)> operation;  // the rewrite, keys included
  std::vector<std::string> before, after;              // the messages, old and new
  bool spool = false;                                  // the folder's directory not writable
};

void InstallSeam(MaintenanceFixture& f, const Scenario& s, int kind, int n, Stop stop, int& count) {
  f.scripted.platform.files.rewriteFault = [&s, kind, n, stop, &count](int step) {
    if (step == rewrite_step::kCreateBeside) return s.spool ? EACCES : 0;
    if (step != kind || ++count != n) return 0;
    if (stop == Stop::kKill) ::kill(::getpid(), SIGKILL);
    return ENOSPC;
  };
}

// Runs the operation stopped at the n-th step of the kind; false when it
// ran to its end without reaching that step.
bool RunStopped(MaintenanceFixture& f, const Scenario& s, int kind, int n, Stop stop) {
  int count = 0;
  InstallSeam(f, s, kind, n, stop, count);
  if (stop == Stop::kDiskFull) {
    // The box that reports it takes any key.
    ScriptedTerminal& terminal = f.scripted.terminal;
    terminal.onReadKey = [&terminal](const Console&) {
      if (terminal.keys.empty()) terminal.keys.push_back(CharKey(' '));
    };
    s.operation(f);
    terminal.onReadKey = nullptr;
    f.scripted.platform.files.rewriteFault = nullptr;
    return count >= n;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    try {
      s.operation(f);
    } catch (...) {
      ::_exit(2);
    }
    ::_exit(count >= n ? 1 : 0);
  }
  f.scripted.platform.files.rewriteFault = nullptr;
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return true;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "kind " << kind << " step " << n;
  return false;
}

// What a fresh program finds: interrupted rewrites finished or undone,
// then the folder opened.
std::vector<std::string> OpenFresh(MaintenanceFixture& f, const std::string& relative,
                                   const std::string& dosPath, FolderKind kind, bool& finished) {
  f.store = Store();
  f.scripted.terminal.keys.clear();
  f.scripted.terminal.Queue({CharKey(' '), CharKey(' '), CharKey(' ')});
  f.scripted.terminal.onReadKey = [&finished](const Console& console) {
    finished = finished ||
               ScreenText(console).find("An interrupted rewrite was finished") != std::string::npos;
  };
  FinishInterruptedRewrites(f.scripted.platform, "VUD\\");
  f.scripted.terminal.onReadKey = nullptr;
  f.Open(dosPath, kind);
  for (const auto& entry : std::filesystem::directory_iterator(f.dir.path() / "VUD")) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("tarnwick-"), std::string::npos) << "left behind: " << name;
  }
  return f.MessagesAsIndexed(relative, kind);
}

// Every stop of every step kind, each in a fresh directory.
void SweepStops(const Scenario& s, Stop stop, const std::string& relative,
                const std::string& dosPath, FolderKind kind = FolderKind::kFolder) {
  const auto isNewOf = [&s](const std::vector<std::string>& found) { return found == s.after; };
  bool finishedSeen = false;
  for (const int stepKind : kStepKinds) {
    bool newSeen = false;
    for (int n = 1;; ++n) {
      MaintenanceFixture f;
      s.setUp(f);
      const bool stopped = RunStopped(f, s, stepKind, n, stop);
      bool finished = false;
      const std::vector<std::string> found = OpenFresh(f, relative, dosPath, kind, finished);
      finishedSeen = finishedSeen || finished;
      EXPECT_FALSE(finished && !isNewOf(found)) << "kind " << stepKind << " step " << n;
      const bool isOld = found == s.before;
      const bool isNew = found == s.after;
      EXPECT_TRUE(isOld || isNew) << "kind " << stepKind << " stopped at step " << n << ": "
                                  << found.size() << " messages";
      // Once the new folder has shown, a later stop never brings the old back.
      if (stopped && isNew) newSeen = true;
      EXPECT_FALSE(newSeen && isOld && stopped) << "kind " << stepKind << " step " << n;
      if (!stopped) {
        EXPECT_TRUE(isNew) << "kind " << stepKind << ": the rewrite ran through";
        break;
      }
      ASSERT_LT(n, 50) << "the rewrite never got through";
    }
  }
  // Some stop fell after the commit mark: the next start finished the
  // rewrite and reported it to the user.
  if (stop == Stop::kKill) {
    EXPECT_TRUE(finishedSeen);
  }
}

std::vector<std::string> Without(const std::vector<std::string>& messages,
                                 std::initializer_list<std::size_t> gone) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (std::find(gone.begin(), gone.end(), i) == gone.end()) kept.push_back(messages[i]);
  }
  return kept;
}

Scenario DeletionScenario(bool spool) {
  Scenario s;
  const std::string folder = FolderOf(NumberedMails(5));
  s.before = MessagesOfFolder(folder);
  s.after = Without(s.before, {1, 3});
  s.spool = spool;
  s.setUp = [folder](MaintenanceFixture& f) {
    f.dir.Write("VUD/MAIN.VUD", folder);
    f.Open("VUD\\MAIN.VUD");
    f.MarkDeleted({1, 3});
  };
  s.operation = [](MaintenanceFixture& f) {
    f.scripted.terminal.Queue({CharKey('Y')});
    DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
  };
  return s;
}

TEST(InterruptedRewrite, DeletionKilledAtEveryStep) {
  SweepStops(DeletionScenario(false), Stop::kKill, "VUD/MAIN.VUD", "VUD\\MAIN.VUD");
}

TEST(InterruptedRewrite, DeletionOnAFullDiskAtEveryStep) {
  SweepStops(DeletionScenario(false), Stop::kDiskFull, "VUD/MAIN.VUD", "VUD\\MAIN.VUD");
}

TEST(InterruptedRewrite, SpoolDeletionCopiedOverKilledAtEveryStep) {
  SweepStops(DeletionScenario(true), Stop::kKill, "VUD/MAIN.VUD", "VUD\\MAIN.VUD");
}

TEST(InterruptedRewrite, SortingKilledOrOnAFullDiskAtEveryStep) {
  Scenario s;
  std::vector<TestMail> mails = NumberedMails(4);
  const std::string sorted = FolderOf(mails);
  const std::string shuffled = FolderOf({mails[2], mails[0], mails[3], mails[1]});
  s.before = MessagesOfFolder(shuffled);
  s.after = MessagesOfFolder(sorted);
  s.setUp = [shuffled](MaintenanceFixture& f) {
    f.dir.Write("VUD/MAIN.VUD", shuffled);
    f.Open("VUD\\MAIN.VUD");
  };
  s.operation = [](MaintenanceFixture& f) {
    SortFolderFile(f.scripted.platform, f.store, f.settings);
  };
  SweepStops(s, Stop::kKill, "VUD/MAIN.VUD", "VUD\\MAIN.VUD");
  SweepStops(s, Stop::kDiskFull, "VUD/MAIN.VUD", "VUD\\MAIN.VUD");
}

// A mailbox is copied back over its own file after the commit mark, never
// renamed: every stop of that copy, too, ends as the old or the new mailbox.
std::vector<std::string> MessagesOfMailbox(const std::string& bytes) {
  std::vector<std::string> messages;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  for (const IndexRecord& r :
       ScanFolderBytes(std::span<const std::uint8_t>(data, bytes.size()), FolderKind::kMailbox)) {
    messages.push_back(
        bytes.substr(static_cast<std::size_t>(r.offset), static_cast<std::size_t>(r.size)));
  }
  return messages;
}

std::string MailboxOf(const std::vector<TestMail>& mails) {
  std::string bytes;
  for (const TestMail& mail : mails) {
    bytes += "From anna@example.org Mon Jan 12 10:20:30 2026\n" + MailText(mail) + "\n";
  }
  return bytes;
}

TEST(InterruptedRewrite, MailboxCopiedBackKilledOrOnAFullDiskAtEveryStep) {
  std::vector<TestMail> mails = NumberedMails(5);
  const std::string inOrder = MailboxOf(mails);
  const std::string shuffled = MailboxOf({mails[3], mails[0], mails[4], mails[1], mails[2]});
  Scenario deletion;
  deletion.before = MessagesOfMailbox(inOrder);
  deletion.after = Without(deletion.before, {1, 3});
  deletion.setUp = [inOrder](MaintenanceFixture& f) {
    f.dir.Write("MAIL/INBOX.MBX", inOrder);
    f.Open("MAIL\\INBOX.MBX", FolderKind::kMailbox);
    f.MarkDeleted({1, 3});
  };
  deletion.operation = DeletionScenario(false).operation;
  Scenario sorting;
  sorting.before = MessagesOfMailbox(shuffled);
  sorting.after = MessagesOfMailbox(inOrder);
  sorting.setUp = [shuffled](MaintenanceFixture& f) {
    f.dir.Write("MAIL/INBOX.MBX", shuffled);
    f.Open("MAIL\\INBOX.MBX", FolderKind::kMailbox);
  };
  sorting.operation = [](MaintenanceFixture& f) {
    SortFolderFile(f.scripted.platform, f.store, f.settings);
  };
  for (const Scenario* s : {&deletion, &sorting}) {
    for (const Stop stop : {Stop::kKill, Stop::kDiskFull}) {
      SweepStops(*s, stop, "MAIL/INBOX.MBX", "MAIL\\INBOX.MBX", FolderKind::kMailbox);
    }
  }
}

// A rewrite killed after its commit mark lets the folder's lock go: mail
// that a transport then appends to the old folder is kept at the end of the
// new one when the next start finishes the rewrite.
TEST(InterruptedRewrite, MailAppendedAfterAKillIsKept) {
  for (const bool spool : {false, true}) {
    const Scenario s = DeletionScenario(spool);
    MaintenanceFixture f;
    s.setUp(f);
    // The fourth flush is that of the directory, just after the commit mark.
    ASSERT_TRUE(RunStopped(f, s, rewrite_step::kFsync, 4, Stop::kKill));
    ASSERT_TRUE(f.dir.Exists("VUD/.MAIN.VUD.tarnwick-commit"));
    TestMail late;
    late.subject = "Delivered after the crash";
    const std::string appended = MailText(late) + "\x1A";
    f.dir.Write("VUD/MAIN.VUD", f.dir.Read("VUD/MAIN.VUD") + appended);
    bool finished = false;
    std::vector<std::string> expected = s.after;
    expected.push_back(appended);
    EXPECT_EQ(OpenFresh(f, "VUD/MAIN.VUD", "VUD\\MAIN.VUD", FolderKind::kFolder, finished),
              expected)
        << spool;
    EXPECT_TRUE(finished);
  }
}

// Quitting with marked messages: the whole program, from its start-up.
TEST(InterruptedRewrite, QuitPathKilledAtEveryStep) {
  Scenario s;
  const std::string folder = FolderOf(NumberedMails(3));
  s.before = MessagesOfFolder(folder);
  s.after = Without(s.before, {0});
  s.setUp = [folder](MaintenanceFixture& f) {
    f.dir.Write("darazo3.ini", "FOLDER_DIR=VUD\\\r\n");
    f.dir.Write("VUD/MAIN.VUD", folder);
  };
  s.operation = [](MaintenanceFixture& f) {
    Program program(f.scripted.platform);
    StartUp(program);
    program.TargetPath = "VUD\\MAIN.VUD";
    SelectFolderKind(program, FolderKind::kFolder);
    // F8 on the first (oldest) message, then Esc, quit and remove the mark.
    f.scripted.terminal.Queue({kF8, CharKey('Y'), kEscKey, CharKey('Y'), CharKey('Y')});
    EXPECT_EQ(RunMainLoop(program), 0);
  };
  SweepStops(s, Stop::kKill, "VUD/MAIN.VUD", "VUD\\MAIN.VUD");
}

// A filter run cut short between the copy and the mark: every message is
// in its target folder or still unmarked in the source, so removing the
// marked ones afterwards never loses one.
TEST(InterruptedRewrite, FilterRunKilledBeforeEveryMark) {
  std::vector<TestMail> mails = NumberedMails(4);
  for (TestMail& mail : mails) mail.subject += " alert";
  const std::string folder = FolderOf(mails);
  const std::vector<std::string> messages = MessagesOfFolder(folder);
  for (int n = 1; n <= 5; ++n) {
    MaintenanceFixture f;
    f.dir.Write("VUD/MAIN.VUD", folder);
    f.dir.Write("VUD/ALERTS.VUD", FolderHeader("Alerts"));
    f.dir.Write("filters.ini", "alert VUD\\ALERTS.VUD\r\n");
    f.Open("VUD\\MAIN.VUD");
    Scenario s;
    s.operation = [](MaintenanceFixture& g) {
      g.scripted.terminal.Queue({CharKey(' ')});
      ApplyFilters(g.scripted.platform, g.store, g.settings);
    };
    const bool stopped = RunStopped(f, s, rewrite_step::kWrite, n, Stop::kKill);
    EXPECT_EQ(stopped, n <= 4);
    f.store = Store();
    f.Open("VUD\\MAIN.VUD");
    const std::vector<IndexRecord> records = f.Records();
    const std::vector<std::string> filed = MessagesOfFolder(f.dir.Read("VUD/ALERTS.VUD"));
    for (std::size_t i = 0; i < messages.size(); ++i) {
      const bool inTarget = std::find(filed.begin(), filed.end(), messages[i]) != filed.end();
      EXPECT_TRUE(inTarget || !records[i].deleted) << "message " << i << " stop " << n;
    }
    EXPECT_EQ(filed.size(), std::min<std::size_t>(static_cast<std::size_t>(n), 4)) << n;
  }
}

}  // namespace
}  // namespace tarnwick
