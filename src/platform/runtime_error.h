#pragma once
// Run-time errors: an input/output error on a file that a command needs ends
// the program with a DOS error number. It is raised here, in one place, and
// handled in one place: main restores the terminal, prints the message and
// exits with the number. Tests catch it instead. A failure the program goes
// on after is a Status (status.h), not a run-time error.

#include <exception>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarnwick {

namespace dos_error {
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kAccessDenied = 5;
constexpr int kFileExists = 80;  // a file to be made anew is there already
constexpr int kDiskRead = 100;
constexpr int kDiskWrite = 101;
constexpr int kFileNotOpen = 103;
}  // namespace dos_error

struct RuntimeError : std::exception {
  explicit RuntimeError(int code = 0, std::string file = {});
  // "Runtime error N" followed by the file's name, as printed on standard
  // error.
  const char* what() const noexcept override { return message_.c_str(); }

  int code = 0;
  std::string file;  // the file as the program named it

 private:
  std::string message_;
};

[[noreturn]] void RaiseRuntimeError(int code, std::string_view file);
// The run-time error of a failed status: its DOS error number and its file.
[[noreturn]] void RaiseRuntimeError(const Status& failure);

// The DOS error number for an errno value of a failed open.
int DosErrorFromErrno(int errnoValue);
// The same for the errno of a failed status.
int DosErrorOf(const Status& failure);

}  // namespace tarnwick
