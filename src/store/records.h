#pragma once
// The list record, the shown list and the buffered message reader.
//
// Every list the user sees is backed by one open file of fixed-size index
// records, the ListFile. A command reads the record it works on with
// ReadRecord, hands it to the functions it calls, and writes it back with
// WriteRecord when it changed it. Positions, counts and record numbers are
// 32-bit here, so lists far beyond the 4001 messages of the old DOS tables
// work; nothing on disk stores a count.

#include <array>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace tarnwick {

// --- FolderKind -------------------------------------------------------------
enum class FolderKind : int {
  kNewMail = 0,     // directory of "CNM" files
  kOutbox = 1,      // directory of "101" files
  kFolder = 2,      // ".vud" folder file
  kMailbox = 3,     // mailbox file of "From " lines
  kMailbox2 = 4,    // the same
  kHix = 5,         // HIX digest
  kCoderList = 6,   // coder-list digest (RFC 1153 layout)
  kCoderHu = 7,     // coder_hu digest
  kMessageDir = 8,  // directory of "MSG" files
};

// The number a kind has in "folders.ini" (and in tests' messages).
constexpr int KindNumber(FolderKind kind) {
  return static_cast<int>(kind);
}
inline std::ostream& operator<<(std::ostream& out, FolderKind kind) {
  return out << KindNumber(kind);
}

// The kinds that keep one file per message, listed anew from a directory;
// the others keep all their messages in one file with an index.
constexpr bool IsDirectoryKind(FolderKind kind) {
  return kind == FolderKind::kNewMail || kind == FolderKind::kOutbox ||
         kind == FolderKind::kMessageDir;
}
// The two kinds of mailbox file, messages each begun by a "From " line.
constexpr bool IsMailboxKind(FolderKind kind) {
  return kind == FolderKind::kMailbox || kind == FolderKind::kMailbox2;
}
// The digests, split into their articles when they are opened.
constexpr bool IsDigestKind(FolderKind kind) {
  return kind == FolderKind::kHix || kind == FolderKind::kCoderList || kind == FolderKind::kCoderHu;
}

// --- IndexRecord ------------------------------------------------------------

constexpr std::size_t kIndexRecordSize = 294;
constexpr std::size_t kFolderHeaderSize = 128;

struct IndexRecord {
  ShortText<63> from;
  ShortText<63> to;
  ShortText<80> subject;
  ShortText<44> dateText;
  std::int32_t dateKey = 0;   // minutes in a calendar of 31-day months from 1980; 0 = no date
  std::int32_t size = 0;      // the whole message in bytes
  std::int32_t bodySize = 0;  // from after the empty line ending the header to the message's end
  ShortText<15> fileName;     // own file of a message in the directory kinds
  char mark = ' ';            // '*' when an attachment was seen
  std::uint8_t selected = 0;
  std::uint8_t deleted = 0;
  std::int32_t offset = 0;    // first byte of the message in its folder, mailbox or digest
  std::uint8_t status = 0;    // bit 0 read, bit 1 replied, bits 2-5 from the new-mail index
  std::int32_t checksum = 0;  // rolling checksum of the body lines
};

// The bits of IndexRecord::status that the list shows: "r" read, and
// read and replied.
inline constexpr std::uint8_t kReadBit = 1;
inline constexpr std::uint8_t kRepliedBit = 2;

inline void MarkRead(IndexRecord& record) {
  record.status |= kReadBit;
}
inline void MarkReplied(IndexRecord& record) {
  record.status |= kRepliedBit;
}

using RecordBytes = std::array<std::uint8_t, kIndexRecordSize>;

// Where the selected flag lies in the on-disk form: the commands that only
// change selections write back that one byte.
constexpr std::size_t kSelectedFlagOffset = 283;

// The on-disk form: packed, little-endian, each text a length byte followed
// by as many bytes as its capacity (zeros beyond the length).
RecordBytes EncodeIndexRecord(const IndexRecord& record);
IndexRecord DecodeIndexRecord(std::span<const std::uint8_t, kIndexRecordSize> bytes);

// Where a record's message lies and whether it is marked deleted, read
// from the on-disk form without the texts: for commands that go over the
// messages of a long list.
struct MessagePlace {
  std::int32_t offset = 0;
  std::int32_t size = 0;
  ShortText<15> fileName;
  bool deleted = false;
};
MessagePlace DecodeMessagePlace(std::span<const std::uint8_t, kIndexRecordSize> bytes);

// Prepares a record for a new message: from and to "???", other texts
// empty, flags, mark, checksum and dateKey cleared; size, bodySize, fileName
// and offset stay as they were.
void ClearIndexRecord(IndexRecord& record);

// --- The shown list ---------------------------------------------------------

struct MessageList {
  File ListFile;               // records of the shown list, open while it is shown
  std::int32_t ListCount = 0;  // records in ListFile
  // Date order: list position -> record number, and the sort keys beside it.
  std::vector<std::int32_t> OrderTable;
  std::vector<std::int32_t> KeyTable;
  bool DateOrderActive = false;
  // Record reads of ListFile so far; lets tests see that drawing a page
  // reads only the records it shows.
  long recordReads = 0;
};

// The record number of list position p (through OrderTable while date
// order is active).
std::int32_t RecordNumberOf(const MessageList& list, std::int32_t position);
// Positions ListFile on the record of list position p (through OrderTable
// while date order is active).
void SeekListRecord(MessageList& list, std::int32_t position);
// Record number n of ListFile (file order, no date order).
void SeekRecordNumber(MessageList& list, std::int32_t number);
// Reads or writes the record at the file position, which then moves past it.
IndexRecord ReadRecord(MessageList& list);
void WriteRecord(MessageList& list, const IndexRecord& record);
// Reads or writes the record of list position p (through OrderTable while
// date order is active).
IndexRecord ReadRecord(MessageList& list, std::int32_t position);
void WriteRecord(MessageList& list, std::int32_t position, const IndexRecord& record);
// Number of whole records in ListFile.
std::int32_t CountRecords(const File& file);
void CloseList(MessageList& list);

// --- FolderReader -----------------------------------------------------------

constexpr std::size_t kReadBufferSize = 4096;
constexpr std::int32_t kNoReadLimit = 2147483647;

struct FolderReader {
  File file;
  std::array<std::uint8_t, kReadBufferSize> buffer{};
  std::uint32_t bufferCount = 0;
  std::uint32_t bufferPos = 0;
  std::int64_t bufferBase = 0;
  std::int64_t ReadLimit = kNoReadLimit;
  bool AtFileEnd = false;
  bool AtMessageEnd = false;
  // FolderKind of the file being read: 0x1A ends a message only in kind 2.
  FolderKind kind = FolderKind::kFolder;
  std::string CurrentLine;  // at most 255 characters

  std::int64_t Position() const { return bufferBase + bufferPos; }
};

// Reads up to 4096 bytes at the file's position into the buffer.
void FillReadBuffer(FolderReader& reader);
// Sets CurrentLine to the next line of the current message (at most 255
// characters, CR dropped, LF consumed) and updates the end flags; the call
// that detects the end still returns the characters gathered.
void ReadFolderLine(FolderReader& reader);
// Sets the reader up at offset with ReadLimit, then fills the buffer.
void StartReader(FolderReader& reader, File file, FolderKind kind, std::int64_t offset,
                 std::int64_t readLimit);

}  // namespace tarnwick
