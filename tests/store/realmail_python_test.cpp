// New-mail files written by Python's email package, a mail library that
// folds and encodes headers as it sees fit, listed as the gateway would
// leave them.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "screen/scripted_terminal.h"
#include "store/header_fields.h"
#include "store/newmail.h"
#include "store/notices.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// Both the check for the email package and the run of the script use this path, so what was
// checked is what runs.
constexpr const char* kPython = "/usr/bin/python3";

// Reads lines "file TAB api TAB charset TAB line end TAB sender TAB subject"
// and writes each message: "new" is the EmailMessage API (UTF-8 headers),
// "old" the Message API with a Header in the given charset.
constexpr const char* kWriter = R"(
import sys
from email import policy
from email.header import Header
from email.message import EmailMessage, Message
out, table = sys.argv[1], sys.argv[2]
for row in open(table, encoding='utf-8'):
    name, api, charset, ends, sender, subject = row.rstrip('\n').split('\t')
    linesep = '\r\n' if ends == 'crlf' else '\n'
    if api == 'new':
        m = EmailMessage(policy=policy.default.clone(linesep=linesep))
        m['Subject'] = subject
        m['From'] = sender
        m.set_content('Tisztelt Tagunk!\n')
    else:
        m = Message(policy=policy.compat32.clone(linesep=linesep))
        m['Subject'] = Header(subject, charset)
        m['From'] = sender
        m.set_payload('Tisztelt Tagunk!\n')
    m['To'] = 'anna@example.hu'
    m['Date'] = 'Thu, 01 Feb 2024 10:00:00 +0100'
    with open(out + '/' + name, 'wb') as f:
        f.write(m.as_bytes())
)";

// Importing the package is the whole check; its output is thrown away and only the exit status
// counts. A missing interpreter gives a status other than 0 too.
bool HavePythonEmail() {
  const std::string command = std::string(kPython) + " -c 'import email' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// The cases go to the script as a table, the script writes one file for each row into CNM,
// BuildDirectoryList lists that directory, and the records are compared with the same cases.
TEST(RealMailFromPython, FoldedAndEncodedHeadersOfAMailLibrary) {
  if (!HavePythonEmail()) GTEST_SKIP() << kPython << " with its email package is not installed";
  // The charset matters only to the "old" rows; the script does not look at it for the "new" ones.
  struct {
    std::string file, api, charset, ends, sender, subject;
    std::string shownFrom;  // UTF-8; the subject shows as given, cut to 80
  } cases[] = {
      {"NEWCRLF.CNM", "new", "utf-8", "crlf",
       "Árvíztűrő Tükörfúrógépes Egyesület Budapesti Titkársága <titkarsag@egyesulet.example.hu>",
       "Értesítés: a következő közgyűlés időpontja és helyszíne – kérjük, jelezze részvételét",
       "Árvíztűrő Tükörfúrógépes <titkarsag@egyesulet.example.hu>"},
      {"NEWLF.CNM", "new", "utf-8", "lf", "Gartenfreunde Süd <vorstand@garten.example.de>",
       "Einladung zur Jahreshauptversammlung des Vereins für Gartenfreunde Süd e.V.",
       "Gartenfreunde Süd <vorstand@garten.example.de>"},
      {"LATIN1.CNM", "old", "iso-8859-1", "crlf", "Comite <comite@example.fr>",
       "Réunion du comité: procès-verbal de la séance de février à Genève et à Besançon",
       "Comite <comite@example.fr>"},
      {"LATIN2.CNM", "old", "iso-8859-2", "lf", "Anna Kiss <anna@example.hu>",
       "Árvíztűrő tükörfúrógép: őszi gyűlés", "Anna Kiss <anna@example.hu>"},
      {"KOI8R.CNM", "old", "koi8-r", "lf", "Ivan <ivan@example.ru>", "Привет, мир",
       "Ivan <ivan@example.ru>"},
  };
  WorkDir dir;
  std::string table;
  // The script splits a row at its tabs into exactly six names, so no value may hold a tab or a
  // line feed. shownFrom is left out: it is the expected result, not input.
  for (const auto& c : cases) {
    table += c.file + "\t" + c.api + "\t" + c.charset + "\t" + c.ends + "\t" + c.sender + "\t" +
             c.subject + "\n";
  }
  dir.Write("table.txt", table);
  dir.Write("writer.py", kWriter);
  // The script opens its files for writing inside CNM, and Python's open does not create
  // directories.
  std::filesystem::create_directories(dir.path() / "CNM");
  // The paths are relative, so the command depends on the work directory being the current one.
  const std::string command = std::string(kPython) + " writer.py CNM table.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);

  ScriptedPlatform scripted;
  SilentNotices notices;
  Store store;
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = "CNM\\";
  store.shown.DirExtension = "CNM";
  BuildDirectoryList(scripted.platform, notices, store, "$$MAIL$$.TMP");
  ASSERT_EQ(store.list.ListCount, static_cast<std::int32_t>(std::size(cases)));
  // ReadRecord without a number reads the record at the current place and moves on, so the loop
  // has to start from record 0.
  SeekRecordNumber(store.list, 0);
  std::vector<IndexRecord> records;
  for (std::int32_t n = 0; n < store.list.ListCount; ++n) records.push_back(ReadRecord(store.list));
  // The records are copied by now. Closing here comes before the ASSERT_NE below, which leaves the
  // test at once when it fails.
  CloseList(store.list);

  // Records are found by file name, so the test does not depend on the order of the list.
  for (const auto& c : cases) {
    const IndexRecord* found = nullptr;
    for (const IndexRecord& record : records) {
      if (record.fileName.view() == c.file) found = &record;
    }
    ASSERT_NE(found, nullptr) << c.file;
    EXPECT_EQ(found->from.str(), Cwi(c.shownFrom)) << c.file;
    // The cut comes after the conversion, so 80 counts CWI-2 bytes and not the longer UTF-8 ones.
    // The first subject, with 85 characters, is one that gets cut.
    EXPECT_EQ(found->subject.str(), Cwi(c.subject).substr(0, 80)) << c.file;
    EXPECT_EQ(found->to.str(), "anna@example.hu") << c.file;
    // The script dates its messages 10:00:00 +0100, which is 09:00:00 in UTC; the text compared
    // here has no zone.
    EXPECT_EQ(found->dateKey, ParseDateKey("01 Feb 2024 09:00:00")) << c.file;
    const std::string file = dir.Read("CNM/" + c.file);
    // The 16 characters and their line end make 18 bytes with CR LF and 17 with LF, so bodySize
    // must count the bytes as they are in the file.
    const std::string body = "Tisztelt Tagunk!" + std::string(c.ends == "crlf" ? "\r\n" : "\n");
    EXPECT_EQ(found->bodySize, static_cast<std::int32_t>(body.size())) << c.file;
  }
}

}  // namespace
}  // namespace tarnwick
