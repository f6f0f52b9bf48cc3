#include "reading/body_search.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/cores.h"
#include "platform/runtime_error.h"
#include "reading/export.h"
#include "reading/part_header.h"
#include "reading/parts.h"
#include "reading/text_tools.h"
#include "screen/boxes.h"
#include "screen/line_editor.h"
#include "store/code91.h"
#include "store/header_fields.h"
#include "store/list_blocks.h"
#include "store/list_search.h"
#include "store/mime_codecs.h"

namespace tarnwick {
namespace {

using text::Contains;
using text::IsUuBeginLine;
using text::StartsWith;

// --- Letter case -------------------------------------------------------------------

constexpr std::array<char, 128> kAsciiFolds = [] {
  std::array<char, 128> folds{};
  for (int c = 0; c < 128; ++c) {
    folds[static_cast<std::size_t>(c)] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return folds;
}();

// Appends the folded form of UTF-8 text; false, with out as it was, at the
// first byte that is not UTF-8 (unless asked to keep such bytes as they are).
bool AppendFoldedUtf8(std::string_view utf8, std::string& out, bool keepOtherBytes) {
  const std::size_t before = out.size();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const auto byte = static_cast<std::uint8_t>(utf8[pos]);
    if (byte < 0x80) {
      out.push_back(kAsciiFolds[byte]);
      ++pos;
      continue;
    }
    char32_t code = 0;
    if (ReadUtf8(utf8, pos, code)) {
      AppendUtf8(out, FoldedCase(code));
    } else if (keepOtherBytes) {
      out.push_back(utf8[pos++]);
    } else {
      out.resize(before);
      return false;
    }
  }
  return true;
}

// What each byte of a single-byte charset becomes: the folded UTF-8 of its
// character, at most four bytes.
struct ByteFolds {
  std::array<std::array<char, 4>, 256> bytes{};
  std::array<std::uint8_t, 256> lengths{};

  bool Set(std::uint8_t byte, std::string_view utf8) {
    std::string folded;
    AppendFoldedUtf8(utf8, folded, true);
    if (folded.size() > 4) return false;
    std::copy(folded.begin(), folded.end(), bytes[byte].begin());
    lengths[byte] = static_cast<std::uint8_t>(folded.size());
    return true;
  }
  void AppendTo(std::string_view text, std::string& out) const {
    const std::size_t before = out.size();
    out.resize(before + text.size() * 4);
    char* at = out.data() + before;
    for (const char c : text) {
      const auto byte = static_cast<std::uint8_t>(c);
      std::memcpy(at, bytes[byte].data(), 4);
      at += lengths[byte];
    }
    out.resize(static_cast<std::size_t>(at - out.data()));
  }
};

template <typename CodeOf>
ByteFolds FoldsOfCodes(CodeOf codeOf) {
  ByteFolds folds;
  for (int byte = 0; byte < 256; ++byte) {
    std::string utf8;
    AppendUtf8(utf8, codeOf(static_cast<std::uint8_t>(byte)));
    folds.Set(static_cast<std::uint8_t>(byte), utf8);
  }
  return folds;
}

// Charsets that a byte at a time would read wrongly: a byte's meaning
// there hangs on the bytes before it.
bool IsStatefulCharset(std::string_view charset) {
  return charset == "utf-7" || StartsWith(charset, "iso-2022") || StartsWith(charset, "utf-16") ||
         StartsWith(charset, "utf-32") || StartsWith(charset, "ucs-") || StartsWith(charset, "hz");
}

// How the text of a part is read, as the viewer's TextDecoder reads it.
enum class Reading {
  kUndeclared,  // UTF-8 when it is well-formed, else the bytes of the undeclared table
  kTable,       // a single-byte charset, a byte at a time
  kDecoder,     // any other charset, through TextDecoder
};

struct CharsetReading {
  Reading reading = Reading::kUndeclared;
  ByteFolds folds;  // kTable only
};

// The readings of the charsets met so far, and the conversions behind
// them; one per thread, since a conversion keeps state.
class Charsets {
 public:
  Charsets()
      : cwi_(FoldsOfCodes([](std::uint8_t b) { return CwiToUnicode(b); })),
        letterTable_(FoldsOfCodes([](std::uint8_t b) { return CwiToUnicode(WinToCwi()[b]); })) {
    const std::optional<ByteFolds> windows = SingleByteFolds("windows-1250");
    windows1250_ = windows ? *windows : letterTable_;
  }

