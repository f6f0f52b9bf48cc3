#pragma once
// The real program in a real terminal, 80 x 25 unless a test asks for
// another size: a tmux server of its own per test, driven by send-keys and read back with
// capture-pane. Shared by the end-to-end tests of every subsystem.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "work_dir.h"

namespace tarnwick {

inline std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// One tmux server of its own, with one window running a command.
class Tmux {
 public:
  Tmux() : socket_("tarnwick-test-" + std::to_string(getpid()) + "-" + std::to_string(++count_)) {}
  ~Tmux() { Output(Base() + " kill-server 2>/dev/null"); }

  // size: the window's, as resize-window takes it ("-x 120 -y 40").
  void Start(const std::filesystem::path& dir, const std::string& command,
             const std::string& size = "-x 80 -y 25") {
    // The shell reports the exit code and stays, so that the screen after
    // the program can be read.
    const std::string script = command + "; echo \"EXIT=$?\"; sleep 60";
    Output(Base() + " -f /dev/null new-session -d " + size + " -c " + Quote(dir.string()) + " " +
           Quote(script));
    Output(Base() + " set-option -g status off");
  }
  void Keys(const std::string& keys) { Output(Base() + " send-keys -t 0 " + keys); }
  // Resizes the window, as the user's terminal window would be: "-x 100 -y 30".
  void Resize(const std::string& size) { Output(Base() + " resize-window -t 0 " + size); }
  std::string Screen(bool colours = false) {
    return Output(Base() + " capture-pane -p -t 0" + (colours ? " -e" : ""));
  }
  // Waits until the screen shows the text; returns the screen.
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
  // Esc, then y to the quit question; waits until the program has ended.
  void Quit() {
    Keys("Escape");
    WaitFor("Do you want to quit?");
    Keys("y");
    WaitFor("EXIT=0");
  }
  // F10, the picker's row (counted from the new-mail row) and Enter; waits
  // until the list header shows the count ("    1 /    3 │").
  void PickList(int row, const std::string& count) {
    Keys("F10");
    WaitFor("--CNM-Mail--");
    std::string downs;
    for (int i = 0; i < row; ++i) downs += "Down ";
    Keys(downs + "Enter");
    WaitFor(count);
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

inline std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

inline bool HaveTmux() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

inline std::string Binary() {
  return Quote(TARNWICK_BINARY);
}

// The demo mail directory as the quick start lays it out.
inline void LayOutDemo(const WorkDir& dir) {
  const std::string command = "sh " +
                              Quote(std::string(TARNWICK_SOURCE_DIR) + "/demo/make-demo.sh") + " " +
                              Quote(dir.path().string());
  ASSERT_EQ(std::system(command.c_str()), 0);
}

// The program started on the demo mail directory, its list on the screen.
inline void StartOnDemo(const WorkDir& dir, Tmux& tmux) {
  LayOutDemo(dir);
  tmux.Start(dir.path(), Binary());
  tmux.WaitFor("F1-About");
}

// The screen line of the coloured capture that holds the text.
inline std::string ColouredLine(const std::string& screen, const std::string& text) {
  const std::size_t at = screen.find(text);
  if (at == std::string::npos) return {};
  const std::size_t start = screen.rfind('\n', at) + 1;
  return screen.substr(start, screen.find('\n', at) - start);
}

}  // namespace tarnwick
