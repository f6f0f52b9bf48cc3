/*
 * Keeps one scratch directory for the whole process, with a line splitter and a check that aborts,
 * which libFuzzer reports as a crash. Targets call Clear before Write, since files otherwise carry
 * over between inputs.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tarnwick::fuzz {

Sandbox::Sandbox() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-fuzz-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root = pattern;
  std::filesystem::current_path(root);
  platform.files.drives['T' - 'A'] = root.string();
  settings.DRIVE['T' - 'A'] = root.string();
  SetTextMode(platform.console);
}

Sandbox::~Sandbox() {
  std::error_code ignored;
  // Steps out first, so the process isn't left in a deleted directory; error codes keep the
  // destructor from throwing.
  std::filesystem::current_path("/", ignored);
  std::filesystem::remove_all(root, ignored);
}

void Sandbox::Write(const std::string& relative, std::string_view bytes) const {
  const auto file = root / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Sandbox::Clear() const {
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    std::filesystem::remove_all(entry.path());
  }
}

Sandbox& TheSandbox() {
  static Sandbox sandbox;
  return sandbox;
}

std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // Without the npos case, end + 1 wraps to 0 and the loop never ends. "a\n\nb\n" gives "a", "",
    // "b", with no empty last line.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

}  // namespace tarnwick::fuzz