  const ByteFolds& FoldsOfUndeclared(Undeclared reading) const {
    switch (reading) {
      case Undeclared::kCwi:
        return cwi_;
      case Undeclared::kLetterTable:
        return letterTable_;
      case Undeclared::kWindows1250:
        return windows1250_;
    }
    return cwi_;
  }

  // Text that declares no charset, UTF-8 or US-ASCII reads as undeclared
  // text; so does a charset the C library does not know.
  const CharsetReading& ReadingOf(const std::string& charset) {
    auto found = readings_.find(charset);
    if (found != readings_.end()) return *found->second;
    auto reading = std::make_unique<CharsetReading>();
    const bool undeclared = charset.empty() || charset == "utf-8" || charset == "utf8" ||
                            charset == "us-ascii" || charset == "ascii";
    if (!undeclared && converter.Knows(charset)) {
      const std::optional<ByteFolds> folds =
          IsStatefulCharset(charset) ? std::nullopt : SingleByteFolds(charset);
      reading->reading = folds ? Reading::kTable : Reading::kDecoder;
      if (folds) reading->folds = *folds;
    }
    return *readings_.emplace(charset, std::move(reading)).first->second;
  }

  CharsetConverter converter;

 private:
  // The folds of a charset whose every byte is one character by itself, as
  // the whole run of its bytes converts; nothing for any other charset.
  std::optional<ByteFolds> SingleByteFolds(std::string_view charset) {
    ByteFolds folds;
    std::string joined;
    std::string high;
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      if (byte < 0x80) {
        // ASCII reads alike in every charset mail uses but UTF-7.
        folds.Set(static_cast<std::uint8_t>(byte), std::string_view(&c, 1));
        continue;
      }
      std::string utf8;
      std::size_t waiting = 0;
      if (!converter.AppendAsUtf8(charset, std::string_view(&c, 1), utf8, &waiting) ||
          waiting != 0 || !folds.Set(static_cast<std::uint8_t>(byte), utf8)) {
        return std::nullopt;
      }
      joined += utf8;
      high.push_back(c);
    }
    std::string whole;
    if (!converter.AppendAsUtf8(charset, high, whole) || whole != joined) return std::nullopt;
    return folds;
  }

  ByteFolds cwi_;
  ByteFolds letterTable_;
  ByteFolds windows1250_;
  std::map<std::string, std::unique_ptr<CharsetReading>> readings_;
};

// --- The text parts of one message ----------------------------------------------------

enum class Place { kEnvelope, kHeader, kBody };

// The line of 30 "-" after each article of a coder-list digest, and the
// rule of 27 "- " and a "-" between a coder_hu article's header and text.
constexpr std::string_view kCoderListSeparator = "------------------------------";
constexpr std::string_view kCoderHuRule = "- - - - - - - - - - - - - - - - - - - - - - - - - - - -";
enum class Body { kSkip, kPlain, kQuoted, kBase64 };

// The boundary of a multipart Content-Type field, unfolded; empty when it
// names none.
std::string BoundaryOf(const PartHeader& header) {
  for (const std::string& field : header.fields) {
    const std::string upper = UpperCopy(field);
    if (!StartsWith(upper, "CONTENT-TYPE:")) continue;
    const std::size_t p = upper.find("BOUNDARY=");
    if (p != std::string::npos) return text::BoundaryAt(field, p);
  }
  return {};
}

// Whether the header's Content-Type mentions ISO-8859, and whether it has one.
void LookAtContentType(const PartHeader& header, bool& hasType, bool& iso) {
  hasType = false;
  iso = false;
  for (const std::string& field : header.fields) {
    const std::string upper = UpperCopy(field);
    if (!StartsWith(upper, "CONTENT-TYPE:")) continue;
    hasType = true;
    iso = iso || Contains(upper, "ISO-8859");
  }
}

// Walks the lines of one message: its header and the headers of its parts
// are read for what they say of the parts, the bodies of the text parts are
// decoded as the viewer decodes them, and each line of text, folded, is
// looked at for the pattern. Lines of text joined by a soft line break are
// one line here.
class MessageScan {
 public:
  MessageScan(const std::string& pattern, Charsets& charsets, FolderKind kind)
      : pattern_(pattern), charsets_(charsets), kind_(kind) {}

