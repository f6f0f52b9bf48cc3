#include "reading/parts.h"

#include <algorithm>
#include <deque>
#include <optional>

#include "platform/codepage.h"
#include "platform/runtime_error.h"
#include "reading/html_text.h"
#include "reading/part_header.h"
#include "reading/part_saving.h"
#include "reading/text_tools.h"
#include "screen/boxes.h"
#include "screen/pick_list.h"
#include "store/block_lines.h"
#include "store/code91.h"
#include "store/copying.h"
#include "store/header_fields.h"
#include "store/mime_codecs.h"

namespace tarnwick {
namespace {

using text::Contains;
using text::IsBlank;
using text::IsBoundaryLine;
using text::IsUuBeginLine;
using text::StartsWith;
using text::Trimmed;

// --- Reading the message's lines, with a look ahead --------------------------------

struct ScanLine {
  std::string text;
  std::int64_t start = 0;  // where the line begins
  std::int64_t end = 0;    // the read position after it
  bool ended = false;      // the message ended with it
};

class LineSource {
 public:
  explicit LineSource(BlockLineReader& reader) : reader_(reader) {}
  // The next line; it stays valid until the next call. Its text keeps its
  // buffer from line to line, so a long message is read without a heap
  // allocation per line.
  const ScanLine& Next() {
    if (!ahead_.empty()) {
      std::swap(current_, ahead_.front());
      ahead_.pop_front();
    } else {
      Read(current_);
    }
    return current_;
  }
  // The line n places ahead of the next one, read but not taken.
  const ScanLine* Peek(std::size_t n) {
    while (ahead_.size() <= n) {
      if (!ahead_.empty() && ahead_.back().ended) return nullptr;
      if (ahead_.empty() && current_.ended) return nullptr;
      ahead_.emplace_back();
      Read(ahead_.back());
    }
    return &ahead_[n];
  }

 private:
  void Read(ScanLine& line) {
    line.start = reader_.Position();
    line.text.assign(reader_.Next());
    line.end = reader_.Position();
    line.ended = reader_.AtMessageEnd;
  }
  BlockLineReader& reader_;
  ScanLine current_;
  std::deque<ScanLine> ahead_;
};

// The block a range of the message is read through: a small message
// costs no more than its size.
std::size_t ReadBlockFor(std::int64_t start, std::int64_t end) {
  const std::int64_t size = std::max<std::int64_t>(end - start, 1);
  return static_cast<std::size_t>(std::min<std::int64_t>(size, kLineBlockSize));
}
std::size_t ReadBlockFor(const MessagePart& part) {
  return ReadBlockFor(part.start, part.end);
}

// --- The scan ---------------------------------------------------------------------

// Where the scan stands in the message. The message's own header comes
// first; in a multipart message every part then has a header of its own,
// and in a plain message a uuencoded or Code91 block is a part of its own.
enum class ScanState {
  kMessageHeader,  // the message's header, up to its first empty line
  kPartHeader,     // a part's header, from its boundary line on
  // A part's header right after a part whose body held only empty lines:
  // the first line here that is not empty is still taken as that body's
  // first line (a Code91 begin line marks this part as carrying a file).
  kPartHeaderAfterBlankBody,
  kAwaitingBody,   // a part's header has ended; its body has had only empty lines
  kBody,           // the text of a part
  kUuencodeBlock,  // a "begin" line seen in a plain message, its "end" line not yet
  kCode91Block,    // a Code91 begin line seen in a plain message, its end line not yet
};

struct PartScan {
  PartTable table;
  std::string boundary;  // empty when the message is not multipart
  ScanState state = ScanState::kMessageHeader;
  bool hasContent = true;  // the current part has a line that is not empty
  bool previousWasContentType = false;
  bool previousWasBacktick = false;  // the line before was "`" alone
  PartHeader header;                 // of the current part, while it is being read

  MessagePart& Current() { return table.parts.back(); }
  bool HasRoom() const { return table.parts.size() < static_cast<std::size_t>(kPartTableSize); }
  bool HeaderOpen() const {
    return state == ScanState::kMessageHeader || state == ScanState::kPartHeader ||
           state == ScanState::kPartHeaderAfterBlankBody;
  }

