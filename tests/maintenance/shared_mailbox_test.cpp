// Folders and mailboxes that other programs use at the same time: a second
// copy of this program, a mail reader and delivery agents appending through
// their own locks, a reader that rewrote the mailbox between two openings.
// Whatever they do, no message is lost or damaged, and every index stays
// what a fresh build of its file makes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/deletion.h"
#include "maintenance/folder_sort.h"
#include "maintenance_fixture.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMailbox = "MAIL/INBOX.MBX";
constexpr const char* kMailboxDos = "MAIL\\INBOX.MBX";

std::string EnvelopeLine(const TestMail& mail) {
  return "From anna@example.org Mon Jan 12 10:20:30 2026\n" + MailText(mail);
}

// A mailbox of the mails, each ended by an empty line; body lines that
// begin "From " stand quoted, as mailbox writers store them.
std::string MailboxOf(const std::vector<TestMail>& mails) {
  std::string bytes;
  for (const TestMail& mail : mails) bytes += EnvelopeLine(mail) + "\n";
  return bytes;
}

std::vector<TestMail> Mails(const std::string& prefix, int count) {
  std::vector<TestMail> mails = NumberedMails(count);
  for (TestMail& mail : mails) {
    mail.subject = prefix + " " + mail.subject.substr(mail.subject.find(' ') + 1);
    mail.body += ">From the quoted line of " + mail.subject + "\n";
  }
  return mails;
}

// The subjects of the file's messages, as a fresh build indexes them; the
// fixture checks on the way that the shown index is that build.
std::multiset<std::string> SubjectsOnDisk(MaintenanceFixture& f, const std::string& relative,
                                          const std::string& dosPath, FolderKind kind) {
  f.store = Store();
  f.Open(dosPath, kind);
  f.MessagesAsIndexed(relative, kind);
  std::multiset<std::string> subjects;
  for (const IndexRecord& record : f.Records()) subjects.insert(record.subject.str());
  return subjects;
}

// Answers every box with a key and keeps the texts of the boxes it saw.
void AnswerEveryBox(MaintenanceFixture& f, std::vector<std::string>& seen) {
  ScriptedTerminal& terminal = f.scripted.terminal;
  terminal.onReadKey = [&terminal, &seen](const Console& console) {
    seen.push_back(ScreenText(console));
    if (terminal.keys.empty()) terminal.keys.push_back(CharKey(' '));
  };
}

bool Saw(const std::vector<std::string>& screens, std::string_view text) {
  return std::any_of(screens.begin(), screens.end(), [text](const std::string& screen) {
    return screen.find(text) != std::string::npos;
  });
}

struct Place {
  const char* what;
  FolderKind kind;
  std::string relative, dosPath;
};

const Place kPlaces[] = {
    {"a folder", FolderKind::kFolder, "VUD/MAIN.VUD", "VUD\\MAIN.VUD"},
    {"a mailbox", FolderKind::kMailbox, kMailbox, kMailboxDos},
};

std::string FileOf(const Place& place, const std::vector<TestMail>& mails) {
  return place.kind == FolderKind::kFolder ? FolderOf(mails) : MailboxOf(mails);
}