  void Start() {
    place_ = kind_ == FolderKind::kOutbox || kind_ == FolderKind::kMessageDir ? Place::kEnvelope
                                                                              : Place::kHeader;
    // An article of a coder-list digest begins with the separator that
    // ended the article before it, and the line after that separator.
    separatorFirst_ = kind_ == FolderKind::kCoderList;
    afterSeparator_ = false;
    body_ = Body::kSkip;
    boundaries_.clear();
    header_ = PartHeader{};
    topLevel_ = true;
  }

  // Takes the next line of the message; true once its text holds the pattern.
  bool Line(std::string_view line) {
    if (separatorFirst_) {
      separatorFirst_ = false;
      if (line == kCoderListSeparator) {
        afterSeparator_ = true;
        return false;
      }
    } else if (afterSeparator_) {
      afterSeparator_ = false;
      return false;
    }
    if (place_ == Place::kEnvelope) {
      if (line.empty()) place_ = Place::kHeader;
      return false;
    }
    if (!boundaries_.empty() && StartsWith(line, "--")) {
      bool found = false;
      if (AtBoundary(line, found)) return found;
    }
    if (place_ == Place::kHeader) {
      // A coder_hu article's header ends at its rule, not at an empty line.
      if (kind_ == FolderKind::kCoderHu && topLevel_ ? line == kCoderHuRule : line.empty()) {
        BeginBody();
      } else {
        header_.Add(line);
      }
      return false;
    }
    return BodyLine(line);
  }

  // The message has ended: true when its last text holds the pattern.
  bool End() { return FinishText(); }

 private:
  // A boundary of one of the multiparts the line stands in ends the part
  // being read; the inner multiparts end with it.
  bool AtBoundary(std::string_view line, bool& found) {
    for (std::size_t level = boundaries_.size(); level-- > 0;) {
      const std::string& boundary = boundaries_[level];
      if (!text::IsBoundaryLine(line, boundary)) continue;
      found = FinishText();
      const bool closing = text::IsClosingBoundaryLine(line, boundary);
      boundaries_.resize(closing ? level : level + 1);
      place_ = closing ? Place::kBody : Place::kHeader;
      body_ = Body::kSkip;
      header_ = PartHeader{};
      topLevel_ = false;
      return true;
    }
    return false;
  }

  void BeginBody() {
    MessagePart part;
    ApplyPartHeader(part, header_);
    place_ = Place::kBody;
    body_ = Body::kSkip;
    const bool multipart = StartsWith(part.mediaType, "multipart/");
    if (multipart) {
      std::string boundary = BoundaryOf(header_);
      if (!boundary.empty()) {
        // Its preamble is skipped; the first boundary begins a part.
        boundaries_.push_back(std::move(boundary));
        return;
      }
    }
    if (part.mediaType == "message/rfc822") {
      // A message inside: its header is a header again, not text.
      place_ = Place::kHeader;
      header_ = PartHeader{};
      topLevel_ = false;
      return;
    }
    if (part.isText || multipart) BeginText(part);
  }