  // A part that begins at a boundary line, with a header of its own.
  void BeginPartAtBoundary(std::int64_t at) {
    const bool bodyStillDue = state == ScanState::kAwaitingBody;
    BeginPart(at, true);
    state = bodyStillDue ? ScanState::kPartHeaderAfterBlankBody : ScanState::kPartHeader;
  }
  // A part of a plain message, without a header: a block, or the text
  // after one.
  void BeginPlainPart(std::int64_t at, ScanState next) {
    BeginPart(at, false);
    state = next;
  }
  // Ends the header being read, at an empty line (bodyStart, the position
  // after it) or where the part ends (-1). Only a multipart message looks
  // for the first line of a body.
  void CloseHeader(std::int64_t bodyStart) {
    if (!HeaderOpen()) return;
    state = bodyStart >= 0 && !boundary.empty() ? ScanState::kAwaitingBody : ScanState::kBody;
    Current().bodyStart = bodyStart;
    ApplyPartHeader(Current(), header);
  }

 private:
  void BeginPart(std::int64_t at, bool atBoundary) {
    CloseHeader(-1);
    Current().end = at;
    Current().endsAtBoundary = atBoundary;
    MessagePart part;
    part.start = at;
    table.parts.push_back(part);
    hasContent = false;
    header = PartHeader{};
  }
};

// A boundary line: "--" and the boundary at the start of the line, then
// nothing but the closing "--" and blanks.
// The name column from a Content-Type line or the line after it: a quoted
// name parameter with both its quotes, else the Content-Type value.
void TakeName(MessagePart& part, const std::string& line, const std::string& upper) {
  const std::size_t p = upper.find("NAME=\"");
  if (p != std::string::npos) {
    const std::size_t open = p + 5;
    const std::size_t close = line.find('"', open + 1);
    const std::size_t length =
        close != std::string::npos && close - open <= 30 ? close - open + 1 : 1;
    part.name = std::string_view(line).substr(open, length);
  }
  if (part.name.empty() && line.size() > 14) part.name = std::string_view(line).substr(14, 30);
}

// A Code91 block in the text of a plain message is a part from its begin
// line to its end line, named by the file it carries.
void BeginCode91Block(PartScan& scan, const ScanLine& line) {
  scan.BeginPlainPart(line.start, ScanState::kCode91Block);
  MessagePart& part = scan.Current();
  part.fileName = TextLineToUtf8(Code91FileName(line.text));
  part.name = CutUtf8(part.fileName, 32);
  part.encoding = "Code91";
  part.code91 = true;
  part.isText = false;
  part.bodyStart = line.start;
  scan.hasContent = true;
}

void BeginUuencodeBlock(PartScan& scan, const ScanLine& line) {
  const std::string& text = line.text;
  scan.BeginPlainPart(line.start, ScanState::kUuencodeBlock);
  MessagePart& part = scan.Current();
  part.name = std::string_view(text).substr(10, 32);
  part.encoding = "UUEncoded ";
  part.uuencoded = true;
  part.isText = false;
  part.transfer = "x-uuencode";
  part.fileName = TextLineToUtf8(Trimmed(std::string_view(text).substr(10)));
  part.bodyStart = line.start;
  scan.hasContent = true;
}

// A line after the message's header in a multipart message: a boundary
// line begins a part. A part whose body begins with a Code91 block carries
// that file.
void ScanMultipartLine(PartScan& scan, const ScanLine& line) {
  const std::string& text = line.text;
  if (IsBoundaryLine(text, scan.boundary) && scan.HasRoom()) {
    scan.BeginPartAtBoundary(line.start);
    return;
  }
  if (text.empty()) return;
  scan.hasContent = true;
  if (scan.state == ScanState::kAwaitingBody) {
    scan.state = ScanState::kBody;
  } else if (scan.state == ScanState::kPartHeaderAfterBlankBody) {
    scan.state = ScanState::kPartHeader;
  } else {
    return;
  }
  if (IsCode91BeginLine(text)) {
    MessagePart& part = scan.Current();
    part.code91 = true;
    part.isText = false;
    if (part.fileName.empty()) part.fileName = TextLineToUtf8(Code91FileName(text));
  }
}

// A line after the header of a plain message: uuencoded and Code91 blocks
// are parts of their own, and so is the text after each.
void ScanPlainLine(PartScan& scan, const ScanLine& line) {
  const std::string& text = line.text;
  if (!text.empty()) scan.hasContent = true;
  if (scan.state == ScanState::kCode91Block) {
    if (IsCode91EndLine(text) && scan.HasRoom()) scan.BeginPlainPart(line.end, ScanState::kBody);
    return;
  }
  const bool inUuencode = scan.state == ScanState::kUuencodeBlock;
  if (!inUuencode && IsCode91BeginLine(text) && scan.HasRoom()) {
    BeginCode91Block(scan, line);
    return;
  }
  if (IsUuBeginLine(text) && scan.HasRoom()) {
    BeginUuencodeBlock(scan, line);
  } else if (inUuencode && scan.previousWasBacktick &&
             (text == "end" || StartsWith(text, "end ")) && scan.HasRoom()) {
    scan.BeginPlainPart(line.end, ScanState::kBody);
  }
}

// A multipart Content-Type: its boundary on this line, on the next, or on a
// later folded line of the same field.
void FindBoundary(PartScan& scan, const std::string& line, const std::string& upper,
                  LineSource& source) {
  std::size_t p = upper.find("BOUNDARY=");
  if (p != std::string::npos) {
    scan.boundary = text::BoundaryAt(line, p);
    return;
  }
  for (std::size_t n = 0; n < 8; ++n) {
    const ScanLine* next = source.Peek(n);
    if (next == nullptr) return;
    if (n > 0 && (next->text.empty() || !IsBlank(next->text[0]))) return;
    const std::string nextUpper = UpperCopy(next->text);
    p = nextUpper.find("BOUNDARY=");
    if (p != std::string::npos) {
      scan.boundary = text::BoundaryAt(next->text, p);
      return;
    }
  }
}

void ScanLineOf(PartScan& scan, const ScanLine& line, LineSource& source, Platform& platform,
                ReplyCapture* capture) {
  const std::string& text = line.text;
  const bool inMessageHeader = scan.state == ScanState::kMessageHeader;
  // Only header lines and lines beginning with C or B are looked at in
  // upper case; the body of a large attachment is skipped quickly.
  const char first = text.empty() ? '\0' : static_cast<char>(text[0] & ~0x20);
  const bool looked =
      inMessageHeader || scan.previousWasContentType || first == 'C' || first == 'B';
  const std::string upper = looked ? UpperCopy(text) : std::string();
  MessagePart& part = scan.Current();
  // Only the part's own header names it: the header lines of a message or
  // part nested in it (a forwarded message) say nothing of the part itself.
  const bool headerOpen = scan.HeaderOpen();
  const bool contentType = headerOpen && StartsWith(upper, "CONTENT-TYPE:");
  if (contentType) part.isIso = Contains(upper, "ISO-8859");
  if (contentType || scan.previousWasContentType) TakeName(part, text, upper);
  scan.previousWasContentType = contentType;
  if (headerOpen && StartsWith(upper, "CONTENT-TRANSFER-ENCODING:") && text.size() > 27) {
    part.encoding = std::string_view(text).substr(27, 20);
  }
  if (headerOpen) {
    if (text.empty()) {
      scan.CloseHeader(line.end);
    } else {
      scan.header.Add(text);
    }
  }
  if (inMessageHeader && !text.empty()) {
    if (capture) CaptureReplyHeaders(platform, text, *capture);
    if (StartsWith(upper, "CONTENT-TYPE: MULTIPART") && scan.boundary.empty()) {
      FindBoundary(scan, text, upper, source);
    }
  } else if (!scan.boundary.empty()) {
    ScanMultipartLine(scan, line);
  } else {
    ScanPlainLine(scan, line);
  }
  scan.previousWasBacktick = text == "`";
}

// A part found by a fuller reading of its header keeps the file it carries
// in the list, even when its name parameter is folded, encoded or cut into
// sections.
void ShowFileNames(PartTable& table) {
  for (MessagePart& part : table.parts) {
    const bool blockInText = part.uuencoded || (part.code91 && part.bodyStart == part.start);
    if (blockInText || part.fileName.empty()) continue;
    const std::string_view name = part.name.view();
    const bool quotedName = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    if (quotedName && !Contains(name, "=?")) continue;
    part.name = "\"" + std::string(CutUtf8(part.fileName, 76)) + "\"";
  }
}

// --- Export of one part -----------------------------------------------------------

struct PartText {
  TextDecoder decoder;
};

// Decoded text of a part on its way to the export: its characters made of
// its bytes by its charset, then appended, wrapped and written when the
// line is complete.
void PutPartText(ExportState& state, PartText& form, std::string_view line, bool complete,
                 bool wrapAllowed) {
  form.decoder.TakeInto(line, complete, state.charsets, state.OutputLine);
  if (wrapAllowed) WrapOutputLine(state);
  if (complete) WriteOutputLine(state);
}

// A header line is never quoted-printable, nor wrapped: its encoded words
// are read into UTF-8, and other header text by the part's charset.
void PutHeaderLine(ExportState& state, PartText& form, std::string_view line) {
  if (!Contains(line, "=?")) {
    PutPartText(state, form, line, true, false);
    return;
  }
  AppendToOutputLine(state, EncodedWordsToUtf8(line));
  WriteOutputLine(state);
}

// Where the header lines of a part end. The message and a part that begins
// at a boundary line have a header, even one cut off by the next boundary;
// a uuencoded or Code91 block in the text, and the text after one, have
// none.
std::int64_t HeaderEnd(const PartTable& table, std::size_t index) {
  const MessagePart& part = table.parts[index];
  if (part.bodyStart >= 0) return part.bodyStart;
  const bool hasHeader = index == 0 || table.parts[index - 1].endsAtBoundary;
  return hasHeader ? part.end : part.start;
}

// Base64 text: the decoded bytes, cut into lines at their line feeds. Only
// the bytes decoded since the last call are searched, so that a text line
// of any length costs time in proportion to it.
struct DecodedText {
  std::string pending;       // decoded bytes of a line not yet complete
  std::size_t searched = 0;  // the bytes of pending known to hold no line feed
};

void PutDecodedLines(ExportState& state, PartText& form, DecodedText& decoded, bool wrapAllowed,
                     bool atEnd) {
  std::string& pending = decoded.pending;
  std::size_t from = 0;
  for (std::size_t lf = pending.find('\n', decoded.searched); lf != std::string::npos;
       lf = pending.find('\n', from)) {
    std::string_view line(pending.data() + from, lf - from);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    PutPartText(state, form, line, true, wrapAllowed);
    from = lf + 1;
  }
  pending.erase(0, from);
  decoded.searched = pending.size();
  if (atEnd && !pending.empty()) {
    PutPartText(state, form, pending, true, wrapAllowed);
    pending.clear();
    decoded.searched = 0;
  }
}

// --- Export of a part that holds others ---------------------------------------------

// One block inside such a part: a header, then a body that the header says
// how to decode.
struct InnerBlock {
  bool inHeader = true;
  bool text = true;
  bool message = false;  // message/rfc822: the body is a header again
  std::string charset;
  bool iso = false;
  bool quoted = false;
  bool base64 = false;
  bool previousWasContentType = false;
};

void ReadInnerHeaderLine(InnerBlock& block, std::string_view line) {
  const std::string upper = UpperCopy(line);
  if (StartsWith(upper, "CONTENT-TYPE:")) {
    const std::string_view type = Trimmed(std::string_view(upper).substr(13));
    block.text = StartsWith(type, "TEXT/");
    block.message = StartsWith(type, "MESSAGE/RFC822");
    block.charset = CharsetParameter(line);
    block.iso = Contains(upper, "ISO-8859");
    block.previousWasContentType = true;
    return;
  }
  if (block.previousWasContentType && !line.empty() && IsBlank(line[0])) {
    if (Contains(upper, "CHARSET=")) block.charset = CharsetParameter(line);
    block.iso = block.iso || Contains(upper, "ISO-8859");
    return;
  }
  block.previousWasContentType = false;
  if (StartsWith(upper, "CONTENT-TRANSFER-ENCODING:")) {
    block.quoted = Contains(upper, "QUOTED-PRINTABLE");
    block.base64 = Contains(upper, "BASE64");
  }
}

bool HoldsOthers(const MessagePart& part) {
  return StartsWith(part.mediaType, "multipart/") || part.mediaType == "message/rfc822";
}

void ExportNestedPart(ExportState& state, BlockLineReader& reader, const MessagePart& part,
                      bool allParts) {
  PartText asStored;
  PartText form;
  InnerBlock block;
  // A multipart part begins with its preamble, a forwarded message with its header.
  block.inHeader = part.mediaType == "message/rfc822";
  Base64Decoder decoder;
  DecodedText decoded;
  std::string decodedQuoted;
  bool complete = true;
  const auto endBody = [&] {
    if (!decoded.pending.empty()) PutDecodedLines(state, form, decoded, true, true);
    if (!complete) {
      AppendToOutputLine(state, form.decoder.Take("", true, state.charsets));
      WriteOutputLine(state);
    }
    complete = true;
  };
  do {
    const std::int64_t lineStart = reader.Position();
    std::string_view line = reader.Next();
    if (lineStart < part.bodyStart) {
      PutPartText(state, asStored, line, true, false);
      continue;
    }
    if (!block.inHeader && StartsWith(line, "--")) {
      endBody();
      block = InnerBlock{};
      PutPartText(state, asStored, line, true, false);
      continue;
    }
    if (block.inHeader) {
      if (!line.empty()) {
        ReadInnerHeaderLine(block, line);
      } else if (block.message) {
        block = InnerBlock{};
      } else {
        block.inHeader = false;
        form = PartText{};
        form.decoder.charset = block.charset;
        form.decoder.undeclared = block.iso ? Undeclared::kLetterTable : Undeclared::kCwi;
        decoder = Base64Decoder{};
      }
      PutPartText(state, asStored, line, true, false);
      continue;
    }
    if (block.base64 && block.text) {
      decoder.Line(line, decoded.pending);
      PutDecodedLines(state, form, decoded, true, reader.AtMessageEnd);
      continue;
    }
    if (block.base64 && allParts) continue;  // an attachment's data is not quoted
    complete = true;
    if (block.quoted) {
      DecodedLine quotedLine = DecodeQuotedPrintableLine(line, conversion::kDos);
      decodedQuoted = std::move(quotedLine.text);
      line = decodedQuoted;
      complete = quotedLine.complete;
    }
    // Only text is wrapped: the lines of an attachment stay as they are.
    PutPartText(state, form, line, complete, block.text && !block.base64);
  } while (!reader.AtMessageEnd);
  endBody();
}

void ClearToBlue(Console& console) {
  SetTextColours(console, colour::kWhite, colour::kBlue);
  ClearScreen(console);
}

// A message that is all one attachment (a PDF sent alone, in base64) is
// listed as one part all the same, so that F2 can save the file it carries.
bool CarriesFile(const MessagePart& part) {
  return part.bodyStart >= 0 && (!part.isText || !part.fileName.empty());
}

void ReportViewerNotStarted(Platform& platform, const ViewSettings& settings) {
  MessageBox2(platform.console, "The viewer could not be started:", settings.programs.viewer,
              colour::kRed, colour::kWhite);
  GetKey(platform);
}

}  // namespace

void RunViewer(Platform& platform, const ViewSettings& settings, std::string_view messageFile) {
  if (RunChildProgram(platform, settings.programs, ChildUse::kView, messageFile,
                      FileText::kUtf8Unix) == ChildOutcome::kNotStarted) {
    ReportViewerNotStarted(platform, settings);
  }
}

PartTable ScanMessageParts(Platform& platform, Store& store, const IndexRecord& record,
                           ReplyCapture* capture) {
  OpenMessage(platform, store, record);
  FolderReader& reader = store.reader;
  PartScan scan;
  MessagePart first;
  first.start = reader.Position();
  first.name = "header";
  first.encoding = "text";
  first.isIso = true;
  scan.table.parts.push_back(first);
  BlockLineReader lines(reader.file, ReadBlockFor(first.start, reader.ReadLimit));
  lines.Start(reader.kind, first.start, reader.ReadLimit);
  LineSource source(lines);
  const FolderKind kind = store.shown.CurrentKind;
  if (kind == FolderKind::kOutbox || kind == FolderKind::kMessageDir) {
    // The gateway's envelope block is skipped; part 0 still begins with it.
    for (const ScanLine* line = &source.Next(); !line->text.empty() && !line->ended;
         line = &source.Next()) {
    }
  }
  std::int64_t end = 0;
  bool ended = false;
  do {
    const ScanLine& line = source.Next();
    ScanLineOf(scan, line, source, platform, capture);
    end = line.end;
    ended = line.ended;
  } while (!ended);
  scan.CloseHeader(-1);
  scan.Current().end = end;
  if (!scan.hasContent && scan.table.parts.size() > 1) {
    scan.table.parts.pop_back();
  }
  ShowFileNames(scan.table);
  return scan.table;
}

void ExportPart(ExportState& state, Store& store, const PartTable& table, int index,
                bool allParts) {
  const MessagePart& part = table.parts.at(static_cast<std::size_t>(index));
  BlockLineReader reader(store.reader.file, ReadBlockFor(part));
  reader.Start(store.reader.kind, part.start, part.end);
  // Only the lines of text are wrapped, never those of encoded data (base64
  // shown as it stands, uuencode, Code91); header lines never are.
  const bool text =
      (part.isText || StartsWith(part.mediaType, "multipart/")) && !part.uuencoded && !part.code91;
  bool wrapAllowed = text && index != 0;
  state.OutputLine.assign(state.QuotePrefix.view());
  const std::string encoding = UpperCopy(part.encoding.view());
  bool quoted = Contains(encoding, "QUOTED-PRINTABLE");
  const bool base64 = Contains(encoding, "BASE64");
  PartText form;
  form.decoder.charset = part.charset;
  form.decoder.undeclared = part.isIso ? Undeclared::kLetterTable : Undeclared::kCwi;
  state.WrapEnabled = false;
  state.WrapAsked = false;
  store.ConversionMode = conversion::kNone;
  if (quoted) store.ConversionMode = part.isIso ? conversion::kWin : conversion::kDos;
  if (store.shown.CurrentKind == FolderKind::kCoderHu) {
    quoted = true;
    store.ConversionMode = conversion::kWin;
    form.decoder.undeclared = Undeclared::kWindows1250;
  }
  if (index > 0 && HoldsOthers(part) && part.bodyStart >= 0 &&
      store.shown.CurrentKind != FolderKind::kCoderHu) {
    ExportNestedPart(state, reader, part, allParts);
    return;
  }
  // A text part sent in base64 is shown, quoted and saved as its text.
  const bool base64Text = part.isText && part.transfer == "base64" && part.bodyStart >= 0;
  const std::int64_t headerEnd = HeaderEnd(table, static_cast<std::size_t>(index));
  DecodedText decoded;
  std::string decodedQuoted;
  Base64Decoder decoder;
  bool complete = true;
  do {
    const std::int64_t lineStart = reader.Position();
    std::string_view line = reader.Next();
    if (line.empty()) wrapAllowed = text;
    complete = true;
    if (lineStart < headerEnd) {
      if (base64 && !base64Text && line.empty() && allParts) break;
      PutHeaderLine(state, form, line);
      continue;
    }
    if (base64Text && lineStart >= part.bodyStart) {
      decoder.Line(line, decoded.pending);
      PutDecodedLines(state, form, decoded, wrapAllowed, reader.AtMessageEnd);
      continue;
    }
    if (quoted) {
      // The escapes decode to their bytes; the charset makes the characters.
      DecodedLine quotedLine = DecodeQuotedPrintableLine(line, conversion::kDos);
      decodedQuoted = std::move(quotedLine.text);
      line = decodedQuoted;
      complete = quotedLine.complete;
    } else if (base64 && !base64Text && line.empty() && allParts) {
      break;
    }
    PutPartText(state, form, line, complete, wrapAllowed);
  } while (!reader.AtMessageEnd);
  if (!decoded.pending.empty()) PutDecodedLines(state, form, decoded, wrapAllowed, true);
  // A part that ends in a soft line break still has its last text.
  if (!complete) {
    AppendToOutputLine(state, form.decoder.Take("", true, state.charsets));
    WriteOutputLine(state);
  }
}

namespace {

// A part its MIME header declares a file of another kind than text; the
// uuencoded and Code91 blocks of a text are read as the text they are.
bool OpensThroughMailcap(const MessagePart& part, int index) {
  const std::string_view type = part.mediaType;
  const bool holdsOthers = type.starts_with("multipart/") || type.starts_with("message/");
  return !part.isText && !type.empty() && !holdsOthers && !part.uuencoded && !part.code91 &&
         (index > 0 || part.bodyStart >= 0);
}

// The part's text goes to the viewer as it is decoded: a part longer than
// the view buffer is on the screen while the rest of it is still being
// written. The export runs on a thread of its own; the wrap question is
// asked on this one, and only until the text goes through the pipe.
void ViewPart(Platform& platform, Store& store, const PartTable& table, int index,
              const ViewSettings& settings, std::string_view messageFile) {
  const auto write = [&](TextStream& stream) {
    TextWriter out(stream);
    ExportState state(platform, out, "", TextForm::kUtf8);
    state.lineEnd = "\n";
    state.askToWrap = [&] {
      bool yes = false;
      stream.OnMainThread([&] { yes = AskToWrapLines(platform); });
      return yes;
    };
    ExportPart(state, store, table, index, false);
    out.Close();
  };
  if (ViewProducedText(platform, settings.programs, messageFile, settings.viewBuffer, write) ==
      ChildOutcome::kNotStarted) {
    ReportViewerNotStarted(platform, settings);
  }
}

// HTML is laid out when it is made text, from the whole source in the
// file: its source lines are not wrapped, nor asked about.
void ViewHtmlPart(Platform& platform, Store& store, const PartTable& table, int index,
                  const ViewSettings& settings, std::string_view messageFile) {
  {
    TextWriter exportFile(OpenFile(platform.files, messageFile, OpenMode::kCreatePrivate));
    ExportState state(platform, exportFile, "", TextForm::kUtf8);
    state.lineEnd = "\n";
    state.wrapNever = true;
    ExportPart(state, store, table, index, false);
    exportFile.Close();
    RenderHtmlCopy(platform, settings.htmlFilter, messageFile);
  }
  RunViewer(platform, settings, messageFile);
}

}  // namespace

void ShowMessageParts(Platform& platform, Store& store, const IndexRecord& record,
                      const ViewSettings& settings, std::string_view messageFile) {
  const PartTable table = ScanMessageParts(platform, store, record);
  const int count = static_cast<int>(table.parts.size());
  const bool listed = count > 1 || CarriesFile(table.parts.front());
  PickTable rows;
  for (const MessagePart& part : table.parts) {
    // Names from a MIME header are UTF-8; those of a uuencode or Code91
    // line in the text as its bytes are.
    rows.PickColumn1.push_back(TextLineToUtf8(part.name.view()));
    rows.PickColumn2.push_back(CwiToUtf8(part.encoding.view()));
  }
  // The list comes back on the part last viewed or saved, so that F2
  // after viewing saves that part, not the header.
  int chosen = 0;
  for (;;) {
    ClearToBlue(platform.console);
    if (listed) {
      const PickResult result = PickList(platform, rows, count, PickListKind::kMessagePart, chosen);
      if (result.outcome == PickOutcome::kSave) {
        SavePart(platform, store, table, result.row, settings.attachDir);
        chosen = result.row;
        continue;
      }
      if (result.outcome != PickOutcome::kChosen) break;
      chosen = result.row;
      // A file that is no text opens in the program the mailcap names;
      // the header and parts that hold others are read as text.
      if (OpensThroughMailcap(table.parts[static_cast<std::size_t>(chosen)], chosen)) {
        OpenPartWithMailcap(platform, store, table, chosen, settings, messageFile);
        continue;
      }
    }
    if (table.parts[static_cast<std::size_t>(chosen)].mediaType == "text/html") {
      ViewHtmlPart(platform, store, table, chosen, settings, messageFile);
    } else {
      ViewPart(platform, store, table, chosen, settings, messageFile);
    }
    if (!listed) break;
  }
  store.reader.file.Close();
}

void QuoteMessageParts(Platform& platform, Store& store, const IndexRecord& record,
                       TextWriter& exportFile, std::string_view quotePrefix,
                       ReplyCapture* capture) {
  const PartTable table = ScanMessageParts(platform, store, record, capture);
  ClearToBlue(platform.console);
  ExportState state(platform, exportFile, quotePrefix, TextForm::kUtf8);
  for (int i = 0; i < static_cast<int>(table.parts.size()); ++i) {
    ExportPart(state, store, table, i, true);
  }
  store.reader.file.Close();
}

}  // namespace tarnwick
