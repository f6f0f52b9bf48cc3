#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/ascii.h"
#include "platform/runtime_error.h"

namespace tarnwick {
namespace {

constexpr std::size_t kTextBufferSize = 64 * 1024;
constexpr char kEndOfFile = 0x1A;

// --- Host paths ----------------------------------------------------------------

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

using ascii::EqualsCaseBlind;
using ascii::UpperAscii;

std::string JoinHost(std::string_view base, const std::vector<std::string>& parts) {
  std::string path(base);
  for (const std::string& part : parts) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += part;
  }
  return path.empty() ? std::string(".") : path;
}

bool IsHostDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The name under which a directory holds the component: the exact name when
// it exists, else the first name that differs only in letter case (in byte
// order, so the choice is the same every time). An exact name that cannot be
// examined is taken as it stands, so that opening it reports the real reason.
std::optional<std::string> FindComponent(const std::string& directory, std::string_view name) {
  const std::string exact = JoinHost(directory, {std::string(name)});
  struct stat info {};
  if (::stat(exact.c_str(), &info) == 0) return std::string(name);
  if (errno != ENOENT && errno != ENOTDIR) return std::string(name);

  DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view candidate(entry->d_name);
    if (EqualsCaseBlind(candidate, name) && (!found || candidate < *found)) {
      found = std::string(candidate);
    }
  }
  ::closedir(dir);
  return found;
}

struct PathStart {
  std::string base;     // host directory the components are found in; empty: current
  bool rooted = false;  // ".." does not climb above base
  std::string_view rest;
  int error = 0;
};

PathStart SplitPathStart(const FileSystem& files, std::string_view dosPath) {
  PathStart start;
  start.rest = dosPath;
  const char first = dosPath.empty() ? '\0' : UpperAscii(dosPath[0]);
  if (dosPath.size() >= 2 && first >= 'A' && first <= 'Z' && dosPath[1] == ':') {
    start.base = files.drives[first - 'A'];
    start.rooted = true;
    start.rest = dosPath.substr(2);
    if (start.base.empty()) start.error = dos_error::kPathNotFound;
  } else if (dosPath.size() >= 2 && dosPath[0] == '~' && IsSeparator(dosPath[1])) {
    start.base = files.home;
    start.rooted = true;
    start.rest = dosPath.substr(2);
    if (start.base.empty()) start.error = dos_error::kPathNotFound;
  } else if (!dosPath.empty() && IsSeparator(dosPath[0])) {
    start.base.assign(1, '/');
    start.rooted = true;
  }
  return start;
}

std::vector<std::string_view> SplitComponents(std::string_view rest) {
  std::vector<std::string_view> components;
  std::size_t begin = 0;
  while (begin <= rest.size()) {
    std::size_t end = begin;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    if (end > begin) components.push_back(rest.substr(begin, end - begin));
    begin = end + 1;
  }
  return components;
}

// The status of a path that cannot be found: ENOENT where DOS reports
// file not found, ENOTDIR where it reports path not found.
Status NotFound(std::string_view dosPath, int dosError) {
  return ErrnoStatus(dosError == dos_error::kPathNotFound ? ENOTDIR : ENOENT, std::string(dosPath));
}

HostPath Resolve(const FileSystem& files, std::string_view dosPath, bool forCreate) {
  if (dosPath.empty()) return NotFound(dosPath, dos_error::kFileNotFound);
  // The system ends a name at a NUL byte, so a path holding one would name
  // another file (".\0X" the current directory); no file has such a name.
  if (dosPath.find('\0') != std::string_view::npos) {
    return NotFound(dosPath, dos_error::kFileNotFound);
  }
  const PathStart start = SplitPathStart(files, dosPath);
  if (start.error != 0) return NotFound(dosPath, start.error);
  if (!start.base.empty() && !IsHostDirectory(start.base)) {
    return NotFound(dosPath, dos_error::kPathNotFound);
  }

  const std::vector<std::string_view> components = SplitComponents(start.rest);
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    const bool isLast = i + 1 == components.size();
    if (component == ".") continue;
    if (component == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!start.rooted) {
        parts.emplace_back("..");
      }
      continue;
    }
    const std::string directory = JoinHost(start.base, parts);
    std::optional<std::string> found = FindComponent(directory, component);
    if (!isLast) {
      if (!found || !IsHostDirectory(JoinHost(directory, {*found}))) {
        return NotFound(dosPath, dos_error::kPathNotFound);
      }
    } else if (!found) {
      if (!forCreate) return NotFound(dosPath, dos_error::kFileNotFound);
      found = std::string(component);
    }
    parts.push_back(std::move(*found));
  }
  return JoinHost(start.base, parts);
}