  void BeginText(const MessagePart& part) {
    bool hasType = false;
    bool iso = false;
    LookAtContentType(header_, hasType, iso);
    // The message's own text without a Content-Type is read as the old
    // program read it: ISO-8859-2 letters through the letter table.
    Undeclared undeclared =
        iso || (topLevel_ && !hasType) ? Undeclared::kLetterTable : Undeclared::kCwi;
    body_ = Contains(part.transfer, "quoted-printable") ? Body::kQuoted : Body::kPlain;
    if (Contains(part.transfer, "base64")) body_ = Body::kBase64;
    if (kind_ == FolderKind::kCoderHu) {
      // Such digests are quoted-printable throughout, in Windows-1250.
      if (body_ != Body::kBase64) body_ = Body::kQuoted;
      undeclared = Undeclared::kWindows1250;
    }
    const CharsetReading& reading = charsets_.ReadingOf(part.charset);
    reading_ = reading.reading;
    table_ =
        reading_ == Reading::kTable ? &reading.folds : &charsets_.FoldsOfUndeclared(undeclared);
    decoder_ = TextDecoder{};
    decoder_.charset = part.charset;
    decoder_.undeclared = undeclared;
    base64_ = Base64Decoder{};
    decoded_.clear();
    decodedLooked_ = 0;
    joined_.clear();
    inUuencode_ = false;
    inCode91_ = false;
    afterBacktick_ = false;
  }

  bool BodyLine(std::string_view line) {
    switch (body_) {
      case Body::kSkip:
        return false;
      case Body::kBase64:
        base64_.Line(line, decoded_);
        return DecodedLinesHold(false);
      case Body::kQuoted: {
        const DecodedLine decoded = DecodeQuotedPrintableLine(line, conversion::kDos);
        joined_ += decoded.text;
        if (!decoded.complete) return false;
        const bool found = Holds(joined_);
        joined_.clear();
        return found;
      }
      case Body::kPlain:
        return !InFileBlock(line) && Holds(line);
    }
    return false;
  }

  // A uuencoded or Code91 file in the text is an attachment, not text.
  bool InFileBlock(std::string_view line) {
    if (inCode91_) {
      if (IsCode91EndLine(line)) inCode91_ = false;
      return true;
    }
    if (inUuencode_) {
      if (afterBacktick_ && (line == "end" || StartsWith(line, "end "))) inUuencode_ = false;
      afterBacktick_ = line == "`";
      return true;
    }
    if (!line.empty() && (line[0] == '.' || line[0] == 'b' || line[0] == 'B')) {
      inCode91_ = IsCode91BeginLine(line);
      inUuencode_ = !inCode91_ && IsUuBeginLine(line);
      afterBacktick_ = false;
    }
    return inCode91_ || inUuencode_;
  }

  // Base64 text: the decoded bytes, a line at each line feed. The bytes
  // already looked at for a line feed are not looked at again, so that a
  // text of one long line costs no more than one of many.
  bool DecodedLinesHold(bool atEnd) {
    std::size_t from = 0;
    bool found = false;
    for (std::size_t lf = decoded_.find('\n', decodedLooked_); lf != std::string::npos && !found;
         lf = decoded_.find('\n', from)) {
      std::string_view line(decoded_.data() + from, lf - from);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      found = Holds(line);
      from = lf + 1;
    }
    decoded_.erase(0, from);
    decodedLooked_ = decoded_.size();
    if (!found && atEnd && !decoded_.empty()) found = Holds(decoded_);
    if (atEnd) {
      decoded_.clear();
      decodedLooked_ = 0;
    }
    return found;
  }

  // The part's text has ended: what is left of it is looked at.
  bool FinishText() {
    bool found = false;
    if (body_ == Body::kBase64) found = DecodedLinesHold(true);
    if (body_ == Body::kQuoted && !joined_.empty()) found = Holds(joined_);
    joined_.clear();
    body_ = Body::kSkip;
    return found;
  }

