#pragma once
// Run-time errors: an input/output error on a file that a command needs ends
// the program with a DOS error number. It is raised here, in one place, and
// handled in one place: main restores the terminal, prints the message and
// exits with the number. Tests catch it instead.

#include <string>
#include <string_view>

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

struct RuntimeError {
  int code = 0;
  std::string file;  // the file as the program named it
};

[[noreturn]] void RaiseRuntimeError(int code, std::string_view file);

// "Runtime error N" followed by the file's name, as printed on standard error.
std::string RuntimeErrorMessage(const RuntimeError& error);

// The DOS error number for an errno value of a failed open.
int DosErrorFromErrno(int errnoValue);

}  // namespace tarnwick
