#pragma once
// Bringing messages into the new-mail directory: one message handed over
// by a transport, and the list of what was brought in before, so that
// importing or fetching again brings nothing in twice.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/message_text.h"
#include "platform/status.h"

namespace tarnwick::gateway {

enum class DeliveryStatus { kDelivered, kNotAMessage, kTooLarge, kCannotWrite };

struct Delivery {
  DeliveryStatus status = DeliveryStatus::kDelivered;
  std::string name;    // the new file's name in the directory
  std::string reason;  // why it was not delivered
};

// One message written into the new-mail directory as it comes, chunk by
// chunk through a buffer of fixed size, into a hidden temporary file that
// becomes a ".CNM" file only when Keep is called; any other end (a refusal,
// an error, the object gone) leaves nothing behind. A message of more than
// the limit's bytes is refused as soon as they have come.
class IncomingFile {
 public:
  IncomingFile(const std::string& newMailDirectory, std::uint64_t limit);
  ~IncomingFile();
  IncomingFile(const IncomingFile&) = delete;
  IncomingFile& operator=(const IncomingFile&) = delete;

  // Takes the next bytes of the message as the transport hands it over;
  // false when they cannot be taken (too large, or the file cannot be
  // written): the message is then refused and nothing more is taken.
  bool Add(std::string_view raw);
  // The last bytes have come: the text's end is made (a last line without
  // its end gets one) and taken into the key. True when the text is a
  // message (it begins with header lines). Keep does it when not done.
  bool EndText();
  // Completes the file under its final name (kDelivered: the file is
  // complete and flushed under its final name), or takes it away
  // (kNotAMessage, kCannotWrite, and a message too large).
  Delivery Keep();
  // Takes the file away.
  void Discard();

  bool tooLarge() const { return tooLarge_; }
  // Ok, or why the file could not be made or written.
  const Status& writeStatus() const { return error_; }
  std::uint64_t rawBytes() const { return rawBytes_; }
  // The raw bytes ended with CR LF, and how many of their lines begin
  // with a dot: what tells a whole POP3 message from a cut one.
  bool endsWithCrLf() const { return lastTwo_[0] == '\r' && lastTwo_[1] == '\n'; }
  std::uint64_t dotLines() const { return dotLines_; }
  // What the message is known by when imported (MessageKey of its text);
  // whole only after EndText.
  std::string Key() const { return key_.Key(); }

 private:
  bool Flush();

  std::string directory_;
  std::uint64_t limit_;
  std::string temporary_;
  int fd_ = -1;
  Status error_;
  bool tooLarge_ = false;
  std::uint64_t rawBytes_ = 0;
  std::uint64_t dotLines_ = 0;
  char lastTwo_[2] = {'\n', '\n'};  // a message starts as if after a line end
  bool textEnded_ = false;
  bool isMessage_ = false;
  NewMailTextStream text_;
  MessageKeyStep key_;
  std::string buffer_;
};

// A file of keys (one a line) of what was brought in before: the
// Message-IDs or checksums of imported messages, the server's names of
// fetched ones. A key is added only after its message is safely in place.
class SeenList {
 public:
  // Reads the file; a missing file is an empty list.
  explicit SeenList(std::string path);
  bool Has(const std::string& key) const { return keys_.count(key) != 0; }
  // Adds the keys and flushes them to the file in one write; the status
  // names the list's file.
  Status Add(const std::vector<std::string>& keys);
  Status Add(const std::string& key) { return Add(std::vector<std::string>{key}); }
  // Keeps only the keys that are still wanted (the rest are written away).
  Status KeepOnly(const std::set<std::string>& wanted);
  const std::set<std::string>& keys() const { return keys_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::set<std::string> keys_;
};

}  // namespace tarnwick::gateway