  bool Holds(std::string_view bytes) {
    folded_.clear();
    switch (reading_) {
      case Reading::kTable:
        table_->AppendTo(bytes, folded_);
        break;
      case Reading::kUndeclared:
        if (!AppendFoldedUtf8(bytes, folded_, false)) table_->AppendTo(bytes, folded_);
        break;
      case Reading::kDecoder:
        AppendFoldedUtf8(decoder_.Take(bytes, true, charsets_.converter), folded_, true);
        break;
    }
    return std::string_view(folded_).find(pattern_) != std::string_view::npos;
  }

  const std::string& pattern_;
  Charsets& charsets_;
  const FolderKind kind_;
  bool separatorFirst_ = false;  // the first line may be a coder-list separator
  bool afterSeparator_ = false;  // the line after that separator comes next
  Place place_ = Place::kHeader;
  Body body_ = Body::kSkip;
  std::vector<std::string> boundaries_;  // of the multiparts the line stands in, outermost first
  PartHeader header_;
  bool topLevel_ = true;  // the header being read is the message's own
  Reading reading_ = Reading::kUndeclared;
  const ByteFolds* table_ = nullptr;
  TextDecoder decoder_;
  Base64Decoder base64_;
  std::string decoded_;            // base64 bytes not yet cut into lines
  std::size_t decodedLooked_ = 0;  // of them, those that hold no line feed
  std::string joined_;             // quoted-printable text joined over soft line breaks
  bool inUuencode_ = false;
  bool inCode91_ = false;
  bool afterBacktick_ = false;
  std::string folded_;
};

// --- Reading a message's lines -----------------------------------------------------------

// The lines of one message of a file, read a large block at a time: without
// their line feed and a carriage return before it, however long.
class MessageLines {
 public:
  void Start(File& file, std::int64_t offset, std::int64_t size, bool endsAtCtrlZ) {
    file_ = &file;
    file.Seek(offset);
    left_ = std::max<std::int64_t>(size, 0);
    endsAtCtrlZ_ = endsAtCtrlZ;
    begin_ = 0;
    end_ = 0;
    readBytes_ = kFirstBytes;
    if (buffer_.empty()) buffer_.resize(kBlockBytes);
  }

  bool Next(std::string_view& line) {
    for (;;) {
      const char* start = buffer_.data() + begin_;
      const auto* lf = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
      if (lf != nullptr) {
        line = Cut(start, static_cast<std::size_t>(lf - start));
        begin_ = static_cast<std::size_t>(lf - buffer_.data()) + 1;
        return true;
      }
      if (!Fill()) {
        if (begin_ == end_) return false;
        line = Cut(buffer_.data() + begin_, end_ - begin_);
        begin_ = end_;
        return true;
      }
    }
  }

 private:
  static constexpr std::size_t kBlockBytes = 256 * 1024;
  static constexpr std::size_t kFirstBytes = 16 * 1024;

  static std::string_view Cut(const char* start, std::size_t length) {
    if (length > 0 && start[length - 1] == '\r') --length;
    return {start, length};
  }

  // Reads more of the message behind what is left in the buffer; false at
  // its end. A line longer than the buffer makes it grow.
  bool Fill() {
    if (left_ == 0) return false;
    if (begin_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);
    // The first read of a message is short: its text often holds the
    // pattern before the attachments after it.
    const std::size_t room = std::min(buffer_.size() - end_, readBytes_);
    readBytes_ = buffer_.size();
    const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(left_, room));
    std::size_t got = file_->ReadSome(buffer_.data() + end_, wanted);
    left_ = got < wanted ? 0 : left_ - static_cast<std::int64_t>(got);
    if (endsAtCtrlZ_) {
      // In a folder file 0x1A ends the message.
      const void* end = std::memchr(buffer_.data() + end_, 0x1A, got);
      if (end != nullptr) {
        got = static_cast<std::size_t>(static_cast<const char*>(end) - (buffer_.data() + end_));
        left_ = 0;
      }
    }
    end_ += got;
    return got > 0;
  }

