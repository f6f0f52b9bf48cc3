#include "gateway/safe_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>

#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

int SyncDirectory(const std::string& directory) {
  const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return errno;
  const int result = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot flush a directory; the rename is then as safe
  // as they make it.
  return result == EINVAL ? 0 : result;
}

// A hidden name the reader's lists never show and no outgoing file has.
std::string TemporaryName() {
  static std::atomic<unsigned> counter{0};
  return ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter);
}

// Writes the bytes into a new temporary file of the directory, flushed;
// gives its path, or the errno in error.
std::string WriteTemporary(const std::string& directory, std::string_view bytes, int& error) {
  std::string path = JoinPath(directory, TemporaryName());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    return {};
  }
  error = WriteAll(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) ::unlink(path.c_str());
  return path;
}

std::set<std::string> UpperNamesIn(const std::string& directory, int& error) {
  std::set<std::string> names;
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) {
    error = errno;
    return names;
  }
  while (const dirent* entry = ::readdir(dir)) names.insert(UpperCopy(entry->d_name));
  ::closedir(dir);
  return names;
}

// Names are eight base-36 digits of a number that grows with the time:
// the seconds since 2000 times 1296, plus a sequence within the second.
// A burst of more than 1296 messages in a second goes on into the numbers
// of the seconds after it, so that names never run out and a name is not
// used again for years: the reader's flags of an old file never pass to a
// new one. Eight digits last until 2068.
constexpr std::uint64_t kNamesPerSecond = 36 * 36;
constexpr std::uint64_t kNameNumbers = kNamesPerSecond * 36 * 36 * 36 * 36 * 36 * 36;
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string NameOfNumber(std::uint64_t number) {
  std::string name(8, '0');
  for (int i = 7; i >= 0; --i) {
    name[static_cast<std::size_t>(i)] = kDigits[number % 36];
    number /= 36;
  }
  return name;
}

// The number of a name of eight upper-case base-36 digits and the suffix.
std::optional<std::uint64_t> NumberOfName(std::string_view name, std::string_view suffix) {
  if (name.size() != 8 + suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  std::uint64_t number = 0;
  for (const char c : name.substr(0, 8)) {
    const char* digit = std::strchr(kDigits, c);
    if (c == '\0' || digit == nullptr) return std::nullopt;
    number = number * 36 + static_cast<std::uint64_t>(digit - kDigits);
  }
  return number;
}

// Where the search for a free name starts: this second's numbers (a place
// in them by the process, so that two writers at once rarely meet), or
// after the newest name the directory holds when that is later.
std::uint64_t FirstNameNumber(const std::set<std::string>& taken, std::string_view suffix,
                              std::time_t now) {
  const auto seconds = static_cast<std::uint64_t>(now) - 946684800ULL;
  std::uint64_t first =
      seconds * kNamesPerSecond + static_cast<std::uint64_t>(::getpid()) % kNamesPerSecond;
  for (const std::string& name : taken) {
    const std::optional<std::uint64_t> number = NumberOfName(name, suffix);
    if (number && *number >= first && *number + 1 < kNameNumbers) first = *number + 1;
  }
  return first % kNameNumbers;
}

// Renames without replacing: false with EEXIST when the target is taken.
bool RenameNoReplace(const std::string& from, const std::string& to, int& error) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  error = errno;
  if (error != EINVAL && error != ENOSYS) return false;
  // A file system without the flag: a hard link fails on a taken name too.
  if (::link(from.c_str(), to.c_str()) != 0) {
    error = errno;
    return false;
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

std::string WriteOutcome::Reason() const {
  return std::strerror(errnoValue);
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

WriteOutcome WriteNewFile(const std::string& directory, std::string_view bytes,
                          std::string_view extension, std::time_t now) {
  WriteOutcome outcome;
  const std::string temporary = WriteTemporary(directory, bytes, outcome.errnoValue);
  if (outcome.errnoValue != 0) return outcome;
  return PlaceNewFile(directory, temporary, extension, now);
}

int OpenTemporary(const std::string& directory, std::string& path) {
  path = JoinPath(directory, TemporaryName());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) path.clear();
  return fd;
}

int WriteToFile(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes);
}

WriteOutcome PlaceNewFile(const std::string& directory, const std::string& temporary,
                          std::string_view extension, std::time_t now) {
  WriteOutcome outcome;
  std::set<std::string> taken = UpperNamesIn(directory, outcome.errnoValue);
  if (outcome.errnoValue != 0) {
    ::unlink(temporary.c_str());
    return outcome;
  }
  const std::string suffix = "." + UpperCopy(extension);
  const std::uint64_t first = FirstNameNumber(taken, suffix, now);
  for (std::uint64_t attempt = 0; attempt < 100000; ++attempt) {
    const std::string name = NameOfNumber((first + attempt) % kNameNumbers) + suffix;
    if (taken.count(name) != 0) continue;
    int error = 0;
    if (RenameNoReplace(temporary, JoinPath(directory, name), error)) {
      outcome.name = name;
      outcome.errnoValue = SyncDirectory(directory);
      return outcome;
    }
    if (error != EEXIST) {
      outcome.errnoValue = error;
      break;
    }
    taken.insert(name);
  }
  if (outcome.errnoValue == 0) outcome.errnoValue = EEXIST;
  ::unlink(temporary.c_str());
  return outcome;
}

WriteOutcome ReplaceFile(const std::string& path, std::string_view bytes) {
  WriteOutcome outcome;
  const std::string directory = DirectoryOf(path);
  const std::string temporary = WriteTemporary(directory, bytes, outcome.errnoValue);
  if (outcome.errnoValue != 0) return outcome;
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    outcome.errnoValue = errno;
    ::unlink(temporary.c_str());
    return outcome;
  }
  outcome.name = NameOf(path);
  outcome.errnoValue = SyncDirectory(directory);
  return outcome;
}

