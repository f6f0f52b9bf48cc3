#include "platform/safe_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "platform/runtime_error.h"

namespace tarnwick {
namespace {

constexpr std::size_t kOutputBuffer = std::size_t{1} << 20;
constexpr int kLockWaitSeconds = 10;
constexpr std::string_view kNewFolder = ".tarnwick-new";
constexpr std::string_view kNewIndex = ".tarnwick-idx";
constexpr std::string_view kCommit = ".tarnwick-commit";
// This name does not end with kCommit, so the suffix test in RecoverRewrites cannot take a pending
// mark for a commit mark.
constexpr std::string_view kPending = ".tarnwick-commit.part";
constexpr std::string_view kRenameMode = "rename";
constexpr std::string_view kCopyMode = "copy";

// --- System calls, each first put to the test seam ------------------------

int Injected(const FileSystem* files, int step) {
  // Zero lets the real call go ahead; any other value is treated as the errno with which that step
  // failed.
  if (files == nullptr || !files->rewriteFault) return 0;
  return files->rewriteFault(step);
}

[[noreturn]] void Fail(int error, const std::string& file, bool committed) {
  throw RewriteFailed(ErrnoStatus(error, file), committed);
}

void WriteAll(const FileSystem* files, int fd, const char* bytes, std::size_t count,
              const std::string& path, bool committed) {
  // A write may take only part of the bytes, so the loop goes on from where it stopped, and the
  // test seam is asked again on each pass.
  while (count > 0) {
    if (const int error = Injected(files, rewrite_step::kWrite)) Fail(error, path, committed);
    const ssize_t put = ::write(fd, bytes, count);
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error counts as a full disk; otherwise the loop would
    // never end.
    if (put <= 0) Fail(put < 0 ? errno : ENOSPC, path, committed);
    bytes += put;
    count -= static_cast<std::size_t>(put);
  }
}

void Sync(const FileSystem* files, int fd, const std::string& path, bool committed) {
  if (const int error = Injected(files, rewrite_step::kFsync)) Fail(error, path, committed);
  if (::fsync(fd) != 0) Fail(errno, path, committed);
}

// Flushing a file does not flush its name. The directory needs its own fsync before a rename or an
// unlink in it is sure to survive a crash.
void SyncDirectory(const FileSystem* files, const std::string& directory, bool committed) {
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) Fail(errno, directory, committed);
  const int error = Injected(files, rewrite_step::kFsync);
  const int result = error != 0 ? -1 : ::fsync(fd);
  // The error is saved before the close, which may change errno.
  const int saved = error != 0 ? error : errno;
  ::close(fd);
  if (result != 0) Fail(saved, directory, committed);
}

void Rename(const FileSystem* files, const std::string& from, const std::string& to,
            bool committed) {
  if (const int error = Injected(files, rewrite_step::kRename)) Fail(error, from, committed);
  if (::rename(from.c_str(), to.c_str()) != 0) Fail(errno, from, committed);
}

void Truncate(const FileSystem* files, int fd, std::int64_t size, const std::string& path,
              bool committed) {
  if (const int error = Injected(files, rewrite_step::kTruncate)) Fail(error, path, committed);
  if (::ftruncate(fd, size) != 0) Fail(errno, path, committed);
}

// Gives "/a" for "/a/b", "/" for "/b" and "." for a bare "b", so the result can always be opened
// as a directory.
std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The whole path, through symbolic links: a folder reached through a link
// is rewritten where it really lies, and the link stays a link.
std::string Absolute(const std::string& path) {
  // The canonical form exists only for a path that exists. A folder still to be created falls
  // through to the absolute path, where "." and ".." are removed as text and links are not
  // followed.
  std::error_code error;
  const std::filesystem::path real = std::filesystem::canonical(path, error);
  if (!error) return real.string();
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return absolute.empty() ? path : absolute.lexically_normal().string();
}

// The whole path of the directory, with the last name as it stands: a link
// at that name is the file itself, not the way to another one.
std::string AbsoluteNotFollowed(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return Absolute(".") + "/" + path;
  return Absolute(slash == 0 ? "/" : path.substr(0, slash)) + path.substr(slash);
}

// A file with a second name: a rename would part the names, a copy over it
// keeps them together.
bool HasOtherNames(const std::string& path) {
  struct stat info {};
  // A path that cannot be examined counts as having one name, so a new folder does not force a
  // copy for this reason.
  return ::stat(path.c_str(), &info) == 0 && info.st_nlink > 1;
}

bool InGroup(gid_t group) {
  if (::getegid() == group) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// A new file of this program could not belong to the folder's owner and
// group (only the superuser gives files away): a rename would hand the
// folder to this user and could shut its group out of it, a copy over it
// keeps both.
bool OwnerCannotBeKept(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || ::geteuid() == 0) return false;
  return info.st_uid != ::geteuid() || !InGroup(info.st_gid);
}

bool Exists(const std::string& path) {
  // Looks at the name itself without following a link, so a link that leads nowhere still counts
  // as present.
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// --- The commit mark ----------------------------------------------------------

struct Mark {
  // Stored in the mark so that recovery installs the files in the way the rewrite chose, without
  // judging the directory again.
  bool copyOver = false;
  std::string folder, index;     // absolute host paths
  std::int64_t folderSize = -1;  // the folder's size when the rewrite read it
};

// Four lines, each closed by a line end, for example "rename", "/m/INBOX", "/m/INBOX.IDX" and
// "5000". ReadMark depends on this order and on the last line end.
std::string MarkText(const Mark& mark) {
  return std::string(mark.copyOver ? kCopyMode : kRenameMode) + "\n" + mark.folder + "\n" +
         mark.index + "\n" + std::to_string(mark.folderSize) + "\n";
}

std::optional<Mark> ReadMark(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char block[4096];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0)
    text.append(block, static_cast<std::size_t>(got));
  ::close(fd);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  // Only closed lines were collected, so a mark cut off inside its last line yields three and is
  // refused, as is one with an unknown mode.
  if (lines.size() != 4 || (lines[0] != kRenameMode && lines[0] != kCopyMode)) return std::nullopt;
  return Mark{lines[0] == kCopyMode, lines[1], lines[2],
              std::strtoll(lines[3].c_str(), nullptr, 10)};
}

// Work files are always newly created, never through a link planted at their name.
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

void WriteMarkFile(const std::string& path, const Mark& mark) {
  const int fd = ::open(path.c_str(), kNewFileFlags, 0600);
  if (fd < 0) Fail(errno, path, false);
  const std::string text = MarkText(mark);
  try {
    WriteAll(nullptr, fd, text.data(), text.size(), path, false);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
}

// --- Putting the work files in place ------------------------------------------

// Copies the work file over the target from its first byte, cuts the target
// to the work file's length and flushes it. Running it twice produces the same
// file, so an interrupted copy is simply run again.
void CopyOver(const FileSystem* files, const std::string& work, const std::string& target,
              int targetFd) {
  const int in = ::open(work.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) Fail(errno, work, true);
  int out = targetFd;
  if (out < 0) out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (out < 0) {
    const int error = errno;
    ::close(in);
    Fail(error, target, true);
  }
  auto closeBoth = [&] {
    ::close(in);
    if (out != targetFd) ::close(out);
  };
  try {
    std::vector<char> block(kOutputBuffer);
    std::int64_t done = 0;
    if (::lseek(out, 0, SEEK_SET) < 0) Fail(errno, target, true);
    for (;;) {
      const ssize_t got = ::read(in, block.data(), block.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) Fail(errno, work, true);
      if (got == 0) break;
      WriteAll(files, out, block.data(), static_cast<std::size_t>(got), target, true);
      done += got;
    }
    Truncate(files, out, done, target, true);
    Sync(files, out, target, true);
  } catch (...) {
    closeBoth();
    throw;
  }
  closeBoth();
}

struct WorkNames {
  std::string folder, index, commit, pending;
};

// The stem "/m/.INBOX" gives "/m/.INBOX.tarnwick-new" for the folder. RecoverRewrites cuts the
// same suffixes off again to get back to the stem.
WorkNames NamesOf(const std::string& stem) {
  return {stem + std::string(kNewFolder), stem + std::string(kNewIndex),
          stem + std::string(kCommit), stem + std::string(kPending)};
}

// After the commit mark: the folder goes in before the index, and the mark
// goes last, so that any stop on the way leaves the mark for the next
// opening to finish from.
std::int64_t SizeOf(const std::string& path) {
  struct stat info {};
  // The -1 for a missing file stays distinct from the 0 of an empty one and loses to any real size
  // in a maximum.
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// Mail a transport appended to the folder after an interrupted rewrite had
// let its lock go goes to the end of the new folder too. A copy over the
// folder may already have written past the old end; what lies beyond both
// is new.
void KeepLateMail(const FileSystem* files, const WorkNames& names, const Mark& mark) {
  const std::int64_t now = SizeOf(mark.folder);
  std::int64_t from = mark.folderSize;
  // With an old size of 1000 and a work file of 1500, a copy counts bytes as late from 1500 on, a
  // rename from 1000 on.
  if (mark.copyOver) from = std::max(from, SizeOf(names.folder));
  // A negative recorded size means there was no old folder to measure from, and a folder no longer
  // than the starting point holds nothing to add.
  if (mark.folderSize < 0 || now <= from) return;
  const int in = ::open(mark.folder.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(names.folder.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  try {
    if (in < 0 || out < 0) Fail(errno, mark.folder, true);
    std::vector<char> block(kOutputBuffer);
    for (std::int64_t at = from; at < now;) {
      const ssize_t got = ::pread(in, block.data(),
                                  static_cast<std::size_t>(std::min<std::int64_t>(
                                      now - at, static_cast<std::int64_t>(block.size()))),
                                  at);
      // End of file before the size measured above means the folder shrank meanwhile; it is raised
      // as a read error instead of looping forever.
      if (got <= 0) Fail(got < 0 ? errno : EIO, mark.folder, true);
      WriteAll(files, out, block.data(), static_cast<std::size_t>(got), names.folder, true);
      at += got;
    }
    // Commit flushed the work file before these bytes were added, so they need a flush of their
    // own before the file goes into place.
    Sync(files, out, names.folder, true);
  } catch (...) {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    throw;
  }
  ::close(in);
  ::close(out);
}

// A work file that is absent is skipped: after an interrupted rename it has already become the
// target. The folderFd is the lock's descriptor, or negative to let CopyOver open the folder
// itself.
void Install(const FileSystem* files, const WorkNames& names, const Mark& mark, int folderFd) {
  const std::string workDir = DirectoryOf(names.commit);
  if (Exists(names.folder)) KeepLateMail(files, names, mark);
  if (mark.copyOver) {
    // Both work files stay until both copies are flushed, because they are the source from which
    // an interrupted copy is repeated.
    if (Exists(names.folder)) CopyOver(files, names.folder, mark.folder, folderFd);
    if (Exists(names.index)) CopyOver(files, names.index, mark.index, -1);
    ::unlink(names.folder.c_str());
    ::unlink(names.index.c_str());
  } else {
    const std::string folderDir = DirectoryOf(mark.folder);
    if (Exists(names.folder)) {
      Rename(files, names.folder, mark.folder, true);
      // Flushing between the two renames fixes their order on disk: the new index cannot be there
      // while the folder is still the old one.
      SyncDirectory(files, folderDir, true);
    }
    if (Exists(names.index)) {
      Rename(files, names.index, mark.index, true);
      // The folder's directory serves for the index too, since the rename way is chosen only when
      // both lie in the same one.
      SyncDirectory(files, folderDir, true);
    }
  }
  // A mark that is already gone is what this step wants, so ENOENT is no failure.
  if (::unlink(names.commit.c_str()) != 0 && errno != ENOENT) Fail(errno, names.commit, true);
  // Until the directory is flushed, a crash could bring the mark back and make the next start
  // install again.
  SyncDirectory(files, workDir, true);
}

// The commit mark is not among these names; RecoverRewrites removes it separately. Files that do
// not exist are passed over.
void EraseWorkFiles(const WorkNames& names) {
  for (const std::string* name : {&names.folder, &names.index, &names.pending}) {
    ::unlink(name->c_str());
  }
}

std::string HostPathOf(const FileSystem& files, std::string_view dosPath) {
  const HostPath host = ResolveForCreate(files, dosPath);
  if (!host) RaiseRuntimeError(host.status());
  return *host;
}

}  // namespace

RewriteFailed::RewriteFailed(Status failure, bool committed)
    : status(std::move(failure)), committed(committed), message_(status.Message()) {}

std::string RewriteFailureText(const RewriteFailed& failure, std::string_view folder) {
  const std::string reason =
      failure.status.errnoValue == ENOSPC ? "Disk full" : failure.status.reason;
  if (failure.committed) {
    return reason + ": " + std::string(folder) + " is finished when next opened";
  }
  return reason + ": " + std::string(folder) + " is left as it was";
}

// --- RewriteOutput ------------------------------------------------------------------

void RewriteOutput::Open(const FileSystem& files, const std::string& path, mode_t mode, uid_t owner,
                         gid_t group) {
  files_ = &files;
  path_ = path;
  fd_ = ::open(path.c_str(), kNewFileFlags, 0600);
  if (fd_ < 0) Fail(errno, path, false);
  // The new file takes the old one's access rights, owner and group. A new
  // file can have another owner only when the superuser writes it; every
  // other user's rewrite of a folder that is not quite its own goes by a
  // copy over the folder instead (OwnerCannotBeKept).
  ::fchmod(fd_, mode & 07777);
  if (group != static_cast<gid_t>(-1) && ::fchown(fd_, owner, group) != 0 &&
      ::fchown(fd_, static_cast<uid_t>(-1), group) != 0) {
    ::fchmod(fd_, mode & 0777 & ~static_cast<mode_t>(S_ISGID));
  }
  buffer_.reserve(kOutputBuffer);
}

void RewriteOutput::Write(const void* bytes, std::size_t count) {
  const char* data = static_cast<const char*>(bytes);
  // Counts bytes as soon as they are accepted, so Size() may run ahead of the file until the
  // buffer is flushed.
  written_ += static_cast<std::int64_t>(count);
  // The older bytes must go out first to keep the order. With 1048000 bytes waiting, 1000 more
  // would pass 1048576, so the buffer is emptied and the 1000 start it anew.
  if (buffer_.size() + count > kOutputBuffer) Flush();
  // A piece as large as the whole buffer goes straight to the file; the step above has already
  // emptied the buffer.
  if (count >= kOutputBuffer) {
    WriteAll(files_, fd_, data, count, path_, false);
    return;
  }
  buffer_.insert(buffer_.end(), data, data + count);
}

// Moves the source's read position. The count must not be negative, as it sizes the block; 2.5 MiB
// is copied as pieces of 1, 1 and 0.5 MiB.
void RewriteOutput::CopyFrom(File& source, std::int64_t offset, std::int64_t count) {
  source.Seek(offset);
  std::vector<char> block(std::min<std::int64_t>(count, kOutputBuffer));
  while (count > 0) {
    const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(count, block.size()));
    source.ReadExact(block.data(), piece);
    Write(block.data(), piece);
    count -= static_cast<std::int64_t>(piece);
  }
}

void RewriteOutput::Flush() {
  if (buffer_.empty()) return;
  WriteAll(files_, fd_, buffer_.data(), buffer_.size(), path_, false);
  buffer_.clear();
}

std::int64_t RewriteOutput::FlushedSize() {
  Flush();
  struct stat info {};
  // Asks the system for the length instead of trusting written_, which makes the result an
  // independent check on Size().
  if (::fstat(fd_, &info) != 0) Fail(errno, path_, false);
  return info.st_size;
}

void RewriteOutput::Finish() {
  Flush();
  Sync(files_, fd_, path_, false);
}

void RewriteOutput::Close() {
  // Resetting the descriptor makes a second call harmless: Commit closes both outputs and the
  // destructor does so again. Bytes still in the buffer are dropped, not written.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// --- SafeRewrite --------------------------------------------------------------------

SafeRewrite::SafeRewrite(const FileSystem& files, std::string_view folder, std::string_view index,
                         std::string_view mailDir, RewriteTarget target)
    : files_(files) {
  const bool ownFile = target == RewriteTarget::kOwnFile;
  folderPath_ = ownFile ? AbsoluteNotFollowed(HostPathOf(files, folder))
                        : Absolute(HostPathOf(files, folder));
  indexPath_ =
      ownFile ? AbsoluteNotFollowed(HostPathOf(files, index)) : Absolute(HostPathOf(files, index));
  const std::string folderDir = DirectoryOf(folderPath_);
  // The renames go within one directory; a folder whose index lies
  // elsewhere (it was reached through a link) is copied over instead. A
  // file of the program's own is always renamed into place.
  copyOver_ = !ownFile && (target == RewriteTarget::kMailbox ||
                           ::access(folderDir.c_str(), W_OK) != 0 || HasOtherNames(folderPath_) ||
                           OwnerCannotBeKept(folderPath_) || DirectoryOf(indexPath_) != folderDir ||
                           Injected(&files, rewrite_step::kCreateBeside) != 0);
  workDir_ = copyOver_ ? Absolute(HostPathOf(files, mailDir)) : folderDir;
  if (!workDir_.empty() && workDir_.back() == '/' && workDir_.size() > 1) workDir_.pop_back();
  stem_ = workDir_ + "/." + BaseName(folderPath_);

  lock_ = LockFolderFile(folderPath_, kLockWaitSeconds, !ownFile);
  if (!lock_.IsHeld()) return;
  if (lock_.openError() == EACCES || lock_.openError() == EROFS) {
    writable_ = ErrnoStatus(lock_.openError(), folderPath_);
    return;
  }
  struct stat folderInfo {};
  mode_t folderMode = 0600;
  uid_t folderOwner = static_cast<uid_t>(-1);
  gid_t folderGroup = static_cast<gid_t>(-1);
  if (lock_.fd() >= 0 && ::fstat(lock_.fd(), &folderInfo) == 0) {
    folderSize_ = folderInfo.st_size;
    folderMode = folderInfo.st_mode;
    folderOwner = folderInfo.st_uid;
    folderGroup = folderInfo.st_gid;
  } else {
    folderMode = 0600;  // a folder made anew is mail, the user's alone
  }
  struct stat indexInfo {};
  const bool hasIndex = ::lstat(indexPath_.c_str(), &indexInfo) == 0 && S_ISREG(indexInfo.st_mode);

  const WorkNames names = NamesOf(stem_);
  EraseWorkFiles(names);  // a rewrite before this one may have left them
  WriteMarkFile(names.pending, Mark{copyOver_, folderPath_, indexPath_, folderSize_});
  folder_.Open(files, names.folder, folderMode, folderOwner, folderGroup);
  index_.Open(files, names.index, hasIndex ? indexInfo.st_mode : folderMode,
              hasIndex ? indexInfo.st_uid : folderOwner, hasIndex ? indexInfo.st_gid : folderGroup);
}

SafeRewrite::~SafeRewrite() {
  folder_.Close();
  index_.Close();
  if (!committed_ && lock_.IsHeld() && writable_.ok()) EraseWorkFiles(NamesOf(stem_));
}

std::string SafeRewrite::WrittenFolderPath() {
  folder_.Flush();
  return folder_.path_;
}

// To be called once, after all writing, since it closes both outputs. Both files are flushed
// before the mark is renamed, because the mark vouches for their contents.
void SafeRewrite::Commit() {
  const WorkNames names = NamesOf(stem_);
  folder_.Finish();
  index_.Finish();
  folder_.Close();
  index_.Close();
  // The commit mark: both work files are whole from here on.
  const int pending = ::open(names.pending.c_str(), O_RDONLY | O_CLOEXEC);
  if (pending < 0) Fail(errno, names.pending, false);
  try {
    // An fsync covers the whole file whichever descriptor wrote it, so reopening the mark for
    // reading is enough to flush it.
    Sync(&files_, pending, names.pending, false);
  } catch (...) {
    ::close(pending);
    throw;
  }
  ::close(pending);
  // A rename happens completely or not at all, so the commit mark never appears half written.
  Rename(&files_, names.pending, names.commit, false);
  // Set before the next step that can fail, so that the destructor leaves the work files for
  // recovery if that step raises an error.
  committed_ = true;
  SyncDirectory(&files_, workDir_, true);
  Install(&files_, names, Mark{copyOver_, folderPath_, indexPath_, folderSize_}, lock_.fd());
  // Reached only once both files are in place and the mark is gone, so other programs never get
  // the lock halfway through a successful rewrite.
  lock_.Release();
}

// --- Recovery -----------------------------------------------------------------------

std::vector<std::string> RecoverRewrites(const FileSystem& files, std::string_view directory) {
  std::vector<std::string> finished;
  const HostPath host = ResolveExisting(files, directory.empty() ? "." : directory);
  if (!host) return finished;
  const std::string dir = Absolute(*host);
  // The stems of the work files found: "/dir/.NAME".
  std::map<std::string, bool> stems;  // stem -> has a commit mark
  if (DIR* listing = ::opendir(dir.c_str())) {
    while (const dirent* entry = ::readdir(listing)) {
      const std::string name = entry->d_name;
      if (name.size() < 2 || name[0] != '.') continue;
      for (const std::string_view suffix : {kNewFolder, kNewIndex, kCommit, kPending}) {
        if (name.size() > suffix.size() + 1 && name.ends_with(suffix)) {
          const std::string stem = dir + "/" + name.substr(0, name.size() - suffix.size());
          stems[stem] = stems[stem] || suffix == kCommit;
          break;
        }
      }
    }
    ::closedir(listing);
  }
  for (const auto& [stem, hasCommit] : stems) {
    const WorkNames names = NamesOf(stem);
    const std::optional<Mark> mark = ReadMark(hasCommit ? names.commit : names.pending);
    const std::string target = mark ? mark->folder : dir + "/" + BaseName(stem).substr(1);
    // A rewrite still running in another copy holds the lock: its files stay.
    FolderLock lock = LockFolderFile(target, 0);
    if (!lock.IsHeld()) continue;
    if (hasCommit && mark) {
      try {
        Install(&files, names, *mark, lock.fd());
        finished.push_back(mark->folder);
      } catch (const RewriteFailed&) {
        // The mark stays; the next start tries again.
      }
    } else {
      EraseWorkFiles(names);
      ::unlink(names.commit.c_str());
    }
  }
  return finished;
}

}  // namespace tarnwick
