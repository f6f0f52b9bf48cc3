/*
 * Checks the path from configuration text to ready settings, first by single lines and then by
 * whole files. ApplySettingsLine fills a Settings, MakeTempFiles derives the temporary names from
 * it, and ReserveTempFiles turns these into files of their own on disk. LoadSettings covers
 * reading, defaults and name making in one call, against a scripted platform whose screen, key
 * count and drive table are inspected afterwards. The file tests work on relative names, so a
 * WorkDir has to be alive before anything is written or loaded.
 */
#include "shell/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "screen/scripted_terminal.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

TEST(LoadSettingsLines, DriveLettersAndTempNames) {
  Settings settings;
  ApplySettingsLine("drive_f=/srv/gateway", settings);
  ApplySettingsLine("TEMP1_PATH=TMP", settings);  // no closing "\": joined as it is
  ApplySettingsLine("TEMP2_PATH=T2\\", settings);
  // DRIVE is indexed from A, so F is entry 5; the lower-case key reaches it too.
  EXPECT_EQ(settings.DRIVE['F' - 'A'].str(), "/srv/gateway");
  const TempFiles temps = MakeTempFiles(settings);
  EXPECT_EQ(temps.ListTempFile.str(), "TMP$$mail$$.tmp");
  EXPECT_EQ(temps.WorkFile1.str(), "TMP$-mail-1.tmp");
  EXPECT_EQ(temps.WorkFile2.str(), "TMP$-mail-2.tmp");
  EXPECT_EQ(temps.DeleteTempFile.str(), "T2\\$delmail.tmp");
  EXPECT_EQ(temps.DeleteIndexTempFile.str(), "T2\\$delindx.tmp");
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// The temporary files are the user's alone and never go through a link
// that another user of a shared TEMP1_PATH put there.
TEST(ReserveTempFiles, UniqueNamesMadeAnewForTheUserAlone) {
  WorkDir dir;
  ScriptedPlatform scripted;
  // The file only serves to make the directory TMP exist.
  dir.Write("TMP/keep", "");
  Settings settings;
  ApplySettingsLine("TEMP1_PATH=TMP\\", settings);
  // Under 022 a plainly created file could be readable by everyone (0644), so the owner-only check
  // below tests what ReserveTempFiles asks for and not a strict mask. The mask belongs to the
  // whole process and is put back afterwards.
  const mode_t mask = ::umask(022);
  TempFiles first = MakeTempFiles(settings);
  // Both start from equal names, so a difference afterwards can only come from the reserving.
  TempFiles second = first;
  ReserveTempFiles(scripted.platform.files, first);
  ReserveTempFiles(scripted.platform.files, second);
  ::umask(mask);
  for (const TempFiles* temps : {&first, &second}) {
    for (const auto* name : {&temps->ListTempFile, &temps->WorkFile1, &temps->WorkFile2}) {
      // Drops the four characters of "TMP\" and puts the host's slash in their place:
      // "TMP\$-mail-1-..." becomes "TMP/$-mail-1-...".
      const std::string host = "TMP/" + name->str().substr(4);
      ASSERT_TRUE(dir.Exists(host)) << name->str();
      EXPECT_EQ(std::filesystem::status(dir.path() / host).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
  // rfind from position 0 can match only at the start, which makes it a prefix test; the random
  // part after the dash is left open.
  EXPECT_EQ(first.WorkFile1.str().rfind("TMP\\$-mail-1-", 0), 0u) << first.WorkFile1.str();
  EXPECT_NE(first.WorkFile1.str(), second.WorkFile1.str());
  EXPECT_NE(first.ListTempFile.str(), second.ListTempFile.str());

  // Where nothing can be made the name is kept for its first use to report.
  ApplySettingsLine("TEMP1_PATH=NOPE\\", settings);
  TempFiles nowhere = MakeTempFiles(settings);
  ReserveTempFiles(scripted.platform.files, nowhere);
  // The dash after "$$mail$$" shows that the name kept is the one with the random part, not the
  // plain "$$mail$$.tmp".
  EXPECT_EQ(nowhere.ListTempFile.str().rfind("NOPE\\$$mail$$-", 0), 0u);
}

TEST(LoadSettings, MissingFileShowsTheBoxWaitsAndUsesDefaults) {
  WorkDir dir;
  ScriptedPlatform scripted;
  scripted.terminal.Queue({CharKey('x')});
  Settings settings;
  // A value other than the default, so that the "Q" below proves LoadSettings resets what was
  // there.
  settings.EDITOR = "changed";
  TempFiles temps;
  LoadSettings(scripted.platform, settings, temps);
  EXPECT_EQ(scripted.terminal.keysRead, 1);
  EXPECT_EQ(settings.EDITOR.str(), "Q");
  EXPECT_EQ(temps.ListTempFile.str(), "$$mail$$.tmp");
  const Console& console = scripted.console();
  EXPECT_EQ(ScreenRow(console, 10), std::string(27, ' ') + "+" + std::string(25, '=') + "+");
  EXPECT_EQ(ScreenRow(console, 12), std::string(27, ' ') + "|  Configfile not found:  |");
  EXPECT_EQ(ScreenRow(console, 14), std::string(27, ' ') + "|     DARAZO3.INI         |");
  EXPECT_EQ(ScreenRow(console, 16), std::string(27, ' ') + "+" + std::string(25, '=') + "+");
  // The box is 1 + 25 + 1 = 27 cells wide from column 27, hence 27 to 53; the cells on both sides
  // keep 07.
  EXPECT_EQ(AttributeRuns(console, 13), "0-26:07 27-53:4F 54-79:07");  // white on red
}

TEST(LoadSettings, ReadsTheFileAndHandsDrivesToThePlatform) {
  WorkDir dir;
  // Each line is a case: a comment, a lower-case key, a drive, a charset name in lower case, a
  // quoted value with text after it, a 300-character key, and an end without a line break. The
  // long line must not disturb the EDITOR line after it.
  dir.Write("DARAZO3.INI",
            "; comment\r\nnewmail=MAIL\\\r\nDRIVE_F=/srv/gate\r\nEXTERNAL_CHARSET=cwi-2\r\n"
            "FROM='Me <me@example.org>' rest\r\n" +
                std::string(300, 'x') + "=long line\r\nEDITOR=nano");
  ScriptedPlatform scripted;
  Settings settings;
  TempFiles temps;
  LoadSettings(scripted.platform, settings, temps);
  EXPECT_EQ(scripted.terminal.keysRead, 0);
  EXPECT_EQ(settings.NEWMAIL.str(), "MAIL\\");
  EXPECT_EQ(settings.FROM.str(), "Me <me@example.org>");
  EXPECT_EQ(settings.EDITOR.str(), "nano");  // the last line without a line end
  EXPECT_EQ(scripted.platform.files.drives['F' - 'A'], "/srv/gate");
  EXPECT_TRUE(scripted.platform.externalCharsetIsCwi);
}

}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// Writes the file into the current directory and loads it. The stream is a temporary, closed at
// the end of its statement, so the bytes are on disk before LoadSettings reads; binary mode keeps
// them exact. The lower-case name is found as well, since no key is read for the missing-file box.
Settings LoadFrom(const std::string& bytes, ScriptedPlatform& scripted, TempFiles& temps) {
  std::ofstream("darazo3.ini", std::ios::binary) << bytes;
  Settings settings;
  LoadSettings(scripted.platform, settings, temps);
  EXPECT_EQ(scripted.terminal.keysRead, 0);
  return settings;
}

TEST(LoadSettings, SkipsAByteOrderMarkAndReadsUtf8AsTheLettersItNames) {
  // The mark and "EDITOR" are separate literals because a hex escape takes every hex digit that
  // follows, and E is one. Where a case sets no ORGANIZATION, the expected text is the default.
  struct {
    const char* what;
    std::string file;
    std::string editor, organization;
  } cases[] = {
      {"a byte-order mark before the first line",
       "\xEF\xBB\xBF"
       "EDITOR=nano\r\n",
       "nano", "Tarnwick Mail v3.2 beta user"},
      // á Á ő, and ł, which CWI-2 lacks: its base letter, as in a header.
      {"UTF-8 letters", "\xEF\xBB\xBFORGANIZATION=\xC3\xA1\xC3\x81\xC5\x91\xC5\x82\r\nEDITOR=e\r\n",
       "e", "\xA0\x8F\x93l"},
      {"UTF-8 without a mark", "EDITOR=\xC3\xA9\r\n", "\x82", "Tarnwick Mail v3.2 beta user"},
      // CWI-2 bytes that are no UTF-8 stay as they are.
      {"CWI-2 letters", "ORGANIZATION=\xA0\x8F\x93\r\nEDITOR=\x82\r\n", "\x82", "\xA0\x8F\x93"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir dir;
    ScriptedPlatform scripted;
    TempFiles temps;
    const Settings settings = LoadFrom(c.file, scripted, temps);
    EXPECT_EQ(settings.EDITOR.str(), c.editor);
    EXPECT_EQ(settings.ORGANIZATION.str(), c.organization);
  }
}

TEST(LoadSettings, ADirectoryWrittenWithoutItsBackslashIsThatDirectory) {
  WorkDir dir;
  dir.Write("CNM/1.CNM", "x");
  // Its name begins like the directory CNM, but it is a regular file, so ATTACH_DIR must not gain
  // a backslash.
  dir.Write("CNMX.CNM", "a file beside the directory");
  dir.Write("tmp/keep", "");
  dir.Write("gate/out/keep", "");
  ScriptedPlatform scripted;
  TempFiles temps;
  const std::string host = dir.path().string();
  const Settings settings = LoadFrom(
      "NEWMAIL=cnm\r\nTEMP1_PATH=TMP\r\nFOLDER_DIR=NOSUCH\r\nATTACH_DIR=CNMX.CNM\r\n"
      "DRIVE_F=" +
          host + "/gate\r\nSMTPMAIL=F:\\OUT\r\nMSG_DIR=CNM\\\r\nADDRESSBOOK=\r\n",
      scripted, temps);
  // Found as CNM whatever the case of the letters, yet kept in the spelling of the file.
  EXPECT_EQ(settings.NEWMAIL.str(), "cnm\\");
  EXPECT_EQ(settings.TEMP1_PATH.str(), "TMP\\");
  // The names are made after the backslash is added; ApplySettingsLine alone, as in the first
  // test, gives "TMP$$mail$$.tmp".
  EXPECT_EQ(temps.ListTempFile.str(), "TMP\\$$mail$$.tmp");
  // F: stands for the gate directory, so F:\OUT is looked up as gate/out.
  EXPECT_EQ(settings.SMTPMAIL.str(), "F:\\OUT\\");  // through the drive letter
  // Left as written: no such directory, a file, a closing "\\" already, empty.
  EXPECT_EQ(settings.FOLDER_DIR.str(), "NOSUCH");
  EXPECT_EQ(settings.ATTACH_DIR.str(), "CNMX.CNM");
  EXPECT_EQ(settings.MSG_DIR.str(), "CNM\\");
  EXPECT_EQ(settings.ADDRESSBOOK.str(), "");
}

}  // namespace
}  // namespace tarnwick
