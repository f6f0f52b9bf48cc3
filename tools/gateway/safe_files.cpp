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

// Writes all the bytes, flushes them and closes the descriptor: 0, or the
// errno of the first step that failed.
int WriteSyncClose(int fd, std::string_view bytes) {
  int error = WriteAll(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// Writes the bytes into a new temporary file of the directory, flushed;
// returns its path. A failure names the directory: the temporary name is
// no one's to see.
Result<std::string> WriteTemporary(const std::string& directory, std::string_view bytes) {
  std::string path = JoinPath(directory, TemporaryName());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return ErrnoStatus(errno, directory);
  if (const int error = WriteSyncClose(fd, bytes); error != 0) {
    ::unlink(path.c_str());
    return ErrnoStatus(error, directory);
  }
  return path;
}

Result<std::set<std::string>> UpperNamesIn(const std::string& directory) {
  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return ErrnoStatus(errno, directory);
  std::set<std::string> names;
  while (const dirent* entry = ::readdir(dir)) names.insert(UpperCopy(entry->d_name));
  ::closedir(dir);
  return names;
}

// The file in place under its name, its directory flushed: a failure of
// the flush leaves the name, as the file stands there all the same.
WrittenFile Placed(std::string name, const std::string& directory) {
  return {std::move(name), ErrnoStatus(SyncDirectory(directory), directory)};
}

WrittenFile NotWritten(const Status& failure) {
  return {{}, failure};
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

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

WrittenFile WriteNewFile(const std::string& directory, std::string_view bytes,
                         std::string_view extension, std::time_t now) {
  const Result<std::string> temporary = WriteTemporary(directory, bytes);
  if (!temporary) return NotWritten(temporary.status());
  return PlaceNewFile(directory, *temporary, extension, now);
}

Result<TemporaryFile> OpenTemporary(const std::string& directory) {
  TemporaryFile temporary{-1, JoinPath(directory, TemporaryName())};
  temporary.fd = ::open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (temporary.fd < 0) return ErrnoStatus(errno, directory);
  return temporary;
}

Status WriteToFile(int fd, std::string_view bytes) {
  return ErrnoStatus(WriteAll(fd, bytes));
}

WrittenFile PlaceNewFile(const std::string& directory, const std::string& temporary,
                         std::string_view extension, std::time_t now) {
  Result<std::set<std::string>> taken = UpperNamesIn(directory);
  if (!taken) {
    ::unlink(temporary.c_str());
    return NotWritten(taken.status());
  }
  const std::string suffix = "." + UpperCopy(extension);
  const std::uint64_t first = FirstNameNumber(*taken, suffix, now);
  Status failure = ErrnoStatus(EEXIST, directory);
  for (std::uint64_t attempt = 0; attempt < 100000; ++attempt) {
    const std::string name = NameOfNumber((first + attempt) % kNameNumbers) + suffix;
    if (taken->count(name) != 0) continue;
    int error = 0;
    const std::string path = JoinPath(directory, name);
    if (RenameNoReplace(temporary, path, error)) return Placed(name, directory);
    if (error != EEXIST) {
      failure = ErrnoStatus(error, path);
      break;
    }
    taken->insert(name);
  }
  ::unlink(temporary.c_str());
  return NotWritten(failure);
}

WrittenFile ReplaceFile(const std::string& path, std::string_view bytes) {
  const std::string directory = DirectoryOf(path);
  const Result<std::string> temporary = WriteTemporary(directory, bytes);
  if (!temporary) return NotWritten(temporary.status());
  if (::rename(temporary->c_str(), path.c_str()) != 0) {
    const Status failure = ErrnoStatus(errno, path);
    ::unlink(temporary->c_str());
    return NotWritten(failure);
  }
  return Placed(NameOf(path), directory);
}

// The name is set whether or not the bytes went: the file is there.
WrittenFile AppendToFile(const std::string& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return NotWritten(ErrnoStatus(errno, path));
  return {NameOf(path), ErrnoStatus(WriteSyncClose(fd, bytes), path)};
}

namespace {

// Renames the file into the directory under the name, or the name with a
// number before its extension when that is taken.
WrittenFile RenameUnderFreeName(const std::string& file, const std::string& directory,
                                const std::string& name) {
  const std::size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = stem.size() == name.size() ? "" : name.substr(stem.size());
  for (int number = 0; number < 10000; ++number) {
    const std::string candidate =
        number == 0 ? name : stem + "-" + std::to_string(number) + extension;
    int error = 0;
    const std::string path = JoinPath(directory, candidate);
    if (RenameNoReplace(file, path, error)) return Placed(candidate, directory);
    if (error != EEXIST) return NotWritten(ErrnoStatus(error, path));
  }
  return NotWritten(ErrnoStatus(EEXIST, directory));
}

// Makes the directory unless it is there.
Status MakeDirectory(const std::string& directory) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    return ErrnoStatus(errno, directory);
  }
  return {};
}

}  // namespace

WrittenFile MoveIntoDirectory(const std::string& file, const std::string& directory) {
  if (Status made = MakeDirectory(directory); !made.ok()) return NotWritten(made);
  WrittenFile moved = RenameUnderFreeName(file, directory, NameOf(file));
  // The file's old directory loses its name: flushed too.
  if (moved.status.ok() && !moved.name.empty()) {
    moved.status = ErrnoStatus(SyncDirectory(DirectoryOf(file)), DirectoryOf(file));
  }
  return moved;
}

WrittenFile WriteIntoDirectory(const std::string& directory, const std::string& name,
                               std::string_view bytes) {
  if (Status made = MakeDirectory(directory); !made.ok()) return NotWritten(made);
  const Result<std::string> temporary = WriteTemporary(directory, bytes);
  if (!temporary) return NotWritten(temporary.status());
  WrittenFile written = RenameUnderFreeName(*temporary, directory, name);
  if (written.name.empty()) ::unlink(temporary->c_str());
  return written;
}

Result<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, path);
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const Status failure = ErrnoStatus(errno, path);
      ::close(fd);
      return failure;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace tarnwick::gateway
