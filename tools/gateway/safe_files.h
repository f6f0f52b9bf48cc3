#pragma once
// Files written so that a crash never leaves half of one under its final
// name: written under a hidden temporary name in the same directory,
// flushed to the disk, then renamed, and the directory flushed too.

#include <ctime>
#include <string>
#include <string_view>

#include "platform/status.h"

namespace tarnwick::gateway {

// A file written, or why not. name is the final name within the directory
// once the file stands under it; status is ok, or the errno of the step
// that failed with the file or directory it failed on. A file renamed into
// place whose directory could not be flushed after has both.
struct WrittenFile {
  std::string name;
  Status status;
};

// Writes the bytes as a new file in the directory under a fresh 8.3 name
// with the extension (upper case, "CNM"), never one already taken in any
// letter case. Names grow with the time (now, the clock's seconds); they
// never run out, however many messages come in a second.
WrittenFile WriteNewFile(const std::string& directory, std::string_view bytes,
                         std::string_view extension, std::time_t now = std::time(nullptr));

// A new hidden temporary file of the directory, open for writing, for a
// file written bit by bit: its descriptor and its path. A failure names
// the directory.
struct TemporaryFile {
  int fd = -1;
  std::string path;
};
Result<TemporaryFile> OpenTemporary(const std::string& directory);

// Writes all the bytes to the descriptor; the status names no file.
Status WriteToFile(int fd, std::string_view bytes);

// Renames the complete, flushed temporary file of the directory to its fresh
// name, as WriteNewFile does; the temporary file is gone either way.
WrittenFile PlaceNewFile(const std::string& directory, const std::string& temporary,
                         std::string_view extension, std::time_t now = std::time(nullptr));

// Writes the bytes under the path, replacing it whole.
WrittenFile ReplaceFile(const std::string& path, std::string_view bytes);

// Appends the bytes to the file (created when missing) and flushes them.
WrittenFile AppendToFile(const std::string& path, std::string_view bytes);

// Moves the file into the directory under its own name or, when that is
// taken, the name with a number before the extension; returns the new name.
WrittenFile MoveIntoDirectory(const std::string& file, const std::string& directory);

// Writes the bytes as a new file in the directory (made when missing)
// under the name or, when that is taken, the name with a number before the
// extension, as MoveIntoDirectory names it; returns the name.
WrittenFile WriteIntoDirectory(const std::string& directory, const std::string& name,
                               std::string_view bytes);

// The whole content of a file, or why it cannot be read.
Result<std::string> ReadWholeFile(const std::string& path);

// The name within the directory ("." and "" are the current directory).
std::string JoinPath(const std::string& directory, const std::string& name);

// The directory part of a path ("." for a bare name) and the name part.
std::string DirectoryOf(const std::string& path);
std::string NameOf(const std::string& path);

}  // namespace tarnwick::gateway
