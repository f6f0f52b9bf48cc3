#pragma once
// What the store tells the user while it works: notes while long work goes
// on, failures the user must see before going on, and the progress of a
// directory listing and of the new-mail index being written. The store
// draws nothing and reads no key itself; whoever calls it hands in the
// StoreNotices that fit: the program's boxes (screen/store_notices.h), a
// recorder in a test, or SilentNotices where nobody looks.

#include <cstddef>
#include <string_view>

namespace tarnwick {

// Work the user waits for has begun; nothing is asked.
enum class StoreNote {
  kGeneratingIndex,   // a list is indexed from its first message on
  kUpdatingIndex,     // messages appended to a folder are added to its index
  kReadingDateTable,  // every record's date is read for the date order
  kSortingByDate,     // the list is sorted by those dates
};

// A failure the user must see before going on: it is reported, and the call
// returns once the user has answered with a key.
enum class StoreAlert {
  kIndexLargerThanFolder,  // the index describes more than its folder holds
  kWriteFailed,            // writing the message into `about` failed: nothing was filed
  kNewMailFileNotMade,     // no new file could be made in the directory `about`
  kTargetLocked,           // another program holds the lock of the file `about`
  kTargetMissing,          // the target folder could not be opened
};

class StoreNotices {
 public:
  virtual ~StoreNotices() = default;
  virtual void Note(StoreNote note) = 0;
  // about: the file or directory the failure concerns, empty when none.
  virtual void Alert(StoreAlert alert, std::string_view about) = 0;

  // The progress of a directory listing: it begins; it begins to read the
  // message file at path; that file is read (known: the new-mail index had
  // its flags).
  virtual void ListingBegins() = 0;
  virtual void ReadingFile(std::string_view path) = 0;
  virtual void FileRead(bool known) = 0;

  // The progress of writing the new-mail index: it begins; its file is open
  // and so many entries go into it; it is written.
  virtual void IndexBegins() = 0;
  virtual void IndexOpened(std::size_t entries) = 0;
  virtual void IndexWritten() = 0;
};

// For a run without a screen (the gateway, the benchmarks): every notice is
// dropped; the store's results say what happened all the same.
class SilentNotices final : public StoreNotices {
 public:
  void Note(StoreNote) override {}
  void Alert(StoreAlert, std::string_view) override {}
  void ListingBegins() override {}
  void ReadingFile(std::string_view) override {}
  void FileRead(bool) override {}
  void IndexBegins() override {}
  void IndexOpened(std::size_t) override {}
  void IndexWritten() override {}
};

}  // namespace tarnwick
