#include "platform/outgoing_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/runtime_error.h"

namespace tarnwick {
namespace {

// Outgoing mail is the user's alone, whatever the umask says: made 0600.
int OpenHost(const std::string& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void WriteAll(int fd, std::string_view bytes, std::string_view name) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) RaiseRuntimeError(dos_error::kDiskWrite, name);
    done += static_cast<std::size_t>(put);
  }
}

// Renames the working file to its final name unless that name exists: false
// when it does. A file system without the no-replace rename gets a hard
// link, which fails on an existing name just the same.
bool RenameWithoutReplacing(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  return false;
}

}  // namespace

PublishOutcome PublishNewFile(const FileSystem& files, std::string_view finalDosPath,
                              std::string_view workingDosPath, std::string_view bytes) {
  const HostPath target = ResolveForCreate(files, finalDosPath);
  if (!target) RaiseRuntimeError(target.status());
  if (ResolveExisting(files, finalDosPath)) return PublishOutcome::kNameTaken;
  const HostPath working = ResolveForCreate(files, workingDosPath);
  if (!working) RaiseRuntimeError(working.status());

  const int fd = OpenHost(*working, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) {
    if (errno == EEXIST) return PublishOutcome::kNameTaken;
    RaiseRuntimeError(DosErrorFromErrno(errno), workingDosPath);
  }
  try {
    WriteAll(fd, bytes, finalDosPath);
    if (::fsync(fd) != 0) RaiseRuntimeError(dos_error::kDiskWrite, finalDosPath);
    if (::close(fd) != 0) {
      ::unlink(working->c_str());
      RaiseRuntimeError(dos_error::kDiskWrite, finalDosPath);
    }
  } catch (...) {
    ::close(fd);
    ::unlink(working->c_str());
    throw;
  }
  if (RenameWithoutReplacing(*working, *target)) return PublishOutcome::kPublished;
  const int reason = errno;
  ::unlink(working->c_str());
  if (reason == EEXIST) return PublishOutcome::kNameTaken;
  RaiseRuntimeError(DosErrorFromErrno(reason), finalDosPath);
}

void AppendUnderLock(const FileSystem& files, std::string_view dosPath, std::string_view bytes) {
  HostPath host = ResolveExisting(files, dosPath);
  if (!host) host = ResolveForCreate(files, dosPath);
  if (!host) RaiseRuntimeError(host.status());
  const int fd = OpenHost(*host, O_WRONLY | O_APPEND | O_CREAT);
  if (fd < 0) RaiseRuntimeError(DosErrorFromErrno(errno), dosPath);
  File file(fd, std::string(dosPath));  // closes the file on every way out

  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // the whole file
  while (::fcntl(fd, F_SETLKW, &lock) != 0) {
    if (errno != EINTR) RaiseRuntimeError(dos_error::kAccessDenied, dosPath);
  }
  // Half a message at the end of a mailbox would be taken for a whole one:
  // a write that fails takes the file back to where it ended, still under
  // the lock, before the error is raised.
  struct stat before {};
  if (::fstat(fd, &before) != 0) RaiseRuntimeError(DosErrorFromErrno(errno), dosPath);
  try {
    WriteAll(fd, bytes, dosPath);
    if (::fsync(fd) != 0) RaiseRuntimeError(dos_error::kDiskWrite, dosPath);
  } catch (...) {
    if (::ftruncate(fd, before.st_size) == 0) ::fsync(fd);
    throw;
  }
  lock.l_type = F_UNLCK;
  ::fcntl(fd, F_SETLK, &lock);
  file.Close();
}

void WritePrivateFile(const FileSystem& files, std::string_view dosPath, std::string_view bytes) {
  const HostPath host = ResolveForCreate(files, dosPath);
  if (!host) RaiseRuntimeError(host.status());
  ::unlink(host->c_str());
  const int fd = OpenHost(*host, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
  if (fd < 0) RaiseRuntimeError(DosErrorFromErrno(errno), dosPath);
  File file(fd, std::string(dosPath));  // closes the file on every way out
  WriteAll(fd, bytes, dosPath);
  file.Close();
}

}  // namespace tarnwick
