#pragma once
// Files as the program sees them: DOS-style paths ("VUD\MAIN.VUD", "F:\X\")
// on a Linux file system; a path beginning with "/" or "~/" names a host
// path from the root or the home directory. "\" and "/" both separate; every component is
// found without regard to letter case; a new file is created with its name as
// written; a drive letter maps to the host directory of the DRIVE_X setting.
// Errors other than those a caller handles by name raise run-time errors;
// the Try and Resolve functions return a Status (platform/status.h) instead.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace tarnwick {

// Where the system lists the media types of file name extensions.
inline constexpr std::string_view kSystemMediaTypesFile = "/etc/mime.types";

struct FileSystem {
  // Host directory for each drive letter A to Z; empty when not mapped, and
  // then every path on that drive is not found.
  std::array<std::string, 26> drives;
  // The user's home directory, for paths that begin with "~/" (a mailbox
  // of the user's own named in the folder list); empty: such paths are
  // not found.
  std::string home;
  // Test seam of the safe rewrite (platform/safe_rewrite.h): asked before
  // each write, flush, rename and truncate a rewrite makes, with the step's
  // kind; an errno value makes that step fail as the system would.
  std::function<int(int step)> rewriteFault;
  // The system's table of media types by file name extension (Debian's
  // media-types package); a test names a small table of its own.
  std::string mediaTypesFile = std::string(kSystemMediaTypesFile);
  // The mailcap files that name programs for media types, in the order
  // they are asked (RFC 1524: MAILCAPS, else these); a test names its own.
  std::vector<std::string> mailcapFiles = {"~/.mailcap", "/etc/mailcap"};
};

// A DOS path turned into a host path, or why it cannot be: ENOENT for a
// file not found, ENOTDIR for a path not found (DOS errors 2 and 3), the
// status naming the DOS path.
using HostPath = Result<std::string>;

// An existing file or directory.
HostPath ResolveExisting(const FileSystem& files, std::string_view dosPath);
// A file to create: its directory must exist; an existing file of the same
// name in another letter case is reused, otherwise the name is kept as written.
HostPath ResolveForCreate(const FileSystem& files, std::string_view dosPath);

enum class OpenMode {
  kRead,       // existing file, read only
  kReadWrite,  // existing file, read and write
  kCreate,     // create or truncate, read and write
  // Made anew, read and write: a file already there, or a link at the name,
  // fails with kFileExists and is never written through.
  kCreateNew,
  kAppend,        // existing file, written at its end
  kAppendNoLink,  // as kAppend, but a link at the name fails (access denied)
  // As kCreate and kCreateNew, and a file already there is made 0600 too:
  // the texts the user writes.
  kCreatePrivate,
  kCreateNewPrivate,
};

// A file of bytes with seek, closed when destroyed.
class File {
 public:
  File() = default;
  File(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  bool IsOpen() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }  // as the program named it
  std::int64_t Size() const;
  std::int64_t Position() const;
  void Seek(std::int64_t offset);
  // Reads up to count bytes; fewer only at the end of the file.
  std::size_t ReadSome(void* buffer, std::size_t count);
  // Reads what one read of the system returns, up to count bytes: at the end
  // of a short file, one call instead of the two that ReadSome needs to see
  // the end. 0 only at the end of the file.
  std::size_t ReadAvailable(void* buffer, std::size_t count);
  // Reads exactly count bytes; a short read is a disk read error (100).
  void ReadExact(void* buffer, std::size_t count);
  void Write(const void* buffer, std::size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Cuts the file at the current position.
  void Truncate();
  // Flushes what was written to the disk itself.
  void Sync();
  void Close();

 private:
  int fd_ = -1;
  std::string name_;
};

// Opens a file, raising the run-time error when it cannot be opened.
File OpenFile(const FileSystem& files, std::string_view dosPath, OpenMode mode);
// Opens a file, or returns why it cannot be opened (the status names the
// DOS path; DosErrorOf returns the number OpenFile would raise). For the
// cases where a missing file is expected.
Result<File> TryOpenFile(const FileSystem& files, std::string_view dosPath, OpenMode mode);

bool FileExists(const FileSystem& files, std::string_view dosPath);
bool DirectoryExists(const FileSystem& files, std::string_view dosPath);
// Erases a file; false when there was none to erase.
bool EraseFile(const FileSystem& files, std::string_view dosPath);
// Renames a file (the target must not exist); raises the run-time error on failure.
void RenameFile(const FileSystem& files, std::string_view fromDosPath, std::string_view toDosPath);

// What the system tells of a file or directory without reading it, enough to
// see that another program has changed it: its size, the times its contents
// and its entry last changed, and which file it is (one renamed into its
// place is another).
//
// The system stamps times from a clock that ticks every few milliseconds,
// so a second change within the same tick leaves the times as they were. A
// stamp whose contents changed within the last two seconds therefore says
// so, and it differs from the stamp of the same file taken later: whoever
// compares stamps looks once more when the change has settled.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  std::int64_t changedNanoseconds = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool changedLately = false;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
// The stamp of a file or directory ("" is the current directory); nothing
// when it does not exist.
std::optional<FileStamp> StampOf(const FileSystem& files, std::string_view dosPath);

// Directory search: the normal files matching a DOS mask ("CNM\*.CNM",
// "VUD\*.*", "A?.ADR"), compared without regard to case, in name order.
struct DirEntry {
  std::string name;  // as stored on disk
  std::int64_t size = 0;
};
std::vector<DirEntry> FindFiles(const FileSystem& files, std::string_view dosMask);
// The names alone of the files FindFiles finds, in the same order. A
// directory of thousands of files lists several times faster without the
// sizes: most files need no lookup of their own.
std::vector<std::string> FindFileNames(const FileSystem& files, std::string_view dosMask);

// A directory opened once, whose files are listed and opened by name without
// finding the directory's path again for each one: a directory of thousands
// of message files costs one path search, not one per file.
class Directory {
 public:
  Directory() = default;
  Directory(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) noexcept;
  Directory(const Directory&) = delete;
  Directory& operator=(const Directory&) = delete;
  ~Directory();

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }  // as the program named it