// One copy of the program sorts the file while the other still shows it
// with marks and its old list; the second then removes its marked mail.
// Its list no longer describes the file: nothing is removed and it is reported.
// (A mailbox is copied over in place, so the second copy's index file is
// the one the sort wrote, marks carried: it then removes exactly the
// messages it had marked, which is as good.)
TEST(SharedFolder, ADeletionAfterAnotherCopySortedLosesNothing) {
  for (const Place& place : kPlaces) {
    SCOPED_TRACE(place.what);
    MaintenanceFixture f;
    std::vector<TestMail> mails = Mails("Old", 12);
    std::reverse(mails.begin(), mails.end());  // the sort moves every message
    f.dir.Write(place.relative, FileOf(place, mails));
    f.Open(place.dosPath, place.kind);
    const std::vector<IndexRecord> before = f.Records();
    f.MarkDeleted({2, 5});
    const std::set<std::string> marked = {before[2].subject.str(), before[5].subject.str()};

    Store other;
    f.OpenInto(other, place.dosPath, place.kind);
    SortFolderFile(f.scripted.platform, other, f.settings);
    CloseList(other.list);
    const std::string sorted = f.dir.Read(place.relative);

    std::vector<std::string> screens;
    AnswerEveryBox(f, screens);
    f.scripted.terminal.Queue({CharKey('Y')});
    DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
    f.scripted.terminal.onReadKey = nullptr;
    const bool reported = Saw(screens, "The folder was changed by another program!");
    if (place.kind == FolderKind::kFolder) {
      EXPECT_TRUE(reported);
    }
    if (reported) {
      EXPECT_EQ(f.dir.Read(place.relative), sorted) << "nothing is rewritten";
      EXPECT_EQ(f.store.counters.DeletedCount, -1) << "the list is built again";
    }

    std::multiset<std::string> expected;
    for (const IndexRecord& record : before) {
      if (reported || marked.count(record.subject.str()) == 0)
        expected.insert(record.subject.str());
    }
    EXPECT_EQ(SubjectsOnDisk(f, place.relative, place.dosPath, place.kind), expected);
  }
}

// Another mail reader rewrote the mailbox between two openings: removed
// mail before the last indexed message, changed it or appended more. The
// old index no longer describes the file and is rebuilt; messages
// found again keep their read flag.
TEST(SharedFolder, AFileChangedBetweenTwoOpeningsIsReindexed) {
  struct Case {
    const char* what;
    std::vector<int> kept;  // old messages, in the new file's order
    int appended;
    bool lastChanged;  // the last message's body changed, its size kept
  } cases[] = {
      {"the first removed and forty appended", {1, 2, 3, 4, 5}, 40, false},
      {"one in the middle removed and one appended", {0, 1, 3, 4, 5}, 1, false},
      {"the last message's body changed in place", {0, 1, 2, 3, 4, 5}, 0, true},
  };
  for (const Place& place : kPlaces) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(place.what) + ": " + c.what);
      MaintenanceFixture f;
      const std::vector<TestMail> old = Mails("Old", 6);
      f.dir.Write(place.relative, FileOf(place, old));
      f.Open(place.dosPath, place.kind);
      for (std::int32_t i = 0; i < f.store.list.ListCount; ++i) {
        SeekRecordNumber(f.store.list, i);
        IndexRecord record = ReadRecord(f.store.list);
        record.status = 1;
        SeekRecordNumber(f.store.list, i);
        WriteRecord(f.store.list, record);
      }
      CloseList(f.store.list);

      std::vector<TestMail> now;
      for (const int i : c.kept) now.push_back(old[static_cast<std::size_t>(i)]);
      if (c.lastChanged) now.back().body[0] = 'X';
      const std::vector<TestMail> added = Mails("New", c.appended);
      now.insert(now.end(), added.begin(), added.end());
      f.dir.Write(place.relative, FileOf(place, now));

      f.store = Store();
      f.Open(place.dosPath, place.kind);
      const std::vector<std::string> messages = f.MessagesAsIndexed(place.relative, place.kind);
      ASSERT_EQ(messages.size(), now.size());
      for (const IndexRecord& record : f.Records()) {
        const bool wasRead = record.subject.view().starts_with("Old") &&
                             !(c.lastChanged && record.subject.str() == now.back().subject);
        EXPECT_EQ(record.status, wasRead ? 1 : 0) << record.subject.str();
      }
    }
  }
}

// --- Writers beside the rewrites ------------------------------------------------

