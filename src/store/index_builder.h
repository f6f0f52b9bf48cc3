#pragma once
// Index building: makes ListFile describe every message of a folder file,
// mailbox file or digest, one index record per message. A folder's index
// lives beside it and grows by appending; a digest's list is rebuilt in
// the list temporary file each time it is opened.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/codepage.h"
#include "platform/platform.h"
#include "store/header_fields.h"
#include "store/notices.h"
#include "store/store.h"

namespace tarnwick {

// Works on store.shown (CurrentPath, CurrentKind, IndexPath). On return
// ListFile is open and ListCount holds its records; the folder file is closed.
// A build from the first message on is noted (kGeneratingIndex), so is one
// that appends records (kUpdatingIndex); an index larger than its folder is
// an alert, and the list is then left as the index has it.
void BuildIndex(Platform& platform, StoreNotices& notices, Store& store);

// The message an index's last record describes is still where the record
// says in the file of the given size: it begins there and scans to the
// record's size and body checksum (a message over 256 MB: begins and ends
// there). Another program may have moved or changed it.
bool LastRecordInPlace(File& folder, FolderKind kind, const IndexRecord& last,
                       std::int64_t folderSize);

// The read and replied flags of the records of an index that is rebuilt
// from scratch, found again by what each message is (size, body checksum, date),
// not by where it was: mail another program moved keeps its flags.
class StatusCarry {
 public:
  // Takes the flags of an old record; only records with a flag are kept.
  void Keep(const IndexRecord& record);
  // Sets on the record the flags of an old record of the same message, each
  // old record once.
  void Apply(IndexRecord& record);

 private:
  using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
  static Key KeyOf(const IndexRecord& r) { return {r.size, r.checksum, r.dateKey}; }
  std::multimap<Key, std::uint8_t> byMessage_;
};

// Scans to the end of the file.
constexpr std::int64_t kScanToEnd = std::numeric_limits<std::int64_t>::max();

// The records a fresh build makes of a folder, mailbox or digest file (a DOS
// path, or a host path from "/"), date keys carried, one by one in file
// order, up to the message that would begin at or after stopAt; a large
// file is scanned by several threads. Nothing is shown and no index is
// touched: the rewrites check a list against its file with it and index
// what they wrote.
void ScanFolderFile(Platform& platform, std::string_view path, FolderKind kind, std::int64_t stopAt,
                    const std::function<void(const IndexRecord& record)>& handler);

// --- Header lines -------------------------------------------------------------

// The fields of a header that make a record's From, To, Subject and date key.
enum class HeaderField { kNone, kOther, kFrom, kTo, kSubject, kReceived, kContentType };

// A From, To or Subject field of raw 8-bit text that is not UTF-8, taken
// before the header said its charset: it is taken again when the header
// ends, as the Content-Type field often comes after it.
struct FieldToRedo {
  HeaderField field = HeaderField::kNone;
  std::string text;
  bool cut = false;
};

// The values of From and To fields already taken in a build, by the raw
// text of the field: in a mailbox the same senders and recipients come back
// message after message, and decoding them again produces the same text. A
// parse that serves one message (a new-mail file) never makes the table.
class HeaderValueMemo {
 public:
  // The table is made when it is first needed. Its slots are enough for the
  // senders and recipients of a large list; each thread of a parallel build
  // keeps a smaller table.
  static constexpr std::size_t kDefaultSlots = 4096;
  HeaderValueMemo() = default;
  explicit HeaderValueMemo(std::size_t slots) : slots_(slots) {}
  // The value once taken from this field with the same reading, or null.
  const std::string* Find(std::string_view field, std::uint32_t reading);
  void Keep(std::string_view field, std::uint32_t reading, std::string_view value);

 private:
  struct Entry {
    std::string field;
    std::uint32_t reading = 0;
    std::string value;
  };
  Entry* SlotOf(std::string_view field);
  std::size_t slots_ = kDefaultSlots;
  std::vector<Entry> entries_;
  std::size_t asked_ = 0;
};

// What the header of one message has shown so far: the field that the next
// continuation line goes on, with its lines joined (RFC 5322 unfolding). It
// is kept over the messages of a build for the charset conversions it has
// opened; FinishHeader makes it ready for the next header.
struct HeaderParse {
  HeaderField field = HeaderField::kNone;
  // The field's text so far; of a Received field only what follows its
  // last ";", where the date stands.
  std::string text;
  bool receivedHasDate = false;  // the Received field has a ";"
  bool cut = false;              // the text ends where a line was cut at 255 characters
  std::size_t lastLineLength = 0;
  std::string value;    // the cleaned value of the field just ended
  std::string charset;  // the charset the header's Content-Type declares, if any
  std::vector<FieldToRedo> redo;
  HeaderDecodeBuffers buffers;
  HeaderValueMemo memo;
  CharsetConverter charsets;
};

// One header line: a line that begins a field, or one that goes on with
// the field before it. The value of From, To, Subject and Received is taken
// when the field ends; the Date and Time lines set dateText at once.
void ParseHeaderLine(std::string_view line, IndexRecord& record, HeaderParse& parse);
// The header has ended: its last field is taken.
void FinishHeader(IndexRecord& record, HeaderParse& parse);
// A header of one line.
void ParseHeaderLine(std::string_view line, IndexRecord& record);
// Upper-cases the line in place and sets the record's mark to "*" when the
// line shows an attachment (a part sent as a file, a uuencoded or Code91
// file).
void CheckAttachmentLine(std::string& line, IndexRecord& record);

}  // namespace tarnwick
