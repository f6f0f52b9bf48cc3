#pragma once
// What every fuzz target shares: a working directory of its own for the
// life of the process (the current directory, and drive T: for the
// program's paths), a terminal that returns queued keys and then Esc, no child
// programs, and a reader that splits one input into the pieces a target
// needs. Since the targets change into their directory, corpus
// directories are given to them by absolute path (fuzz/run.sh does).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "platform/terminal.h"

namespace tarnwick::fuzz {

// Delivers the queued keys, then Esc for ever.
class EscTerminal final : public Terminal {
 public:
  std::deque<KeyState> keys;
  KeyState ReadKey(Console&) override {
    if (keys.empty()) return {ch::kEsc, scan::kEsc};
    const KeyState key = keys.front();
    keys.pop_front();
    return key;
  }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override {}
  void Resume(Console&) override {}
};

class NoPrograms final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>&) override { return 0; }
};

// The process's working directory, made on first use and removed at exit.
struct Sandbox {
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // Writes a file below the directory (its directories made as needed).
  void Write(const std::string& relative, std::string_view bytes) const;
  // Removes everything below the directory, so that each input starts alike.
  void Clear() const;

  std::filesystem::path root;
  EscTerminal terminal;
  FixedClock clock{CivilTime{}};
  NoPrograms runner;
  Platform platform{terminal, clock, runner};
  Settings settings;  // the defaults, with T: mapped to the directory
};

Sandbox& TheSandbox();

// Takes a fuzz input apart from the front.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}
  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
  }
  std::uint32_t Word() {
    std::uint32_t word = 0;
    for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return word;
  }
  // The bytes up to the next occurrence of separator (consumed), or all that
  // is left.
  std::string_view Until(std::string_view separator) {
    const std::size_t at = rest_.find(separator);
    const std::string_view piece = rest_.substr(0, at);
    rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + separator.size());
    return piece;
  }
  std::string_view Rest() {
    const std::string_view piece = rest_;
    rest_ = {};
    return piece;
  }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

// Splits text into its lines at LF (a CR before it stays).
std::vector<std::string_view> Lines(std::string_view text);

// Stops the process with a message when a property the code promises does not hold.
void Require(bool holds, const char* what);

}  // namespace tarnwick::fuzz
