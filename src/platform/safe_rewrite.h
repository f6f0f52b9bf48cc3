#pragma once
// Rewriting a folder and its index without ever losing mail.
//
// The new folder and the new index are written completely to work files,
// flushed to disk, and only then put in place. The program's own folders
// lie in a directory it may write: the work files lie beside the folder and
// go in by rename, the folder first, then the index. A commit mark written
// between the two (".NAME.tarnwick-commit") tells the next opening that both
// work files are whole, so that it finishes an interrupted rename instead of
// showing a folder with the index of its old contents.
//
// A mailbox is a file that delivery agents and other readers hold open and
// append to through their own descriptors; a rename would send their mail
// into the old, unlinked file. Such a file, and one whose directory is not
// writable (a system mail spool) or whose owner or group a new file could
// not have, is copied over in place instead: the work files lie in the mail
// directory, and after the commit mark they are copied over the file's own
// inode under the lock and the file is cut to their length. The next start
// finishes an interrupted copy from them.
//
// A rewrite holds the folder's lock (platform/locking.h) from before it
// reads the folder's size until the new files are in place. Work files of a
// rewrite that did not reach its commit mark are erased at the next start.

#include <sys/types.h>

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/locking.h"
#include "platform/status.h"

namespace tarnwick {

// The kinds of step the test seam (FileSystem::rewriteFault) is asked about.
namespace rewrite_step {
constexpr int kWrite = 1;
constexpr int kFsync = 2;
constexpr int kRename = 3;
constexpr int kTruncate = 4;
// Asked once per rewrite: an errno value makes the folder's directory count
// as not writable, as a system mail spool is.
constexpr int kCreateBeside = 5;
}  // namespace rewrite_step

// A rewrite that could not be completed. Unless committed, the folder and
// its index are exactly as they were and the work files are gone; when
// committed, the new files are whole and the next opening puts them in place.
struct RewriteFailed : std::exception {
  RewriteFailed(Status failure, bool committed);
  // The host path of the file and the system's reason.
  const char* what() const noexcept override { return message_.c_str(); }

  Status status;  // the errno, the file (a host path) and its reason
  bool committed = false;

 private:
  std::string message_;
};

// The text that tells the user what became of the folder.
std::string RewriteFailureText(const RewriteFailed& failure, std::string_view folder);

// One work file being written, buffered.
class RewriteOutput {
 public:
  void Write(const void* bytes, std::size_t count);
  void Write(std::string_view bytes) { Write(bytes.data(), bytes.size()); }
  // Copies count bytes of source from offset on; a short read is a disk
  // read error (the run-time error of the source).
  void CopyFrom(File& source, std::int64_t offset, std::int64_t count);
  // Bytes written so far.
  std::int64_t Size() const { return written_; }
  // The length of the work file on disk once everything is written to it:
  // the size checks compare it with what was meant to be written.
  std::int64_t FlushedSize();

 private:
  friend class SafeRewrite;
  void Open(const FileSystem& files, const std::string& path, mode_t mode, uid_t owner,
            gid_t group);
  void Flush();
  void Finish();  // flushes and fsyncs
  void Close();

  const FileSystem* files_ = nullptr;
  std::string path_;
  int fd_ = -1;
  std::vector<char> buffer_;
  std::int64_t written_ = 0;
};

// What is being rewritten, which decides how the new files are put in place.
enum class RewriteTarget {
  kFolder,   // the program's own folder, by rename where it may be
  kMailbox,  // a file other programs append to: always copied over in place
  // A file the program makes beside a folder (the packed copy): a link at
  // its name is replaced by the new file, never written through.
  kOwnFile,
};

class SafeRewrite {
 public:
  // Locks the folder (DOS paths) and creates the work files; mailDir is the
  // directory of the work files of a copy over the folder. The folder may
  // not exist yet (a new copy is being made).
  SafeRewrite(const FileSystem& files, std::string_view folder, std::string_view index,
              std::string_view mailDir, RewriteTarget target = RewriteTarget::kFolder);
  SafeRewrite(const SafeRewrite&) = delete;
  SafeRewrite& operator=(const SafeRewrite&) = delete;
  // Erases the work files of a rewrite that was not committed.
  ~SafeRewrite();

  // False when another program held the folder's lock for the whole wait.
  bool IsLocked() const { return lock_.IsHeld(); }
  // Ok, or the folder exists but may only be read (errno EACCES or EROFS):
  // nothing can be put in its place.
  const Status& Writable() const { return writable_; }
  // The folder's size under the lock: mail appended after the list was
  // built lies beyond the last indexed message and must be kept. -1 for a
  // folder that does not exist.
  std::int64_t FolderSize() const { return folderSize_; }

  RewriteOutput& folder() { return folder_; }
  RewriteOutput& index() { return index_; }
  // The host path of the folder's work file, all written so far flushed to
  // it: the new index is made by scanning it, so that it is what a fresh
  // build makes.
  std::string WrittenFolderPath();

  // Flushes the work files and puts them in place; raises RewriteFailed.
  void Commit();

 private:
  const FileSystem& files_;
  std::string folderPath_, indexPath_;  // host paths of the targets
  std::string workDir_;
  std::string stem_;  // work file names: workDir_ + "/." + base name + suffix
  bool copyOver_ = false;
  bool committed_ = false;
  Status writable_;
  FolderLock lock_;
  std::int64_t folderSize_ = -1;
  RewriteOutput folder_, index_;
};

// Finishes or erases what interrupted rewrites left in a directory (DOS
// path): returns the host paths of the folders that were finished from their
// work files. A folder whose lock is held (a rewrite still running in another
// copy of the program) is left alone.
std::vector<std::string> RecoverRewrites(const FileSystem& files, std::string_view directory);

}  // namespace tarnwick
