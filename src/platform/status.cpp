/*
 * Makes failed statuses from errno values or the program's own reasons, and puts them into words.
 */
#include "platform/status.h"

#include <cstring>

namespace tarnwick {

std::string Status::Message() const {
  if (ok()) return {};
  return file.empty() ? reason : file + ": " + reason;
}

Status ErrnoStatus(int errnoValue, std::string file) {
  if (errnoValue == 0) return {};
  return {errnoValue, std::move(file), std::strerror(errnoValue)};
}

Status FailedStatus(std::string file, std::string reason) {
  // With errno 0, only a non-empty reason keeps ok() false.
  return {0, std::move(file), std::move(reason)};
}

}  // namespace tarnwick