  File* file_ = nullptr;
  std::int64_t left_ = 0;
  bool endsAtCtrlZ_ = false;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t readBytes_ = kFirstBytes;  // at most this much at the next read
};

// --- The messages of the list ---------------------------------------------------------

// Where one message of the list lies, from its record.
struct MessageSpot {
  std::int32_t number = 0;  // the record number
  std::int64_t offset = 0;
  std::int64_t size = 0;
  std::string fileName;  // the directory kinds
};

// What every search thread reads: the shown list's file or directory.
struct SearchSource {
  const FileSystem& files;
  FolderKind kind = FolderKind::kFolder;
  std::string path;
  const Directory* directory = nullptr;  // the directory kinds
};

// The messages not marked deleted, in list order.
std::vector<MessageSpot> SpotsInListOrder(MessageList& list) {
  std::vector<MessageSpot> byNumber(static_cast<std::size_t>(std::max(list.ListCount, 0)));
  std::vector<std::uint8_t> deleted(byNumber.size(), 0);
  std::vector<std::uint8_t> bytes;
  ForEachRecordBlock(list, bytes, [&](std::size_t first, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const MessagePlace place = DecodeMessagePlace(RecordBytesIn(bytes, i));
      MessageSpot& spot = byNumber[first + i];
      spot.number = static_cast<std::int32_t>(first + i);
      spot.offset = place.offset;
      spot.size = place.size;
      spot.fileName = place.fileName.str();
      deleted[first + i] = place.deleted;
    }
  });
  std::vector<MessageSpot> spots;
  spots.reserve(byNumber.size());
  for (std::int32_t p = 0; p < list.ListCount; ++p) {
    const std::int32_t number = RecordNumberOf(list, p);
    if (number < 0 || static_cast<std::size_t>(number) >= byNumber.size()) continue;
    if (deleted[static_cast<std::size_t>(number)]) continue;
    spots.push_back(std::move(byNumber[static_cast<std::size_t>(number)]));
  }
  return spots;
}

// One thread's search: the file it reads through and the scan's state.
class MessageSearcher {
 public:
  MessageSearcher(const SearchSource& source, const std::string& pattern)
      : source_(source), scan_(pattern, charsets_, source.kind) {
    if (source.directory == nullptr) folder_ = OpenFile(source.files, source.path, OpenMode::kRead);
  }

  bool Holds(const MessageSpot& spot) {
    File own;
    File* file = &folder_;
    std::int64_t offset = spot.offset;
    std::int64_t size = spot.size;
    if (source_.directory != nullptr) {
      try {
        own = OpenFileIn(*source_.directory, spot.fileName);
      } catch (const RuntimeError& error) {
        // A file another program took away holds nothing any more.
        if (error.code == dos_error::kFileNotFound) return false;
        throw;
      }
      file = &own;
      offset = 0;
      size = own.Size();
    }
    lines_.Start(*file, offset, size, source_.kind == FolderKind::kFolder);
    scan_.Start();
    std::string_view line;
    while (lines_.Next(line)) {
      if (scan_.Line(line)) return true;
    }
    return scan_.End();
  }

 private:
  const SearchSource& source_;
  File folder_;
  Charsets charsets_;
  MessageScan scan_;
  MessageLines lines_;
};

// --- Progress and Esc -----------------------------------------------------------------

class Progress {
 public:
  Progress(Platform& platform, std::int64_t totalBytes, std::int64_t everyMilliseconds)
      : platform_(platform), total_(totalBytes), every_(everyMilliseconds) {}

  // Shows how far the search has come and looks for Esc, when it is due;
  // true when Esc was typed.
  bool StopAsked(std::int64_t doneBytes, std::int32_t found) {
    const std::int64_t now = platform_.clock.Milliseconds();
    if (shownAt_ && now - *shownAt_ < every_) return false;
    shownAt_ = now;
    Show(doneBytes, found);
    bool stop = false;
    // Keys typed meanwhile are taken: only Esc means something here.
    while (const std::optional<KeyState> key = platform_.terminal.KeyIfTyped(platform_.console)) {
      stop = stop || key->scan == scan::kEsc;
    }
    return stop;
  }