WriteOutcome AppendToFile(const std::string& path, std::string_view bytes) {
  WriteOutcome outcome;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) {
    outcome.errnoValue = errno;
    return outcome;
  }
  outcome.errnoValue = WriteAll(fd, bytes);
  if (outcome.errnoValue == 0 && ::fsync(fd) != 0) outcome.errnoValue = errno;
  if (::close(fd) != 0 && outcome.errnoValue == 0) outcome.errnoValue = errno;
  outcome.name = NameOf(path);
  return outcome;
}

namespace {

// Renames the file into the directory under the name, or the name with a
// number before its extension when that is taken.
WriteOutcome RenameUnderFreeName(const std::string& file, const std::string& directory,
                                 const std::string& name) {
  WriteOutcome outcome;
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = stem.size() == name.size() ? "" : name.substr(stem.size());
  for (int number = 0; number < 10000; ++number) {
    const std::string candidate =
        number == 0 ? name : stem + "-" + std::to_string(number) + extension;
    int error = 0;
    if (RenameNoReplace(file, JoinPath(directory, candidate), error)) {
      outcome.name = candidate;
      outcome.errnoValue = SyncDirectory(directory);
      return outcome;
    }
    if (error != EEXIST) {
      outcome.errnoValue = error;
      return outcome;
    }
  }
  outcome.errnoValue = EEXIST;
  return outcome;
}

}  // namespace

WriteOutcome MoveIntoDirectory(const std::string& file, const std::string& directory) {
  WriteOutcome outcome;
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    outcome.errnoValue = errno;
    return outcome;
  }
  outcome = RenameUnderFreeName(file, directory, NameOf(file));
  if (outcome.errnoValue == 0 && !outcome.name.empty()) {
    outcome.errnoValue = SyncDirectory(DirectoryOf(file));
  }
  return outcome;
}

WriteOutcome WriteIntoDirectory(const std::string& directory, const std::string& name,
                                std::string_view bytes) {
  WriteOutcome outcome;
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    outcome.errnoValue = errno;
    return outcome;
  }
  const std::string temporary = WriteTemporary(directory, bytes, outcome.errnoValue);
  if (outcome.errnoValue != 0) return outcome;
  outcome = RenameUnderFreeName(temporary, directory, name);
  if (outcome.name.empty()) ::unlink(temporary.c_str());
  return outcome;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      errno = error;
      return false;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace tarnwick::gateway
