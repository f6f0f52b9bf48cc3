/*
 * Streams one incoming message to disk under a size limit, and keeps a file of keys for messages
 * already taken. Raw chunks pass through the text converter into a buffer, the newly converted
 * bytes feed the key, and a full buffer goes to the temporary file. After the last Add, EndText
 * closes the text, and Keep then flushes, syncs, closes and places the file in that order. Discard
 * is the shared way out on refusal or error. The key list changes in memory only after its file
 * was written.
 */
#include "gateway/incoming.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "gateway/message_text.h"
#include "gateway/safe_files.h"

namespace tarnwick::gateway {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}  // namespace

IncomingFile::IncomingFile(const std::string& newMailDirectory, std::uint64_t limit)
    : directory_(newMailDirectory), limit_(limit) {
  if (Result<TemporaryFile> temporary = OpenTemporary(directory_)) {
    fd_ = temporary->fd;
    temporary_ = std::move(temporary->path);
  } else {
    error_ = temporary.status();
  }
  buffer_.reserve(kBufferSize + kBufferSize / 8);
}

IncomingFile::~IncomingFile() {
  Discard();
}

// Each handle is reset once released, so a second call, or the destructor after Keep, releases
// nothing twice.
void IncomingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  buffer_.clear();
}

bool IncomingFile::Add(std::string_view raw) {
  if (tooLarge_ || !error_.ok()) return false;
  // The min keeps the unsigned subtraction from wrapping. With a limit of 100 and 90 bytes taken,
  // 10 more pass and 11 are refused.
  if (raw.size() > limit_ - std::min(limit_, rawBytes_)) {
    tooLarge_ = true;
    rawBytes_ += raw.size();
    Discard();
    return false;
  }
  for (const char c : raw) {
    if (c == '.' && lastTwo_[1] == '\n') ++dotLines_;
    lastTwo_[0] = lastTwo_[1];
    lastTwo_[1] = c;
  }
  rawBytes_ += raw.size();
  const std::size_t before = buffer_.size();
  text_.Add(raw, buffer_);
  // Only the bytes this chunk appended go into the key; those still waiting in the buffer were
  // counted before.
  key_.Add(std::string_view(buffer_).substr(before));
  return buffer_.size() < kBufferSize || Flush();
}

bool IncomingFile::Flush() {
  if (error_.ok()) error_ = WriteToFile(fd_, buffer_);
  buffer_.clear();
  if (!error_.ok()) Discard();
  return error_.ok();
}

bool IncomingFile::EndText() {
  if (textEnded_) return isMessage_;
  textEnded_ = true;
  const std::size_t before = buffer_.size();
  isMessage_ = error_.ok() && text_.Finish(buffer_);
  key_.Add(std::string_view(buffer_).substr(before));
  return isMessage_;
}

Delivery IncomingFile::Keep() {
  Delivery delivery;
  if (tooLarge_) {
    delivery.status = DeliveryStatus::kTooLarge;
    delivery.reason = "the message is larger than " + std::to_string(limit_) + " bytes";
    return delivery;
  }
  const bool isMessage = EndText();
  if (error_.ok() && !isMessage) {
    Discard();
    delivery.status = DeliveryStatus::kNotAMessage;
    delivery.reason = "the message does not begin with header lines";
    return delivery;
  }
  if (Flush() && ::fsync(fd_) != 0) error_ = ErrnoStatus(errno, temporary_);
  if (fd_ >= 0 && ::close(fd_) != 0 && error_.ok()) error_ = ErrnoStatus(errno, temporary_);
  // Cleared even when close fails, so that Discard does not close the same number again.
  fd_ = -1;
  if (error_.ok()) {
    const WrittenFile placed = PlaceNewFile(directory_, temporary_, "CNM");
    temporary_.clear();
    error_ = placed.status;
    delivery.name = placed.name;
  }
  if (!error_.ok()) {
    Discard();
    delivery.status = DeliveryStatus::kCannotWrite;
    delivery.reason = error_.reason;
  }
  return delivery;
}

SeenList::SeenList(std::string path) : path_(std::move(path)) {
  const Result<std::string> bytes = ReadWholeFile(path_);
  if (!bytes) return;
  std::size_t pos = 0;
  while (pos < bytes->size()) {
    std::size_t end = bytes->find('\n', pos);
    if (end == std::string::npos) end = bytes->size();
    // Blank lines give no key; a last line without an LF still does.
    if (end > pos) keys_.insert(bytes->substr(pos, end - pos));
    pos = end + 1;
  }
}

Status SeenList::Add(const std::vector<std::string>& keys) {
  std::string lines;
  for (const std::string& key : keys) {
    if (!Has(key)) lines += key + "\n";
  }
  if (lines.empty()) return {};
  const WrittenFile written = AppendToFile(path_, lines);
  if (!written.status.ok()) return ErrnoStatus(written.status.errnoValue, path_);
  keys_.insert(keys.begin(), keys.end());
  return {};
}

Status SeenList::KeepOnly(const std::set<std::string>& wanted) {
  std::set<std::string> kept;
  std::string bytes;
  for (const std::string& key : keys_) {
    if (wanted.count(key) == 0) continue;
    kept.insert(key);
    bytes += key + "\n";
  }
  // Nothing was dropped, so the file stays as it is; wanted keys missing from the list are not
  // added.
  if (kept.size() == keys_.size()) return {};
  const WrittenFile written = ReplaceFile(path_, bytes);
  if (!written.status.ok()) return ErrnoStatus(written.status.errnoValue, path_);
  keys_ = std::move(kept);
  return {};
}

}  // namespace tarnwick::gateway
