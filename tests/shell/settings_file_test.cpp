#include "shell/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "screen/scripted_terminal.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// Each case applies the lines to fresh settings and reads one field back.
struct LineCase {
  const char* what;
  std::vector<std::string> lines;
  std::function<std::string(const Settings&)> field;
  std::string expected;
};

TEST(LoadSettingsLines, FollowTheLineRules) {
  const auto editor = [](const Settings& s) { return s.EDITOR.str(); };
  const auto viewer = [](const Settings& s) { return s.VIEWER.str(); };
  const auto signfile = [](const Settings& s) { return s.SIGNFILE.str(); };
  const auto sendmail = [](const Settings& s) { return std::to_string(s.SENDMAIL); };
  const auto copyself = [](const Settings& s) { return s.COPYSELF1.str(); };
  const auto folderDir = [](const Settings& s) { return s.FOLDER_DIR.str(); };
  const auto escDelay = [](const Settings& s) { return std::to_string(s.ESC_DELAY); };
  const LineCase cases[] = {
      {"key upper-cased, value not", {"editor=q"}, editor, "q"},
      {"blank before = is part of the key", {"EDITOR = Q"}, editor, "Q"},
      {"leading blank of the value kept", {"VIEWER= list"}, viewer, " list"},
      {"empty value stored", {"VIEWER="}, viewer, ""},
      {"single quotes end the value", {"SIGNFILE='sig.txt' trailing"}, signfile, "sig.txt"},
      {"unclosed quote runs to the end", {"SIGNFILE='sig.txt more"}, signfile, "sig.txt more"},
      {"single then double quotes removed", {"SIGNFILE='\"word\"'"}, signfile, "word"},
      {"double quotes alone", {"SIGNFILE=\"a b\" c"}, signfile, "a b"},
      {"last line of a key wins", {"EDITOR=a", "EDITOR=b"}, editor, "b"},
      {"comment line skipped", {";EDITOR=x"}, editor, "Q"},
      {"line without = skipped", {"EDITOR"}, editor, "Q"},
      {"unknown key ignored", {"EDITORS=x"}, editor, "Q"},
      {"send mode of letters is 0", {"SENDMAIL=abc"}, sendmail, "0"},
      {"send mode with a leading blank", {"SENDMAIL= 8"}, sendmail, "8"},
      {"send mode in hexadecimal", {"SENDMAIL=$3"}, sendmail, "3"},
      {"send mode with a sign", {"SENDMAIL=-1"}, sendmail, "-1"},
      {"send mode too large for 16 bits", {"SENDMAIL=40000"}, sendmail, "0"},
      {"send mode with a trailing blank fails", {"SENDMAIL=8 "}, sendmail, "0"},
      {"FOLDER_DIR moves", {"FOLDER_DIR=MAIL\\"}, folderDir, "MAIL\\"},
      {"Esc wait by default", {}, escDelay, "500"},
      {"Esc wait set", {"ESC_DELAY=300"}, escDelay, "300"},
      {"Esc wait of letters keeps the default", {"ESC_DELAY=soon"}, escDelay, "500"},
      {"COPYSELF1 stays in the default folder directory",
       {"FOLDER_DIR=MAIL\\"},
       copyself,
       "VUD\\COPYSELF.VUD"},
      {"value cut to the capacity",
       {"VIEWER=" + std::string(100, 'v')},
       viewer,
       std::string(80, 'v')},
  };
  for (const LineCase& c : cases) {
    Settings settings;
    for (const std::string& line : c.lines) ApplySettingsLine(line, settings);
    EXPECT_EQ(c.field(settings), c.expected) << c.what;
  }
}

TEST(LoadSettingsLines, DriveLettersAndTempNames) {
  Settings settings;
  ApplySettingsLine("drive_f=/srv/gateway", settings);
  ApplySettingsLine("TEMP1_PATH=TMP", settings);  // no closing "\": joined as it is
  ApplySettingsLine("TEMP2_PATH=T2\\", settings);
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
  dir.Write("TMP/keep", "");
  Settings settings;
  ApplySettingsLine("TEMP1_PATH=TMP\\", settings);
  const mode_t mask = ::umask(022);
  TempFiles first = MakeTempFiles(settings);
  TempFiles second = first;
  ReserveTempFiles(scripted.platform.files, first);
  ReserveTempFiles(scripted.platform.files, second);
  ::umask(mask);
  for (const TempFiles* temps : {&first, &second}) {
    for (const auto* name : {&temps->ListTempFile, &temps->WorkFile1, &temps->WorkFile2}) {
      const std::string host = "TMP/" + name->str().substr(4);
      ASSERT_TRUE(dir.Exists(host)) << name->str();
      EXPECT_EQ(std::filesystem::status(dir.path() / host).permissions(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
  EXPECT_EQ(first.WorkFile1.str().rfind("TMP\\$-mail-1-", 0), 0u) << first.WorkFile1.str();
  EXPECT_NE(first.WorkFile1.str(), second.WorkFile1.str());
  EXPECT_NE(first.ListTempFile.str(), second.ListTempFile.str());

  // Where nothing can be made the name is kept for its first use to report.
  ApplySettingsLine("TEMP1_PATH=NOPE\\", settings);
  TempFiles nowhere = MakeTempFiles(settings);
  ReserveTempFiles(scripted.platform.files, nowhere);
  EXPECT_EQ(nowhere.ListTempFile.str().rfind("NOPE\\$$mail$$-", 0), 0u);
}

TEST(LoadSettings, MissingFileShowsTheBoxWaitsAndUsesDefaults) {
  WorkDir dir;
  ScriptedPlatform scripted;
  scripted.terminal.Queue({CharKey('x')});
  Settings settings;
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
  EXPECT_EQ(AttributeRuns(console, 13), "0-26:07 27-53:4F 54-79:07");  // white on red
}

TEST(LoadSettings, ReadsTheFileAndHandsDrivesToThePlatform) {
  WorkDir dir;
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

Settings LoadFrom(const std::string& bytes, ScriptedPlatform& scripted, TempFiles& temps) {
  std::ofstream("darazo3.ini", std::ios::binary) << bytes;
  Settings settings;
  LoadSettings(scripted.platform, settings, temps);
  EXPECT_EQ(scripted.terminal.keysRead, 0);
  return settings;
}

TEST(LoadSettings, SkipsAByteOrderMarkAndReadsUtf8AsTheLettersItNames) {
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
  EXPECT_EQ(settings.NEWMAIL.str(), "cnm\\");
  EXPECT_EQ(settings.TEMP1_PATH.str(), "TMP\\");
  EXPECT_EQ(temps.ListTempFile.str(), "TMP\\$$mail$$.tmp");
  EXPECT_EQ(settings.SMTPMAIL.str(), "F:\\OUT\\");  // through the drive letter
  // Left as written: no such directory, a file, a closing "\\" already, empty.
  EXPECT_EQ(settings.FOLDER_DIR.str(), "NOSUCH");
  EXPECT_EQ(settings.ATTACH_DIR.str(), "CNMX.CNM");
  EXPECT_EQ(settings.MSG_DIR.str(), "CNM\\");
  EXPECT_EQ(settings.ADDRESSBOOK.str(), "");
}

}  // namespace
}  // namespace tarnwick
