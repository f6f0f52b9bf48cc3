// End-to-end tests: the real program in a real 80 x 25 terminal (tmux),
// driven by keys and read back from the screen.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "work_dir.h"

namespace tarnwick {
namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// One tmux server of its own, with one 80 x 25 window running a command.
class Tmux {
 public:
  Tmux() : socket_("tarnwick-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {}
  ~Tmux() { Output(Base() + " kill-server 2>/dev/null"); }

  void Start(const std::filesystem::path& dir, const std::string& command) {
    // The shell reports the exit code and stays, so that the screen after
    // the program can be read.
    const std::string script = command + "; echo \"EXIT=$?\"; sleep 60";
    Output(Base() + " -f /dev/null new-session -d -x 80 -y 25 -c " + Quote(dir.string()) + " " +
           Quote(script));
    Output(Base() + " set-option -g status off");
  }
  void Keys(const std::string& keys) { Output(Base() + " send-keys -t 0 " + keys); }
  std::string Screen(bool colours = false) {
    return Output(Base() + " capture-pane -p -t 0" + (colours ? " -e" : ""));
  }
  // Waits until the screen shows the text; gives the screen.
  std::string WaitFor(const std::string& text, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string screen;
    while (std::chrono::steady_clock::now() < deadline) {
      screen = Screen();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the screen never showed \"" << text << "\":\n" << screen;
    return screen;
  }
  std::string Line(int row) {
    const std::string screen = Screen();
    std::size_t start = 0;
    for (int i = 0; i < row; ++i) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  }

 private:
  std::string Base() const { return "tmux -L " + socket_; }
  std::string socket_;
  static inline int count_ = 0;
};

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

bool HaveTmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

std::string Binary() { return Quote(TARNWICK_BINARY); }

TEST(RealTerminal, MissingConfigurationBoxThenDefaults) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  WorkDir dir;
  Tmux tmux;
  tmux.Start(dir.path(), Binary());
  std::string screen = tmux.WaitFor("Configfile not found:");
  EXPECT_EQ(tmux.Line(10), std::string(27, ' ') + "╔" + Repeat("═", 25) + "╗");
  EXPECT_EQ(tmux.Line(12), std::string(27, ' ') + "║  Configfile not found:  ║");
  EXPECT_EQ(tmux.Line(14), std::string(27, ' ') + "║     DARAZO3.INI         ║");
  // White on red: the box's row carries a red background.
  const std::string coloured = tmux.Screen(true);
  const std::size_t boxLine = coloured.find("Configfile not found:");
  const std::size_t lineStart = coloured.rfind('\n', boxLine) + 1;
  EXPECT_NE(coloured.substr(lineStart, boxLine - lineStart).find("41m"), std::string::npos)
      << coloured.substr(lineStart, boxLine - lineStart);
  tmux.Keys("x");
  screen = tmux.WaitFor("F1-About");  // the defaults: an empty new-mail list
  EXPECT_NE(screen.find("    1 /    0 "), std::string::npos) << screen;
  tmux.Keys("Escape");
  tmux.WaitFor("Do you want to quit?");
  tmux.Keys("y");
  screen = tmux.WaitFor("EXIT=0");
  EXPECT_NE(screen.find("Thanks for using Tarnwick Mail v3.2 beta"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("F1-About"), std::string::npos) << "the terminal is clean after exit";
}

}  // namespace
}  // namespace tarnwick
