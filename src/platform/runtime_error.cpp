#include "platform/runtime_error.h"

#include <cerrno>
#include <utility>

namespace tarnwick {

RuntimeError::RuntimeError(int code, std::string file)
    : code(code), file(std::move(file)), message_("Runtime error " + std::to_string(code)) {
  if (!this->file.empty()) message_ += " (" + this->file + ")";
}

void RaiseRuntimeError(int code, std::string_view file) {
  throw RuntimeError(code, std::string(file));
}

void RaiseRuntimeError(const Status& failure) {
  RaiseRuntimeError(DosErrorOf(failure), failure.file);
}

int DosErrorOf(const Status& failure) {
  return DosErrorFromErrno(failure.errnoValue);
}

int DosErrorFromErrno(int errnoValue) {
  // DOS has no more than these few reasons for a failed open; each errno is
  // put where a DOS program would have seen the same situation.
  constexpr int kTooManyOpenFiles = 4;
  switch (errnoValue) {
    case ENOENT:
      return dos_error::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos_error::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos_error::kDiskWrite;
    case EIO:
      return dos_error::kDiskRead;
    case EEXIST:
      return dos_error::kFileExists;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ETXTBSY:
    default:
      return dos_error::kAccessDenied;
  }
}

}  // namespace tarnwick
