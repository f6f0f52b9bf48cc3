#include "gateway/incoming.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "gateway/message_text.h"
#include "gateway/safe_files.h"

namespace tarnwick::gateway {

Delivery DeliverMessage(const std::string& newMailDirectory, std::string_view raw) {
  Delivery delivery;
  const std::optional<std::string> text = ToNewMailText(raw);
  if (!text) {
    delivery.status = DeliveryStatus::kNotAMessage;
    delivery.reason = "the message does not begin with header lines";
    return delivery;
  }
  const WriteOutcome outcome = WriteNewFile(newMailDirectory, *text, "CNM");
  if (outcome.errnoValue != 0) {
    delivery.status = DeliveryStatus::kCannotWrite;
    delivery.reason = outcome.Reason();
    return delivery;
  }
  delivery.name = outcome.name;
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
