#pragma once
// Files as the program sees them: DOS-style paths ("VUD\MAIN.VUD", "F:\X\")
// on a Linux file system; a path beginning with "/" or "~/" names a host
// path from the root or the home directory. "\" and "/" both separate; every component is
// found without regard to letter case; a new file is created with its name as
// written; a drive letter maps to the host directory of the DRIVE_X setting.
// Errors other than those a caller handles by name raise run-time errors.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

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
};

// A DOS path turned into a host path. error is 0 on success, else the DOS
// error number (2 file not found, 3 path not found).
struct HostPath {
  std::string path;
  int error = 0;
};

// An existing file or directory.
HostPath ResolveExisting(const FileSystem& files, std::string_view dosPath);
// A file to create: its directory must exist; an existing file of the same
// name in another letter case is reused, otherwise the name is kept as written.
HostPath ResolveForCreate(const FileSystem& files, std::string_view dosPath);

enum class OpenMode {
  kRead,       // existing file, read only
  kReadWrite,  // existing file, read and write
  kCreate,     // create or truncate, read and write
  kAppend,     // existing file, written at its end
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
// Opens a file; when it cannot be opened, gives nothing and, when asked, the
// DOS error number. For the cases where a missing file is expected.
std::optional<File> TryOpenFile(const FileSystem& files, std::string_view dosPath, OpenMode mode,
                                int* error = nullptr);

bool FileExists(const FileSystem& files, std::string_view dosPath);
bool DirectoryExists(const FileSystem& files, std::string_view dosPath);
// Erases a file; false when there was none to erase.
bool EraseFile(const FileSystem& files, std::string_view dosPath);
// Renames a file (the target must not exist); raises the run-time error on failure.
void RenameFile(const FileSystem& files, std::string_view fromDosPath, std::string_view toDosPath);

// Directory search: the normal files matching a DOS mask ("CNM\*.CNM",
// "VUD\*.*", "A?.ADR"), compared without regard to case, in name order.
struct DirEntry {
  std::string name;  // as stored on disk
  std::int64_t size = 0;
};
std::vector<DirEntry> FindFiles(const FileSystem& files, std::string_view dosMask);
// DOS wildcard match of one file name against one mask component.
bool MatchesMask(std::string_view name, std::string_view mask);

// Reads a DOS text file: a line ends at CR LF, CR or LF; 0x1A ends the file;
// at most maxKept characters of a line are kept and the rest is skipped.
class TextReader {
 public:
  explicit TextReader(File file);
  bool AtEnd();
  std::string ReadLine(std::size_t maxKept = 255);
  File& file() { return file_; }

 private:
  bool Fill();
  File file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t count_ = 0;
  bool ended_ = false;
};

// Writes a text file; lines end as the caller says.
class TextWriter {
 public:
  explicit TextWriter(File file);
  TextWriter(TextWriter&&) noexcept = default;
  ~TextWriter();
  void Write(std::string_view bytes);
  void WriteLine(std::string_view line, std::string_view lineEnd = "\r\n");
  void Close();
  File& file() { return file_; }

 private:
  void Flush();
  File file_;
  std::string pending_;
};

}  // namespace tarnwick