 private:
  void Show(std::int64_t doneBytes, std::int32_t found) {
    const std::int64_t percent =
        total_ > 0 ? std::min<std::int64_t>(100, doneBytes * 100 / total_) : 0;
    MessageBox2(platform_.console, "Searching... " + std::to_string(percent) + "%",
                std::to_string(found) + " found - Esc stops", colour::kCyan, colour::kYellow);
    platform_.terminal.Present(platform_.console);
  }

  Platform& platform_;
  const std::int64_t total_;
  const std::int64_t every_;
  std::optional<std::int64_t> shownAt_;
};

// --- One thread and many ----------------------------------------------------------------

struct SearchRun {
  const std::vector<MessageSpot>& spots;
  std::vector<std::uint8_t>& found;  // by record number
  std::atomic<std::int64_t> doneBytes{0};
  std::atomic<std::int32_t> foundCount{0};
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> nextSpot{0};

  void Note(const MessageSpot& spot, bool holds) {
    if (holds) {
      found[static_cast<std::size_t>(spot.number)] = 1;
      foundCount.fetch_add(1, std::memory_order_relaxed);
    }
    doneBytes.fetch_add(spot.size, std::memory_order_relaxed);
  }
};

bool SearchInOneThread(const SearchSource& source, const std::string& pattern, SearchRun& run,
                       Progress& progress) {
  MessageSearcher searcher(source, pattern);
  for (const MessageSpot& spot : run.spots) {
    run.Note(spot, searcher.Holds(spot));
    if (progress.StopAsked(run.doneBytes, run.foundCount)) return true;
  }
  return false;
}

// The threads take chunks of messages in list order, one after the other;
// the calling thread shows the progress and looks for Esc meanwhile.
class SearchThreads {
 public:
  SearchThreads(const SearchSource& source, const std::string& pattern, SearchRun& run, int chunk)
      : source_(source), pattern_(pattern), run_(run), chunk_(static_cast<std::size_t>(chunk)) {}
  ~SearchThreads() {
    run_.stop = true;
    for (std::thread& worker : workers_) worker.join();
  }
  SearchThreads(const SearchThreads&) = delete;
  SearchThreads& operator=(const SearchThreads&) = delete;

  // Starts up to count threads; returns how many run.
  std::size_t Start(int count) {
    failures_.resize(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      try {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          ++running_;
        }
        workers_.emplace_back(&SearchThreads::Work, this, static_cast<std::size_t>(k));
      } catch (const std::system_error&) {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        break;
      }
    }
    return workers_.size();
  }

  // Waits up to the time given, or until every thread has ended; true then.
  bool WaitForEnd(std::int64_t milliseconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    return ended_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                           [this] { return running_ == 0; });
  }

  // Raises what a thread met, once every thread has ended.
  void Finish() {
    run_.stop = true;
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
    for (const std::exception_ptr& failure : failures_) {
      if (failure) std::rethrow_exception(failure);
    }
  }

 private:
  void Work(std::size_t k) {
    try {
      MessageSearcher searcher(source_, pattern_);
      for (;;) {
        const std::size_t begin = run_.nextSpot.fetch_add(chunk_);
        const std::size_t end = std::min(begin + chunk_, run_.spots.size());
        for (std::size_t i = begin; i < end && !run_.stop; ++i) {
          run_.Note(run_.spots[i], searcher.Holds(run_.spots[i]));
        }
        if (end >= run_.spots.size() || run_.stop) break;
      }
    } catch (...) {
      failures_[k] = std::current_exception();
      run_.stop = true;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    ended_.notify_all();
  }

  const SearchSource& source_;
  const std::string& pattern_;
  SearchRun& run_;
  const std::size_t chunk_;
  std::vector<std::thread> workers_;
  std::vector<std::exception_ptr> failures_;
  std::mutex mutex_;
  std::condition_variable ended_;
  int running_ = 0;
};

