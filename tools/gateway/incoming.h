#pragma once
// Bringing messages into the new-mail directory: one message handed over
// by a transport, and the list of what was brought in before, so that
// importing or fetching again brings nothing in twice.

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::gateway {

enum class DeliveryStatus { kDelivered, kNotAMessage, kCannotWrite };

struct Delivery {
  DeliveryStatus status = DeliveryStatus::kDelivered;
  std::string name;    // the new file's name in the directory
  std::string reason;  // why it was not delivered
};

// Writes the message as a new ".CNM" file of the new-mail directory; only
// kDelivered means the file is complete and flushed under its final name.
Delivery DeliverMessage(const std::string& newMailDirectory, std::string_view raw);

// A file of keys (one a line) of what was brought in before: the
// Message-IDs or checksums of imported messages, the server's names of
// fetched ones. A key is added only after its message is safely in place.
class SeenList {
 public:
  // Reads the file; a missing file is an empty list.
  explicit SeenList(std::string path);
  bool Has(const std::string& key) const { return keys_.count(key) != 0; }
  // Adds the keys and flushes them to the file in one write; false with
  // errno on failure.
  bool Add(const std::vector<std::string>& keys);
  bool Add(const std::string& key) { return Add(std::vector<std::string>{key}); }
  // Keeps only the keys that are still wanted (the rest are written away).
  bool KeepOnly(const std::set<std::string>& wanted);
  const std::set<std::string>& keys() const { return keys_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::set<std::string> keys_;
};

}  // namespace tarnwick::gateway
