/*
 * Converts list records to and from their packed 294-byte disk form, finds and moves them in the
 * list file, and reads message text line by line through a buffer. List access by position goes
 * through the date-order table to a record number, then to a byte offset, and only then reads or
 * writes; the variants without a position work wherever the file stands. Message reading keeps all
 * its state in the reader: StartReader must come first, then ReadFolderLine is repeated until an
 * end flag is set.
 */
#include "store/records.h"

#include "platform/runtime_error.h"
#include "store/simd/record_text.h"

namespace tarnwick {
namespace {

// A text field takes its capacity plus one length byte, so each offset follows from the field
// before: from is 0 + 1 + 63 = 64, subject ends at 128 + 1 + 80 = 209. Moving one makes existing
// index files decode wrongly.
constexpr std::size_t kFromOffset = 0;
constexpr std::size_t kToOffset = 64;
constexpr std::size_t kSubjectOffset = 128;
constexpr std::size_t kDateTextOffset = 209;
constexpr std::size_t kDateKeyOffset = 254;
constexpr std::size_t kSizeOffset = 258;
constexpr std::size_t kBodySizeOffset = 262;
constexpr std::size_t kFileNameOffset = 266;
constexpr std::size_t kMarkOffset = 282;
constexpr std::size_t kSelectedOffset = kSelectedFlagOffset;
constexpr std::size_t kDeletedOffset = 284;
constexpr std::size_t kOffsetOffset = 285;
constexpr std::size_t kStatusOffset = 289;
constexpr std::size_t kChecksumOffset = 290;

// Goes through unsigned so that negative values shift out predictably: -2 is stored as FE FF FF
// FF.
void PutInt32(RecordBytes& bytes, std::size_t at, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(u >> (8 * i));
}

std::int32_t GetInt32(std::span<const std::uint8_t, kIndexRecordSize> bytes, std::size_t at) {
  std::uint32_t u = 0;
  // Each byte is widened before the shift; as a plain int, a top byte of 0x80 or more would not
  // fit when shifted by 24.
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
  return static_cast<std::int32_t>(u);
}

// The whole field: the length, the text and zeros up to the capacity.
template <std::size_t Capacity>
void PutText(RecordBytes& bytes, std::size_t at, const ShortText<Capacity>& text) {
  const std::size_t size = text.size();
  bytes[at] = static_cast<std::uint8_t>(size);
  // text.data() holds Capacity bytes: the text and what lies after it.
  simd::PutPaddedText<Capacity>(bytes.data() + at + 1, text.data(), size);
}

// A length byte larger than the capacity (a damaged record) is cut to it.
template <std::size_t Capacity>
void GetText(std::span<const std::uint8_t, kIndexRecordSize> bytes, std::size_t at,
             ShortText<Capacity>& text) {
  const std::size_t length = std::min<std::size_t>(bytes[at], Capacity);
  text.assign(std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 1), length));
}

}  // namespace

RecordBytes EncodeIndexRecord(const IndexRecord& record) {
  // Every byte is written below, the texts to their whole capacity.
  static_assert(kChecksumOffset + 4 == kIndexRecordSize);
  // Left uninitialised, so a gap between the fields would put indeterminate bytes on disk.
  RecordBytes bytes;
  PutText(bytes, kFromOffset, record.from);
  PutText(bytes, kToOffset, record.to);
  PutText(bytes, kSubjectOffset, record.subject);
  PutText(bytes, kDateTextOffset, record.dateText);
  PutInt32(bytes, kDateKeyOffset, record.dateKey);
  PutInt32(bytes, kSizeOffset, record.size);
  PutInt32(bytes, kBodySizeOffset, record.bodySize);
  PutText(bytes, kFileNameOffset, record.fileName);
  bytes[kMarkOffset] = static_cast<std::uint8_t>(record.mark);
  bytes[kSelectedOffset] = record.selected;
  bytes[kDeletedOffset] = record.deleted;
  PutInt32(bytes, kOffsetOffset, record.offset);
  bytes[kStatusOffset] = record.status;
  PutInt32(bytes, kChecksumOffset, record.checksum);
  return bytes;
}

IndexRecord DecodeIndexRecord(std::span<const std::uint8_t, kIndexRecordSize> bytes) {
  IndexRecord record;
  GetText(bytes, kFromOffset, record.from);
  GetText(bytes, kToOffset, record.to);
  GetText(bytes, kSubjectOffset, record.subject);
  GetText(bytes, kDateTextOffset, record.dateText);
  record.dateKey = GetInt32(bytes, kDateKeyOffset);
  record.size = GetInt32(bytes, kSizeOffset);
  record.bodySize = GetInt32(bytes, kBodySizeOffset);
  GetText(bytes, kFileNameOffset, record.fileName);
  record.mark = static_cast<char>(bytes[kMarkOffset]);
  record.selected = bytes[kSelectedOffset];
  record.deleted = bytes[kDeletedOffset];
  record.offset = GetInt32(bytes, kOffsetOffset);
  record.status = bytes[kStatusOffset];
  record.checksum = GetInt32(bytes, kChecksumOffset);
  return record;
}

