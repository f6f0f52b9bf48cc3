/*
 * Checks how ApplySettingsLine turns KEY=value lines into fields of Settings, through a table of
 * cases run by one loop. Each case starts from a new Settings, so a field that no line sets shows
 * its default, such as Q for EDITOR or 500 for ESC_DELAY. The lines of a case are applied in order
 * to the same object, which is how a later line can replace an earlier one.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

// Each case applies the lines to fresh settings and reads one field back.
struct LineCase {
  const char* what;
  std::vector<std::string> lines;
  // Returns the field as text, so that string and number fields fit one table.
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
  // With "EDITOR = Q" the key keeps its blank and matches no field, so the default Q stays; a
  // match would have stored " Q". A SENDMAIL value that doesn't convert gives 0, while a bad
  // ESC_DELAY leaves 500 standing. 40000 is above 32767, the largest signed 16-bit number.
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
    // The text of the case is printed on failure, since the loop shares this line among them.
    EXPECT_EQ(c.field(settings), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace tarnwick
