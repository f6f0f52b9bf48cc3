// Reading and saving in the real program on the demo mail, in a real
// terminal: the part list, the viewer, saving a part and saving messages.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// True once the file holds at least `least` bytes and has stopped growing:
// the program writes it while the screen may already look done.
bool WaitForFile(const WorkDir& dir, const std::string& name, std::size_t least = 1) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::size_t last_size = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::size_t size = dir.Exists(name) ? dir.Read(name).size() : 0;
    if (size >= least && size == last_size) return true;
    last_size = size;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// The program on the demo, with a viewer that copies the file it is given
// aside as seen.txt.
void StartOnDemoWithViewer(const WorkDir& dir, Tmux& tmux) {
  LayOutDemo(dir);
  dir.Write("viewer.sh", "cp \"$1\" seen.txt\n");
  std::string ini = dir.Read("darazo3.ini");
  dir.Write("darazo3.ini", ini + "VIEWER=sh viewer.sh\r\n");
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("F1-About");
}

// Searches forwards from the first message.
void Find(Tmux& tmux, const std::string& text) {
  tmux.Keys("PageUp PageUp");
  tmux.WaitFor("    1 /   29");
  tmux.Keys("F7");
  tmux.WaitFor("Search for string:");
  tmux.Keys(Quote(text) + " Enter");
}

TEST(ReadingTerminal, PartListViewerAndSavingAnAttachment) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  Tmux tmux;
  StartOnDemoWithViewer(dir, tmux);

  // The message with three attachments: its parts with names and encodings.
  Find(tmux, "Minutes");
  tmux.WaitFor("   29 /   29");
  tmux.Keys("Enter");
  std::string screen = tmux.WaitFor("\"agenda.pdf\"");
  EXPECT_NE(screen.find("║  header                       text   ║"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║  \"minutes.txt\"                base64 ║"), std::string::npos) << screen;
  EXPECT_NE(screen.find("║  \"chart.png\"                  base64 ║"), std::string::npos) << screen;

  // The text part in the viewer, then the list again.
  tmux.Keys("Down Enter");
  ASSERT_TRUE(WaitForFile(dir, "seen.txt")) << tmux.Screen();
  EXPECT_NE(dir.Read("seen.txt").find("Hi, the minutes are attached, with the chart"),
            std::string::npos)
      << dir.Read("seen.txt");
  tmux.WaitFor("\"agenda.pdf\"");

  // F2 saves the highlighted attachment decoded into FILES.
  tmux.Keys("End F2");
  screen = tmux.WaitFor("Saved as:");
  EXPECT_NE(screen.find("FILES\\agenda.pdf"), std::string::npos) << screen;
  const std::string pdf = dir.Read("FILES/agenda.pdf");
  EXPECT_EQ(pdf.substr(0, 9), "%PDF-1.4\n");
  EXPECT_EQ(pdf.substr(pdf.size() - 6), "%%EOF\n");
  tmux.Keys("x");
  tmux.WaitFor("\"agenda.pdf\"");
  // The list comes back on the part just saved.
  tmux.Keys("Up F2");
  tmux.WaitFor("FILES\\chart.png");
  EXPECT_EQ(dir.Read("FILES/chart.png").substr(0, 8), "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(dir.Read("FILES/chart.png").size(), 82u);
  // Again: the file is there, and it is not overwritten unasked.
  tmux.Keys("x");
  tmux.WaitFor("\"agenda.pdf\"");
  tmux.Keys("F2");
  tmux.WaitFor("Append / Overwrite / Skip ?");
  tmux.Keys("s");
  tmux.WaitFor("\"agenda.pdf\"");
  EXPECT_EQ(dir.Read("FILES/chart.png").size(), 82u);
  tmux.Keys("Escape");
  tmux.WaitFor("F1-About");

  // A UTF-8 message of one part goes to the viewer at once, as UTF-8 text.
  std::filesystem::remove(dir.path() / "seen.txt");
  Find(tmux, "Balaton");
  tmux.Keys("Enter");
  ASSERT_TRUE(WaitForFile(dir, "seen.txt")) << tmux.Screen();
  EXPECT_NE(dir.Read("seen.txt").find("itt minden rendben. Tegnap átbicikliztünk Tihanyba"),
            std::string::npos)
      << dir.Read("seen.txt");
  // Quoted-printable ISO-8859-2, decoded, with its soft break joined.
  std::filesystem::remove(dir.path() / "seen.txt");
  tmux.WaitFor("F1-About");
  Find(tmux, "tükörfúrógép");
  tmux.Keys("Enter");
  ASSERT_TRUE(WaitForFile(dir, "seen.txt")) << tmux.Screen();
  EXPECT_NE(dir.Read("seen.txt").find("árvíztűrő tükörfúrógép, ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP."),
            std::string::npos)
      << dir.Read("seen.txt");

  tmux.WaitFor("F1-About");
  tmux.Quit();
}

TEST(ReadingTerminal, SavingMessagesAsTextAsksBeforeAnExistingFile) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  Tmux tmux;
  StartOnDemoWithViewer(dir, tmux);

  Find(tmux, "Lunch");
  tmux.WaitFor("   28 /   29");
  tmux.Keys("F2");
  std::string screen = tmux.WaitFor("Filename:");
  EXPECT_NE(screen.find("Savemail.txt"), std::string::npos) << screen;
  tmux.Keys("Enter");
  // Only its Received line is long: a header line is never wrapped, so
  // nothing is asked.
  ASSERT_TRUE(WaitForFile(dir, "Savemail.txt")) << tmux.Screen();
  const std::string saved = dir.Read("Savemail.txt");
  EXPECT_NE(saved.find("Subject: Lunch?\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nLunch at the Italian place at 12:30?\r\n"), std::string::npos) << saved;

  // Again: the file exists.
  tmux.WaitFor("F1-About");
  tmux.Keys("F2");
  tmux.WaitFor("Filename:");
  tmux.Keys("Enter");
  screen = tmux.WaitFor("Append / Overwrite / Skip ?");
  EXPECT_NE(screen.find("File exists!"), std::string::npos) << screen;
  tmux.Keys("a");
  ASSERT_TRUE(WaitForFile(dir, "Savemail.txt", 2 * saved.size())) << tmux.Screen();
  const std::string twice = dir.Read("Savemail.txt");
  EXPECT_EQ(twice, saved + saved);

  tmux.Quit();
}

}  // namespace
}  // namespace tarnwick