// Must read the same offsets as DecodeIndexRecord; only the short file name is copied as text.
MessagePlace DecodeMessagePlace(std::span<const std::uint8_t, kIndexRecordSize> bytes) {
  MessagePlace place;
  place.offset = GetInt32(bytes, kOffsetOffset);
  place.size = GetInt32(bytes, kSizeOffset);
  GetText(bytes, kFileNameOffset, place.fileName);
  place.deleted = bytes[kDeletedOffset] != 0;
  return place;
}

// A record reused for the next message still carries the previous size, bodySize, fileName and
// offset until the caller sets them.
void ClearIndexRecord(IndexRecord& record) {
  record.from = "???";
  record.to = "???";
  record.subject = "";
  record.dateText = "";
  record.mark = ' ';
  record.selected = 0;
  record.deleted = 0;
  record.status = 0;
  record.checksum = 0;
  record.dateKey = 0;
}

// --- The shown list ---------------------------------------------------------

void SeekRecordNumber(MessageList& list, std::int32_t number) {
  // Widened before multiplying: record 7304367 starts at byte 2147483898, past the 32-bit range.
  list.ListFile.Seek(static_cast<std::int64_t>(number) *
                     static_cast<std::int64_t>(kIndexRecordSize));
}

std::int32_t RecordNumberOf(const MessageList& list, std::int32_t position) {
  // With OrderTable {2, 0, 1}, position 0 gives record 2. A position the table does not cover,
  // such as 3, stands for itself.
  if (list.DateOrderActive && position >= 0 &&
      static_cast<std::size_t>(position) < list.OrderTable.size()) {
    return list.OrderTable[static_cast<std::size_t>(position)];
  }
  return position;
}

void SeekListRecord(MessageList& list, std::int32_t position) {
  SeekRecordNumber(list, RecordNumberOf(list, position));
}

IndexRecord ReadRecord(MessageList& list) {
  RecordBytes bytes{};
  list.ListFile.ReadExact(bytes.data(), bytes.size());
  ++list.recordReads;
  return DecodeIndexRecord(bytes);
}

void WriteRecord(MessageList& list, const IndexRecord& record) {
  const RecordBytes bytes = EncodeIndexRecord(record);
  list.ListFile.Write(bytes.data(), bytes.size());
}

IndexRecord ReadRecord(MessageList& list, std::int32_t position) {
  SeekListRecord(list, position);
  return ReadRecord(list);
}

// Seeks again even straight after a read of the same position, because that read left the file on
// the following record, which would be overwritten.
void WriteRecord(MessageList& list, std::int32_t position, const IndexRecord& record) {
  SeekListRecord(list, position);
  WriteRecord(list, record);
}

std::int32_t CountRecords(const File& file) {
  // The division drops an incomplete record at the end: 600 bytes count as 2 records.
  return static_cast<std::int32_t>(file.Size() / static_cast<std::int64_t>(kIndexRecordSize));
}

// Closes only the file; ListCount and the order tables keep their values.
void CloseList(MessageList& list) {
  if (list.ListFile.IsOpen()) list.ListFile.Close();
}

// --- FolderReader -----------------------------------------------------------

void FillReadBuffer(FolderReader& reader) {
  // bufferBase is not touched here, so the caller must set it to the file offset of the first byte
  // about to be read.
  reader.bufferCount =
      static_cast<std::uint32_t>(reader.file.ReadSome(reader.buffer.data(), reader.buffer.size()));
  reader.bufferPos = 0;
}

void StartReader(FolderReader& reader, File file, FolderKind kind, std::int64_t offset,
                 std::int64_t readLimit) {
  reader.file = std::move(file);
  reader.kind = kind;
  reader.file.Seek(offset);
  reader.bufferBase = offset;
  reader.ReadLimit = readLimit;
  FillReadBuffer(reader);
  reader.AtFileEnd = false;
  reader.AtMessageEnd = false;
  reader.CurrentLine.clear();
}

void ReadFolderLine(FolderReader& reader) {
  std::string& line = reader.CurrentLine;
  line.clear();
  for (;;) {
    if (reader.bufferPos >= reader.bufferCount) {
      // Advances by the old count before the refill replaces it: a full first buffer read from
      // offset 1000 makes the next base 5096.
      reader.bufferBase += reader.bufferCount;
      FillReadBuffer(reader);
      if (reader.bufferCount == 0) {
        reader.AtMessageEnd = true;
        reader.AtFileEnd = true;
        return;
      }
    }
    // ReadLimit is an absolute file offset and its byte is not consumed. When a line feed lies
    // just before it, that line is returned without the flag, and the next call gives an empty
    // line with AtMessageEnd set.
    if (reader.bufferBase + reader.bufferPos >= reader.ReadLimit) {
      reader.AtMessageEnd = true;
      return;
    }
    const std::uint8_t byte = reader.buffer[reader.bufferPos++];
    if (byte == 0x0D) continue;
    // The marker is already consumed, so Position() lies just past it; in other kinds the byte is
    // ordinary text.
    if (byte == 0x1A && reader.kind == FolderKind::kFolder) {
      reader.AtMessageEnd = true;
      return;
    }
    if (byte == 0x0A) return;
    line.push_back(static_cast<char>(byte));
    // The rest of a longer line comes with the next call: 300 characters arrive as 255 and then
    // 45.
    if (line.size() >= 255) return;
  }
}

}  // namespace tarnwick
