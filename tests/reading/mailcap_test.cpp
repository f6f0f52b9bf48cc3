// The programs the mailcap names for parts that are no text.

#include "reading/mailcap.h"

#include <gtest/gtest.h>

#include "reading/parts.h"
#include "reading_fixture.h"

namespace tarnwick {
namespace {

TEST(Mailcap, EntriesTestsAndCommandLines) {
  // Seven entries are not expected from this text: the comment and the empty line are skipped, the
  // backslash at a line end joins "needsterminal" to the image entry, and the last line is dropped
  // because it has no semicolon. That leaves five.
  const std::vector<MailcapEntry> entries = ParseMailcap(
      "# comment\n\n"
      "application/pdf; evince %s; test=test -n \"$DISPLAY\"\n"
      "application/pdf; pdftotext -layout '%s' -; copiousoutput; nametemplate=%s.pdf\n"
      "image/*; display %s;\\\n  needsterminal\n"
      "text; less\n"
      "audio/x-weird; play \\; done %%; x-flag\n"
      "broken line without a command\n");
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].test, "test -n \"$DISPLAY\"");
  EXPECT_TRUE(entries[1].copiousOutput);
  EXPECT_EQ(entries[1].nameTemplate, "%s.pdf");
  EXPECT_EQ(entries[2].type, "image/*");
  EXPECT_EQ(entries[2].command, "display %s");
  // Parsing undoes only the escaped semicolon. The doubled percent sign stays until the command
  // line is built, where it becomes a single one.
  EXPECT_EQ(entries[4].command, "play ; done %%");

  // The file name is put in quotes by the builder, so quotes around %s in the entry are taken away
  // instead of doubled. In the type, the characters ; = and ` are dropped, turning
  // "image/png;x=`id`" into "image/pngxid". A parameter without a value becomes nothing. A command
  // without %s gets the file on its standard input.
  const struct {
    const char* command;
    const char* type;
    const char* line;
  } lines[] = {
      {"evince %s", "application/pdf", "evince '/tmp/a b.pdf'"},
      {"pdftotext '%s' -", "application/pdf", "pdftotext '/tmp/a b.pdf' -"},
      {"show \"%s\" --type=%t", "image/png;x=`id`", "show '/tmp/a b.pdf' --type=image/pngxid"},
      {"play --charset=%{charset}", "audio/x", "(play --charset=) < '/tmp/a b.pdf'"},
      {"echo 100%%", "audio/x", "(echo 100%) < '/tmp/a b.pdf'"},
  };
  for (const auto& c : lines) {
    MailcapEntry entry;
    entry.command = c.command;
    EXPECT_EQ(MailcapCommandLine(entry, c.type, "/tmp/a b.pdf"), c.line) << c.command;
  }
  // The name template wins over the part's own name, hence the small letters; without one the
  // extension is kept as written.
  EXPECT_EQ(MailcapFileSuffix(entries[1], "scan.PDF"), ".pdf");
  EXPECT_EQ(MailcapFileSuffix(entries[0], "scan.PDF"), ".PDF");
  EXPECT_EQ(MailcapFileSuffix(entries[0], "no-extension"), "");
}

class MailcapViewer : public ::testing::Test, public ReadingFixture {
 protected:
  ViewSettings settings{{"/bin/sh", "view", "edit"}, "FILES\\", ""};
  const std::string message =
      "From: a@b\nSubject: scan\nMIME-Version: 1.0\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nSee it.\n"
      "--b\nContent-Type: application/pdf; name=\"scan.pdf\"\n"
      "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--b--\n";
};

// The first entry whose test passes opens the part; the file it gets is
// the decoded part, readable by the user alone, and erased afterwards.
TEST_F(MailcapViewer, TheProgramOfTheFirstEntryWhoseTestPassesOpensTheFile) {
  // The test commands need a true exit status: "false" has to fail for the first entry to be
  // passed over. The second entry has no test and so applies.
  scripted.processes.machine = MakeSystemProcessRunner();
  dir.Write("MAILCAP",
            "application/pdf; never-run %s; test=false\n"
            "application/pdf; open-it %s; nametemplate=%s.pdf\n");
  for (Stored form : {Stored::kFolder, Stored::kNewMail}) {
    SCOPED_TRACE(StoredName(form));
    Show(form, message);
    RecordScreens();
    // Two steps down reach the PDF part, Enter opens it, 'y' agrees to the program and Esc leaves
    // the list. The empty queue afterwards shows that each key was wanted.
    scripted.terminal.Queue({kDown, kDown, kEnterKey, CharKey('y'), kEscKey});
    ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
    EXPECT_TRUE(scripted.terminal.keys.empty());
    EXPECT_TRUE(Showed("Open it with the mailcap's program? (Y/N)"));
    ASSERT_EQ(scripted.processes.commands.size(), 1u);
    const std::string& line = scripted.processes.commands[0][2];
    EXPECT_EQ(line.rfind("open-it '", 0), 0u) << line;
    EXPECT_NE(line.find("$part-"), std::string::npos) << line;
    EXPECT_EQ(line.substr(line.size() - 5), ".pdf'") << line;
    // The scripted runner read the file it was given: the decoded part.
    ASSERT_EQ(scripted.processes.shown.size(), 1u);
    EXPECT_EQ(scripted.processes.shown[0], "%PDF-1.4\n");
    // Both records are emptied so that the counts of one hold again for the next stored form.
    scripted.processes.commands.clear();
    scripted.processes.shown.clear();
    EXPECT_FALSE(dir.HasFileBeginning("$part-")) << "the file is erased afterwards";
  }
}

TEST_F(MailcapViewer, WithoutAnEntryTheListSaysSoAndNothingRuns) {
  // The only entry is for images, and its wildcard does not reach application/pdf.
  dir.Write("MAILCAP", "image/*; display %s\n");
  Show(Stored::kFolder, message);
  RecordScreens();
  // The blank answers the notice that no program was found; Esc then leaves the list.
  scripted.terminal.Queue({kDown, kDown, kEnterKey, CharKey(' '), kEscKey});
  ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
  EXPECT_TRUE(scripted.terminal.keys.empty());
  EXPECT_TRUE(Showed("No program in the mailcap opens application/pdf;"));
  EXPECT_TRUE(Showed("F2 saves the part."));
  EXPECT_TRUE(scripted.processes.commands.empty());
  EXPECT_TRUE(scripted.processes.shown.empty());
}

}  // namespace
}  // namespace tarnwick
