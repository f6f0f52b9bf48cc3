#include "gateway/incoming.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "gateway/message_text.h"
#include "gateway/safe_files.h"

namespace tarnwick::gateway {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}  // namespace

IncomingFile::IncomingFile(const std::string& newMailDirectory, std::uint64_t limit)
    : directory_(newMailDirectory), limit_(limit) {
  fd_ = OpenTemporary(directory_, temporary_);
  if (fd_ < 0) error_ = errno;
  buffer_.reserve(kBufferSize + kBufferSize / 8);
}

IncomingFile::~IncomingFile() {
  Discard();
}

void IncomingFile::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  buffer_.clear();
}

bool IncomingFile::Add(std::string_view raw) {
  if (tooLarge_ || error_ != 0) return false;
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
  key_.Add(std::string_view(buffer_).substr(before));
  return buffer_.size() < kBufferSize || Flush();
}

bool IncomingFile::Flush() {
  if (error_ == 0) error_ = WriteToFile(fd_, buffer_);
  buffer_.clear();
  if (error_ != 0) Discard();
  return error_ == 0;
}

bool IncomingFile::EndText() {
  if (textEnded_) return isMessage_;
  textEnded_ = true;
  const std::size_t before = buffer_.size();
  isMessage_ = error_ == 0 && text_.Finish(buffer_);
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
  if (error_ == 0 && !isMessage) {
    Discard();
    delivery.status = DeliveryStatus::kNotAMessage;
    delivery.reason = "the message does not begin with header lines";
    return delivery;
  }
  if (Flush() && ::fsync(fd_) != 0) error_ = errno;
  if (fd_ >= 0 && ::close(fd_) != 0 && error_ == 0) error_ = errno;
  fd_ = -1;
  if (error_ == 0) {
    const WriteOutcome outcome = PlaceNewFile(directory_, temporary_, "CNM");
    temporary_.clear();
    error_ = outcome.errnoValue;
    delivery.name = outcome.name;
  }
  if (error_ != 0) {
    Discard();
    delivery.status = DeliveryStatus::kCannotWrite;
    delivery.reason = std::strerror(error_);
  }
  return delivery;
}

SeenList::SeenList(std::string path) : path_(std::move(path)) {
  std::string bytes;
  if (!ReadWholeFile(path_, bytes)) return;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    if (end > pos) keys_.insert(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
}

bool SeenList::Add(const std::vector<std::string>& keys) {
  std::string lines;
  for (const std::string& key : keys) {
    if (!Has(key)) lines += key + "\n";
  }
  if (lines.empty()) return true;
  const WriteOutcome outcome = AppendToFile(path_, lines);
  if (outcome.errnoValue != 0) {
    errno = outcome.errnoValue;
    return false;
  }
  keys_.insert(keys.begin(), keys.end());
  return true;
}

bool SeenList::KeepOnly(const std::set<std::string>& wanted) {
  std::set<std::string> kept;
  std::string bytes;
  for (const std::string& key : keys_) {
    if (wanted.count(key) == 0) continue;
    kept.insert(key);
    bytes += key + "\n";
  }
  if (kept.size() == keys_.size()) return true;
  const WriteOutcome outcome = ReplaceFile(path_, bytes);
  if (outcome.errnoValue != 0) {
    errno = outcome.errnoValue;
    return false;
  }
  keys_ = std::move(kept);
  return true;
}

}  // namespace tarnwick::gateway
