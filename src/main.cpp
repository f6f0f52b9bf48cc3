// Tarnwick Mail: a full-screen offline mail reader and composer.

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/runtime_error.h"
#include "platform/terminal.h"
#include "shell/program.h"

namespace {

constexpr const char* kUsage =
    "Usage: tarnwick [--help] [--version]\n"
    "\n"
    "Tarnwick Mail is a full-screen mail reader and composer for the terminal.\n"
    "Start it without arguments in the directory that holds darazo3.ini; it\n"
    "shows the new mail the gateway has left in the NEWMAIL directory.\n"
    "Press F1 in the program for the keys.\n";

// Platform is built from the three objects above it, so they are declared first and destroyed
// after it. The result is the exit status: 1 without a terminal, otherwise the code from
// RunProgram or from the RuntimeError.
int Run() {
  auto clock = std::make_unique<tarnwick::SystemClock>();
  auto processes = tarnwick::MakeSystemProcessRunner();
  auto terminal = tarnwick::MakeCursesTerminal();
  if (!terminal) {
    std::fputs("tarnwick: cannot take over the terminal\n", stderr);
    return 1;
  }
  tarnwick::Platform platform(*terminal, *clock, *processes);
  if (const char* home = std::getenv("HOME")) platform.files.home = home;
  // RFC 1524: MAILCAPS names the mailcap files, parted by ":".
  if (const char* mailcaps = std::getenv("MAILCAPS"); mailcaps != nullptr && *mailcaps != 0) {
    // The variable replaces the list already there rather than adding to it; unset or empty, it
    // leaves that list alone.
    platform.files.mailcapFiles.clear();
    std::string_view list = mailcaps;
    while (!list.empty()) {
      // With no colon left, find gives npos and min turns it into the rest's length. "/a::/b"
      // gives "/a", then an empty piece that is skipped, then "/b", whose removal empties the list
      // and ends the loop.
      const std::size_t colon = std::min(list.find(':'), list.size());
      if (colon > 0) platform.files.mailcapFiles.emplace_back(list.substr(0, colon));
      list.remove_prefix(std::min(colon + 1, list.size()));
    }
  }
  tarnwick::Program program(platform);
  try {
    const int code = tarnwick::RunProgram(program);
    terminal.reset();  // the terminal is normal again before the farewell
    std::fputs(program.farewell.c_str(), stdout);
    return code;
  } catch (const tarnwick::RuntimeError& error) {
    // The terminal is given back first, so that the message lands on the normal screen and stays
    // readable.
    terminal.reset();
    std::fprintf(stderr, "%s\n", error.what());
    return error.code;
  } catch (const tarnwick::HangUp& hangUp) {
    // What the session keeps is kept; the program now ends of the signal,
    // as its parent expects.
    terminal.reset();
    // Without the default action back in place, a handler still installed would take the raised
    // signal and the process would not die of it.
    std::signal(hangUp.signal, SIG_DFL);
    std::raise(hangUp.signal);
    // Reached only if the raised signal did not end the process; signal 1 then gives 129, the
    // shell's convention.
    return 128 + hangUp.signal;
  }
}

}  // namespace

// Only the first argument is looked at, and any argument keeps the mail reader from starting, so
// help and version work without a usable terminal.
int main(int argc, char** argv) {
  if (argc > 1) {
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
      std::printf("Tarnwick Mail %s beta\n", TARNWICK_VERSION);
      return 0;
    }
    std::fprintf(stderr, "tarnwick: unknown argument '%s'\n%s", argv[1], kUsage);
    return 2;
  }
  return Run();
}