// --- Opening -------------------------------------------------------------------

int OpenFlags(OpenMode mode) {
  switch (mode) {
    case OpenMode::kRead:
      return O_RDONLY;
    case OpenMode::kReadWrite:
      return O_RDWR;
    case OpenMode::kCreate:
    case OpenMode::kCreatePrivate:
      return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::kCreateNew:
    case OpenMode::kCreateNewPrivate:
      return O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
    case OpenMode::kAppend:
      return O_WRONLY | O_APPEND;
    case OpenMode::kAppendNoLink:
      return O_WRONLY | O_APPEND | O_NOFOLLOW;
  }
  return O_RDONLY;
}

bool IsPrivate(OpenMode mode) {
  return mode == OpenMode::kCreatePrivate || mode == OpenMode::kCreateNewPrivate;
}

// A file the program makes holds mail or what is known of it (indexes,
// the viewer's copy, saved messages): the user's alone, whatever the umask.
int OpenHost(const std::string& path, int flags, mode_t permissions = 0600) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, permissions);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// --- Directory search ------------------------------------------------------------

struct MaskParts {
  std::string_view name;
  std::string_view extension;
};

MaskParts SplitAtLastDot(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}

// One part (name or extension) against its mask: "*" takes the rest of the
// part and ends the mask part; "?" takes one character, or none at the end.
bool MatchesMaskPart(std::string_view part, std::string_view mask) {
  std::size_t pos = 0;
  for (const char m : mask) {
    if (m == '*') return true;
    if (m == '?') {
      if (pos < part.size()) ++pos;
      continue;
    }
    if (pos >= part.size() || UpperAscii(part[pos]) != UpperAscii(m)) return false;
    ++pos;
  }
  return pos == part.size();
}

// The directory part of a mask (up to and including its last separator, or
// a bare drive) and the mask of the names.
std::pair<std::string_view, std::string_view> SplitMask(std::string_view dosMask) {
  std::size_t cut = 0;
  for (std::size_t i = 0; i < dosMask.size(); ++i) {
    if (IsSeparator(dosMask[i])) cut = i + 1;
  }
  if (cut == 0 && dosMask.size() >= 2 && dosMask[1] == ':') cut = 2;
  return {dosMask.substr(0, cut), dosMask.substr(cut)};
}

}  // namespace

// --- Paths -----------------------------------------------------------------------

HostPath ResolveExisting(const FileSystem& files, std::string_view dosPath) {
  return Resolve(files, dosPath, false);
}

HostPath ResolveForCreate(const FileSystem& files, std::string_view dosPath) {
  return Resolve(files, dosPath, true);
}

// --- File --------------------------------------------------------------------------

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t File::Size() const {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) RaiseRuntimeError(dos_error::kDiskRead, name_);
  return info.st_size;
}

std::int64_t File::Position() const {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  const off_t position = ::lseek(fd_, 0, SEEK_CUR);
  if (position < 0) RaiseRuntimeError(dos_error::kDiskRead, name_);
  return position;
}

void File::Seek(std::int64_t offset) {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  if (offset < 0 || ::lseek(fd_, offset, SEEK_SET) < 0) {
    RaiseRuntimeError(dos_error::kDiskRead, name_);
  }
}

std::size_t File::ReadSome(void* buffer, std::size_t count) {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  auto* bytes = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t got = ::read(fd_, bytes + done, count - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) RaiseRuntimeError(dos_error::kDiskRead, name_);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t File::ReadAvailable(void* buffer, std::size_t count) {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) RaiseRuntimeError(dos_error::kDiskRead, name_);
  }
}

void File::ReadExact(void* buffer, std::size_t count) {
  if (ReadSome(buffer, count) != count) RaiseRuntimeError(dos_error::kDiskRead, name_);
}