constexpr int kMaxSearchThreads = 64;

int ThreadsFor(const BodySearchOptions& options, std::int64_t totalBytes, std::size_t messages) {
  int threads = options.threads > 0 ? options.threads : AvailableCores();
  if (options.threads == 0 && totalBytes < options.parallelMinBytes) threads = 1;
  const std::size_t chunk = static_cast<std::size_t>(std::max(options.chunkMessages, 1));
  const std::size_t chunks = (messages + chunk - 1) / chunk;
  return static_cast<int>(std::clamp<std::size_t>(chunks, 1, std::min(threads, kMaxSearchThreads)));
}

// True when Esc stopped the search.
bool SearchInThreads(const SearchSource& source, const std::string& pattern, SearchRun& run,
                     Progress& progress, const BodySearchOptions& options, int threads) {
  SearchThreads search(source, pattern, run, std::max(options.chunkMessages, 1));
  if (search.Start(threads) == 0) return SearchInOneThread(source, pattern, run, progress);
  bool stopped = false;
  const std::int64_t wait = std::max<std::int64_t>(options.progressMilliseconds, 1);
  do {
    if (!stopped && progress.StopAsked(run.doneBytes, run.foundCount)) {
      stopped = true;
      run.stop = true;
    }
  } while (!search.WaitForEnd(wait));
  search.Finish();
  return stopped;
}

}  // namespace

std::string FoldedForSearch(std::string_view utf8) {
  std::string folded;
  AppendFoldedUtf8(utf8, folded, true);
  return folded;
}

BodySearchResult SearchMessageTexts(Platform& platform, Store& store, std::string_view pattern,
                                    const BodySearchOptions& options) {
  BodySearchResult result;
  const std::string folded = FoldedForSearch(pattern);
  if (folded.empty()) return result;
  MessageList& list = store.list;
  const std::vector<MessageSpot> spots = SpotsInListOrder(list);
  std::int64_t totalBytes = 0;
  for (const MessageSpot& spot : spots) totalBytes += spot.size;

  std::optional<Directory> directory;
  if (IsDirectoryKind(store.shown.CurrentKind)) {
    directory = OpenDirectory(platform.files, store.shown.CurrentPath.view());
    if (!directory) return result;
  }
  const SearchSource source{platform.files, store.shown.CurrentKind, store.shown.CurrentPath.str(),
                            directory ? &*directory : nullptr};
  std::vector<std::uint8_t> found(static_cast<std::size_t>(std::max(list.ListCount, 0)), 0);
  SearchRun run{spots, found};
  Progress progress(platform, totalBytes, options.progressMilliseconds);
  if (progress.StopAsked(0, 0)) {
    result.stopped = true;
    return result;
  }
  const int threads = ThreadsFor(options, totalBytes, spots.size());
  result.stopped = threads > 1 ? SearchInThreads(source, folded, run, progress, options, threads)
                               : SearchInOneThread(source, folded, run, progress);
  result.found = run.foundCount;
  result.first = SelectRecordNumbers(list, store.counters, found);
  return result;
}

std::optional<BodySearchResult> AskAndSearchMessageTexts(Platform& platform, Store& store,
                                                         ShortText<255>& searchText,
                                                         std::string& typedText) {
  // The dialog starts with the search text, with every character it was
  // typed with while it is still the one last typed here.
  std::string text =
      Utf8ToCwiLetters(typedText) == searchText.view() ? typedText : CwiToUtf8(searchText.view());
  if (!InputDialog(platform, "Search the texts", "Search for string:", 60, text)) {
    return std::nullopt;
  }
  searchText = Utf8ToCwiLetters(text);
  typedText = text;
  return SearchMessageTexts(platform, store, text);
}

}  // namespace tarnwick
