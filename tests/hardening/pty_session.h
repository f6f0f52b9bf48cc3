#pragma once
// The real program on a pseudo-terminal of the test's own: every byte the
// program writes to its terminal is kept, so that a test can look at the
// bytes themselves rather than at what a terminal made of them.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

namespace tarnwick {

class PtySession {
 public:
  // Starts the program in dir on an 80 x 25 terminal.
  PtySession(const std::filesystem::path& dir, const std::string& program) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::setenv("TERM", "xterm-256color", 1);
      ::setenv("LANG", "C.UTF-8", 1);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  bool started() const { return pid_ > 0; }
  void Send(const std::string& keys) {
    if (::write(master_, keys.data(), keys.size()) < 0) return;
  }
  // Reads until the bytes written so far hold text; false on a timeout.
  bool WaitFor(const std::string& text, int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline || !ReadSome(100)) {
        if (output_.find(text) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
      }
    }
    return true;
  }
  // Reads to the end of the program's output and returns its wait status.
  int WaitForExit(int seconds = 20) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      ReadSome(50);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        while (ReadSome(50)) {
        }
        return status;
      }
    }
    return -1;
  }
  const std::string& output() const { return output_; }

 private:
  // False when nothing more came within the wait (or the terminal closed).
  bool ReadSome(int milliseconds) {
    pollfd ready{master_, POLLIN, 0};
    if (::poll(&ready, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string output_;
};

}  // namespace tarnwick