void File::Write(const void* buffer, std::size_t count) {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    const ssize_t put = ::write(fd_, bytes + done, count - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) RaiseRuntimeError(dos_error::kDiskWrite, name_);
    done += static_cast<std::size_t>(put);
  }
}

void File::Truncate() {
  const std::int64_t position = Position();
  if (::ftruncate(fd_, position) != 0) RaiseRuntimeError(dos_error::kDiskWrite, name_);
}

void File::Sync() {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  if (::fsync(fd_) != 0) RaiseRuntimeError(dos_error::kDiskWrite, name_);
}

void File::Close() {
  if (fd_ < 0) RaiseRuntimeError(dos_error::kFileNotOpen, name_);
  const int fd = std::exchange(fd_, -1);
  // close() reports data that could not be written back (network drives).
  if (::close(fd) != 0 && errno != EINTR) RaiseRuntimeError(dos_error::kDiskWrite, name_);
}

// --- Opening, existence, erasing, renaming -------------------------------------------

Result<File> TryOpenFile(const FileSystem& files, std::string_view dosPath, OpenMode mode) {
  const auto fail = [dosPath](int errnoValue) {
    return ErrnoStatus(errnoValue, std::string(dosPath));
  };
  const bool creating = (OpenFlags(mode) & O_CREAT) != 0;
  const HostPath host =
      creating ? ResolveForCreate(files, dosPath) : ResolveExisting(files, dosPath);
  if (!host) return host.status();
  const int fd = OpenHost(*host, OpenFlags(mode));
  if (fd < 0) return fail(errno);
  File file(fd, std::string(dosPath));
  // A file that was there keeps its mode through O_TRUNC.
  if (IsPrivate(mode) && ::fchmod(fd, 0600) != 0) return fail(errno);
  // A directory opens for reading on Linux; DOS refuses it as access denied.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return fail(EISDIR);
  return file;
}

File OpenFile(const FileSystem& files, std::string_view dosPath, OpenMode mode) {
  Result<File> file = TryOpenFile(files, dosPath, mode);
  if (!file) RaiseRuntimeError(file.status());
  return std::move(*file);
}

bool FileExists(const FileSystem& files, std::string_view dosPath) {
  return TryOpenFile(files, dosPath, OpenMode::kRead).ok();
}

