#pragma once
// The one result of an operation that can fail for a reason its caller
// reports or acts on: a Status says whether all went well and, when not,
// the system's error number, the file concerned and the reason in words.
// Result<T> is a value, or the Status that tells why there is none.
//
// An input/output error on a file a command needs does not come back this
// way: it ends the program through the run-time error (runtime_error.h).
// A Status is for the failures the program goes on after: a file that may
// be missing, a rewrite refused, a message the gateway cannot write.

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace tarnwick {

struct Status {
  // The system's error number (errno); 0 when all went well, or for a
  // failure of the program's own finding, which then has a reason.
  int errnoValue = 0;
  // The file, directory or server concerned, as the program names it.
  std::string file;
  // Why it failed, in words; empty when all went well.
  std::string reason;

  bool ok() const { return errnoValue == 0 && reason.empty(); }
  // "FILE: REASON", or the reason alone when no file is named; empty for
  // a status that is ok.
  std::string Message() const;
};

// The failure the system reported with errnoValue, its reason the system's
// text for it ("No space left on device"); a status that is ok for 0.
Status ErrnoStatus(int errnoValue, std::string file = {});
// A failure of the program's own finding.
Status FailedStatus(std::string file, std::string reason);

// A value, or the failed Status that tells why there is none.
template <typename T>
class Result {
 public:
  // Both convert on return: "return file;" and "return ErrnoStatus(...);".
  // failure must not be ok: a result without a value has a reason.
  Result(T value) : value_(std::move(value)) {}
  Result(Status failure) : status_(std::move(failure)) { assert(!status_.ok()); }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Ok for a result that holds its value.
  const Status& status() const { return status_; }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // The value, or fallback when there is none.
  T value_or(T fallback) const& { return value_ ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace tarnwick