// Appends messages as a delivery agent that takes only the classic fcntl
// lock does, in a process of its own.
pid_t StartFcntlWriter(const fs::path& mailbox, int count) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  // The test's descriptors, whose open-file-description locks a copy of
  // them would keep held, are not the writer's.
  ::close_range(3, ~0U, 0);
  for (int i = 0; i < count; ++i) {
    const int fd = ::open(mailbox.c_str(), O_WRONLY | O_APPEND);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLKW, &lock) != 0) ::_exit(1);
    const std::string text = "From fcntl@example.org Mon Jan 12 10:20:30 2026\nSubject: fcntl " +
                             std::to_string(i) + "\n\nThe body\nof two lines\n\n";
    // Two writes, so that a rewrite slipping in between would cut it.
    const std::size_t half = text.size() / 2;
    if (::write(fd, text.data(), half) != static_cast<ssize_t>(half)) ::_exit(1);
    ::usleep(2000);
    if (::write(fd, text.data() + half, text.size() - half) !=
        static_cast<ssize_t>(text.size() - half)) {
      ::_exit(1);
    }
    ::close(fd);
    ::usleep(20000);
  }
  ::_exit(0);
}

bool Installed(const char* path) {
  return ::access(path, X_OK) == 0;
}

int Run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// mutt's own sending, which appends the sent message to its record
// mailbox under mutt's locks (fcntl, then the dot-lock).
void RunMuttWriter(const fs::path& dir, const fs::path& mailbox, int count,
                   std::vector<int>& results) {
  std::ofstream(dir / "muttrc") << "set record=\"" << mailbox.string() << "\"\n"
                                << "set sendmail=\"/bin/true\"\nset copy=yes\n"
                                << "set from=\"mutt@example.org\"\nset use_from=yes\n"
                                << "set mbox_type=mbox\nset encode_from=yes\n";
  std::ofstream(dir / "mutt-body") << "Hello\nFrom a line that mutt quotes\n";
  for (int i = 0; i < count; ++i) {
    results.push_back(Run("HOME='" + dir.string() + "' /usr/bin/mutt -n -F '" +
                          (dir / "muttrc").string() + "' -s 'mutt " + std::to_string(i) +
                          "' nobody@example.org < '" + (dir / "mutt-body").string() + "' >>'" +
                          (dir / "writer.log").string() + "' 2>&1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // rewrites in between
  }
}

// procmail delivering to the mailbox (its dot-lock, then an fcntl lock).
void RunProcmailWriter(const fs::path& dir, const fs::path& mailbox, int count,
                       std::vector<int>& results) {
  std::ofstream(dir / "procmailrc")
      << "DEFAULT=" << mailbox.string() << "\nLOGFILE=/dev/null\nLOCKSLEEP=1\n";
  for (int i = 0; i < count; ++i) {
    std::ofstream(dir / "procmail-msg")
        << "From p@example.org Mon Jan 12 10:20:30 2026\n"
        << "From: p@example.org\nSubject: procmail " << i << "\n\nFrom a line procmail quotes\n";
    results.push_back(Run("/usr/bin/procmail -m '" + (dir / "procmailrc").string() + "' < '" +
                          (dir / "procmail-msg").string() + "' >>'" +
                          (dir / "writer.log").string() + "' 2>&1"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // rewrites in between
  }
}

// One rewrite while the writers run: the mailbox opened as the program
// opens it (its index brought up to date), then either the oldest message
// still there removed (Ctrl+R) or the file sorted (Tab).
void RewriteOnce(MaintenanceFixture& f, int round, std::set<std::string>& removed) {
  f.Open(kMailboxDos, FolderKind::kMailbox);
  if (round % 2 == 1) {
    SortFolderFile(f.scripted.platform, f.store, f.settings);
    return;
  }
  const std::vector<IndexRecord> records = f.Records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].subject.view().starts_with("Old")) continue;
    f.MarkDeleted({static_cast<int>(i)});
    f.scripted.terminal.Queue({CharKey('Y')});
    DeleteMarkedMails(f.scripted.platform, f.store, f.settings);
    if (f.store.counters.DeletedCount == -1) removed.insert(records[i].subject.str());
    return;
  }
}

enum class Writer { kMutt, kProcmail, kFcntlOnly };

// Runs the writer to its end; the subjects of what it wrote.
std::vector<std::string> RunWriter(Writer writer, const fs::path& dir, const fs::path& mailbox) {
  constexpr int kCount = 12;
  std::vector<std::string> subjects;
  std::vector<int> results;
  if (writer == Writer::kMutt) RunMuttWriter(dir, mailbox, kCount, results);
  if (writer == Writer::kProcmail) RunProcmailWriter(dir, mailbox, kCount, results);
  if (writer == Writer::kFcntlOnly) {
    int status = 0;
    ::waitpid(StartFcntlWriter(mailbox, kCount * 3), &status, 0);
    results.assign(kCount * 3, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  const char* name = writer == Writer::kMutt       ? "mutt "
                     : writer == Writer::kProcmail ? "procmail "
                                                   : "fcntl ";
  std::ifstream logFile(dir / "writer.log");
  const std::string log{std::istreambuf_iterator<char>(logFile), std::istreambuf_iterator<char>()};
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], 0) << name << i << ": " << log;
    subjects.push_back(name + std::to_string(i));
  }
  return subjects;
}