bool DirectoryExists(const FileSystem& files, std::string_view dosPath) {
  const HostPath host = ResolveExisting(files, dosPath);
  struct stat info {};
  return host && ::stat(host->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EraseFile(const FileSystem& files, std::string_view dosPath) {
  const HostPath host = ResolveExisting(files, dosPath);
  if (!host) return false;
  if (::unlink(host->c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  RaiseRuntimeError(DosErrorFromErrno(errno), dosPath);
}

void RenameFile(const FileSystem& files, std::string_view fromDosPath, std::string_view toDosPath) {
  const HostPath from = ResolveExisting(files, fromDosPath);
  if (!from) RaiseRuntimeError(from.status());
  const HostPath to = ResolveForCreate(files, toDosPath);
  if (!to) RaiseRuntimeError(to.status());
  // A rename never replaces a file, as on DOS: the target must be new.
  struct stat info {};
  if (::lstat(to->c_str(), &info) == 0) RaiseRuntimeError(dos_error::kAccessDenied, toDosPath);
  if (::rename(from->c_str(), to->c_str()) != 0) {
    RaiseRuntimeError(DosErrorFromErrno(errno), fromDosPath);
  }
}

// --- Directory search -----------------------------------------------------------------

bool MatchesMask(std::string_view name, std::string_view mask) {
  if (mask.empty()) return false;
  const MaskParts nameParts = SplitAtLastDot(name);
  const MaskParts maskParts = SplitAtLastDot(mask);
  return MatchesMaskPart(nameParts.name, maskParts.name) &&
         MatchesMaskPart(nameParts.extension, maskParts.extension);
}

// Only normal files are found: no directories (nor links to them) and no
// hidden files, which on Linux are those whose names begin with ".". The
// list is in byte order of the stored names, so that it is the same on
// every run whatever order the file system keeps.
std::vector<DirEntry> FindFiles(const FileSystem& files, std::string_view dosMask) {
  const auto [directoryPart, nameMask] = SplitMask(dosMask);
  const std::optional<Directory> directory = OpenDirectory(files, directoryPart);
  if (!directory) return {};
  return FindFilesIn(*directory, nameMask);
}

Directory::Directory(Directory&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
  }
  return *this;
}

Directory::~Directory() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<Directory> OpenDirectory(const FileSystem& files, std::string_view dosPath) {
  std::string path = ".";
  if (!dosPath.empty()) {
    HostPath host = ResolveExisting(files, dosPath);
    if (!host) return std::nullopt;
    path = std::move(*host);
  }
  const int fd = OpenHost(path, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return std::nullopt;
  return Directory(fd, std::string(dosPath));
}

namespace {

// Calls take(name, size) for every normal file of the directory whose name
// matches the mask, in the order the directory lists them. Without sizes a
// file the directory reports as regular is taken as it stands and only a
// link or an entry of unknown type is looked up (to follow it): a lookup
// per file costs far more than reading the directory.
template <class Take>
void ListNormalFiles(const Directory& directory, std::string_view nameMask, bool withSizes,
                     Take take) {
  // fdopendir takes the descriptor over, so it gets a copy of its own.
  const int listFd = ::dup(directory.fd());
  if (listFd < 0) return;
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    ::close(listFd);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name.empty() || name[0] == '.' || !MatchesMask(name, nameMask)) continue;
    // A "\" in a name would separate directories once the name is joined
    // into a path again, so such a file could not be opened from the list.
    if (name.find('\\') != std::string_view::npos) continue;
    if (!withSizes && entry->d_type == DT_REG) {
      take(name, std::int64_t{0});
      continue;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN && entry->d_type != DT_REG) {
      continue;
    }
    struct stat info {};
    if (::fstatat(directory.fd(), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    take(name, static_cast<std::int64_t>(info.st_size));
  }
  ::closedir(dir);
}

}  // namespace

std::vector<DirEntry> FindFilesIn(const Directory& directory, std::string_view nameMask) {
  std::vector<DirEntry> found;
  ListNormalFiles(directory, nameMask, true, [&found](std::string_view name, std::int64_t size) {
    found.push_back({std::string(name), size});
  });
  std::sort(found.begin(), found.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return found;
}

std::vector<std::string> FindFileNamesIn(const Directory& directory, std::string_view nameMask) {
  std::vector<std::string> names;
  ListNormalFiles(directory, nameMask, false,
                  [&names](std::string_view name, std::int64_t) { names.emplace_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> FindFileNames(const FileSystem& files, std::string_view dosMask) {
  const auto [directoryPart, nameMask] = SplitMask(dosMask);
  const std::optional<Directory> directory = OpenDirectory(files, directoryPart);
  if (!directory) return {};
  return FindFileNamesIn(*directory, nameMask);
}

namespace {

// The descriptor of a file of the directory opened for reading, or -1 with errno set.
int OpenInDirectory(const Directory& directory, std::string_view name) {
  const std::string hostName(name);
  int fd;
  do {
    fd = ::openat(directory.fd(), hostName.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

File OpenFileIn(const Directory& directory, std::string_view name) {
  const std::string dosPath = directory.name() + std::string(name);
  const int fd = OpenInDirectory(directory, name);
  if (fd < 0) RaiseRuntimeError(DosErrorFromErrno(errno), dosPath);
  return File(fd, dosPath);
}

Result<File> TryOpenFileIn(const Directory& directory, std::string_view name) {
  std::string dosPath = directory.name() + std::string(name);
  const int fd = OpenInDirectory(directory, name);
  if (fd < 0) return ErrnoStatus(errno, std::move(dosPath));
  return File(fd, std::move(dosPath));
}

std::optional<FileStamp> StampOf(const FileSystem& files, std::string_view dosPath) {
  std::string path = ".";
  if (!dosPath.empty()) {
    HostPath host = ResolveExisting(files, dosPath);
    if (!host) return std::nullopt;
    path = std::move(*host);
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  constexpr std::int64_t kBillion = 1'000'000'000;
  FileStamp stamp;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedNanoseconds = info.st_mtim.tv_sec * kBillion + info.st_mtim.tv_nsec;
  stamp.changedNanoseconds = info.st_ctim.tv_sec * kBillion + info.st_ctim.tv_nsec;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  constexpr std::int64_t kSettledAfter = 2 * kBillion;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  stamp.changedLately =
      now.tv_sec * kBillion + now.tv_nsec - stamp.modifiedNanoseconds < kSettledAfter;
  return stamp;
}

// --- DOS text ------------------------------------------------------------------------

TextReader::TextReader(File file, std::size_t bufferSize)
    : file_(std::move(file)),
      buffer_(std::make_unique_for_overwrite<char[]>(std::max<std::size_t>(bufferSize, 1))),
      bufferSize_(std::max<std::size_t>(bufferSize, 1)) {}

bool TextReader::Fill() {
  pos_ = 0;
  count_ = file_.ReadAvailable(buffer_.get(), bufferSize_);
  return count_ > 0;
}

bool TextReader::AtEnd() {
  if (ended_) return true;
  if (pos_ >= count_ && !Fill()) ended_ = true;
  if (!ended_ && buffer_[pos_] == kEndOfFile) ended_ = true;
  return ended_;
}

std::string TextReader::ReadLine(std::size_t maxKept) {
  std::string line;
  ReadLine(line, maxKept);
  return line;
}

void TextReader::ReadLine(std::string& line, std::size_t maxKept) {
  line.clear();
  lastLineBytes_ = 0;
  lastLineCut_ = false;
  while (!AtEnd()) {
    // The part of the line that the buffer holds, taken at once up to
    // what ends it: CR, LF, a 0x1A (the end of the file, which AtEnd sees)
    // or the end of the buffer.
    const char* start = buffer_.get() + pos_;
    const std::size_t available = count_ - pos_;
    std::size_t run = 0;
    while (run < available && start[run] != '\n' && start[run] != '\r' &&
           start[run] != kEndOfFile) {
      ++run;
    }
    const std::size_t kept = std::min(run, maxKept - line.size());
    line.append(start, kept);
    lastLineCut_ = lastLineCut_ || kept < run;
    pos_ += run;
    lastLineBytes_ += run;
    if (run == available || start[run] == kEndOfFile) continue;
    ++pos_;
    ++lastLineBytes_;
    if (start[run] == '\r' && !AtEnd() && buffer_[pos_] == '\n') {
      ++pos_;
      ++lastLineBytes_;
    }
    break;
  }
}

TextWriter::TextWriter(File file) : file_(std::move(file)) {}

TextWriter::TextWriter(ByteSink& sink) : sink_(&sink) {}

TextWriter::~TextWriter() {
  if (!file_.IsOpen() && sink_ == nullptr) return;
  // A destructor must not throw; a caller that needs to know that the text
  // reached the disk calls Close. A sink that stopped the writer throws on
  // every write: the writer is going anyway.
  try {
    Flush();
  } catch (...) {
  }
}

void TextWriter::Write(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kTextBufferSize) Flush();
}

void TextWriter::WriteLine(std::string_view line, std::string_view lineEnd) {
  if (line.size() >= kTextBufferSize) {
    // A long line goes to the file as it is, not through the buffer.
    Flush();
    Put(line);
    pending_.assign(lineEnd);
    return;
  }
  pending_.append(line);
  pending_.append(lineEnd);
  if (pending_.size() >= kTextBufferSize) Flush();
}

void TextWriter::Close() {
  Flush();
  if (sink_ != nullptr) {
    sink_ = nullptr;
    return;
  }
  file_.Close();
}

void TextWriter::Flush() {
  if (pending_.empty()) return;
  // The buffer keeps its memory for the next lines; what failed to be
  // written is dropped all the same, so that it is never written twice.
  struct Emptied {
    std::string& bytes;
    ~Emptied() { bytes.clear(); }
  } emptied{pending_};
  Put(pending_);
}

void TextWriter::Put(std::string_view bytes) {
  if (sink_ != nullptr) {
    sink_->Write(bytes);
  } else {
    file_.Write(bytes);
  }
}

}  // namespace tarnwick