 private:
  int fd_ = -1;
  std::string name_;
};

// The directory of a DOS path ("CNM\", "F:\MAIL\", "" for the current one);
// nothing when it does not exist.
std::optional<Directory> OpenDirectory(const FileSystem& files, std::string_view dosPath);
// The normal files of the directory whose names match a DOS mask ("*.CNM"),
// as FindFiles returns them.
std::vector<DirEntry> FindFilesIn(const Directory& directory, std::string_view nameMask);
// The names alone, as FindFileNames returns them.
std::vector<std::string> FindFileNamesIn(const Directory& directory, std::string_view nameMask);
// Opens a file of the directory for reading by its name as stored (as
// FindFilesIn returns it), raising the run-time error when it cannot be opened.
File OpenFileIn(const Directory& directory, std::string_view name);
// The same, returning why it cannot be opened (ENOENT: not there any more).
Result<File> TryOpenFileIn(const Directory& directory, std::string_view name);
// DOS wildcard match of one file name against one mask component.
bool MatchesMask(std::string_view name, std::string_view mask);

// Reads a DOS text file: a line ends at CR LF, CR or LF; 0x1A ends the file;
// at most maxKept characters of a line are kept and the rest is skipped.
class TextReader {
 public:
  static constexpr std::size_t kDefaultBufferSize = 64 * 1024;
  // A reader of a few lines of large files takes a smaller buffer, so that
  // it reads no more of the file than it needs.
  explicit TextReader(File file, std::size_t bufferSize = kDefaultBufferSize);
  bool AtEnd();
  std::string ReadLine(std::size_t maxKept = 255);
  // The same into a text whose buffer is kept from line to line.
  void ReadLine(std::string& line, std::size_t maxKept = 255);
  // Of the line ReadLine gave last: the bytes it took in the file, its line
  // end included, and whether characters beyond maxKept were skipped.
  std::size_t LastLineBytes() const { return lastLineBytes_; }
  bool LastLineCut() const { return lastLineCut_; }
  File& file() { return file_; }

 private:
  bool Fill();
  File file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t bufferSize_ = 0;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;
  std::size_t lastLineBytes_ = 0;
  bool lastLineCut_ = false;
};

// Where a TextWriter's bytes go when they go to no file of its own (text
// on its way to a program that reads it).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes the next bytes; may raise an error, or stop the writer by
  // throwing when the bytes are no longer wanted.
  virtual void Write(std::string_view bytes) = 0;
};

// Writes a text file; lines end as the caller says.
class TextWriter {
 public:
  explicit TextWriter(File file);
  // Writes into the sink instead, which must outlive the writer; Close
  // hands it what is left.
  explicit TextWriter(ByteSink& sink);
  TextWriter(TextWriter&&) noexcept = default;
  ~TextWriter();
  void Write(std::string_view bytes);
  void WriteLine(std::string_view line, std::string_view lineEnd = "\r\n");
  void Close();
  File& file() { return file_; }

 private:
  void Flush();
  void Put(std::string_view bytes);
  File file_;
  ByteSink* sink_ = nullptr;
  std::string pending_;
};

}  // namespace tarnwick