// mutt (its fcntl lock, then the dot-lock), procmail (the dot-lock, then
// an fcntl lock on the end of the file) and a writer that takes only the
// classic fcntl lock, each appending to a mailbox while Ctrl+R and Tab
// rewrite it again and again: every message they wrote is there once,
// whole, its quoted lines as written, and the index is a fresh build's.
// (mutt and procmail are not run together: each holds its first lock while
// it waits for the other's.)
TEST(SharedFolder, WritersAppendWhileTheMailboxIsRewritten) {
  struct Case {
    const char* what;
    Writer writer;
    const char* program;
    bool quotesFromLines;
  } cases[] = {
      // mutt writes no ">From": such lines go quoted-printable (encode_from).
      {"mutt", Writer::kMutt, "/usr/bin/mutt", false},
      {"procmail", Writer::kProcmail, "/usr/bin/procmail", true},
      {"a writer with only an fcntl lock", Writer::kFcntlOnly, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.program != nullptr && !Installed(c.program)) {
      std::printf("skipped: %s is missing (.ci/run installs it)\n", c.program);
      continue;
    }
    MaintenanceFixture f;
    const std::vector<TestMail> old = Mails("Old", 60);
    f.dir.Write(kMailbox, MailboxOf(old));
    const fs::path mailbox = f.dir.path() / kMailbox;

    // The writer begins once the rewrites have: every message it writes
    // arrives while they run, however slow the machine is.
    std::vector<std::string> written;
    std::atomic<bool> rewriting = false, writing = true;
    std::thread writer([&] {
      while (!rewriting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      written = RunWriter(c.writer, f.dir.path(), mailbox);
      writing = false;
    });
    std::vector<std::string> screens;
    AnswerEveryBox(f, screens);
    std::set<std::string> removed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (int round = 0; (writing || round < 4) && std::chrono::steady_clock::now() < deadline;
         ++round) {
      rewriting = true;
      RewriteOnce(f, round, removed);
      // Time for the writer, whose own lock waits may be short.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    writer.join();
    f.scripted.terminal.onReadKey = nullptr;
    EXPECT_FALSE(Saw(screens, "changed by another program")) << "every list was up to date";
    EXPECT_FALSE(Saw(screens, "locked by another program"));

    std::multiset<std::string> expected(written.begin(), written.end());
    for (const TestMail& mail : old) {
      if (removed.count(mail.subject) == 0) expected.insert(mail.subject);
    }
    EXPECT_EQ(SubjectsOnDisk(f, kMailbox, kMailboxDos, FolderKind::kMailbox), expected);
    const std::string bytes = f.dir.Read(kMailbox);
    std::size_t quoted = 0;
    for (std::size_t at = 0; (at = bytes.find("\n>From a line", at)) != std::string::npos; ++at) {
      ++quoted;
    }
    EXPECT_EQ(quoted, c.quotesFromLines ? written.size() : 0);
  }
}

}  // namespace
}  // namespace tarnwick
