#include "reading/parts.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>

#include "platform/codepage.h"
#include "platform/runtime_error.h"
#include "reading/decoders.h"
#include "screen/boxes.h"
#include "screen/pick_list.h"
#include "store/copying.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

constexpr std::size_t kFieldCapacity = 4000;  // an unfolded part header field

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}
bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// --- Reading the message's lines, with a look ahead --------------------------------

struct ScanLine {
  std::string text;
  std::int64_t start = 0;  // where the line begins
  std::int64_t end = 0;    // the read position after it
  bool ended = false;      // the message ended with it
};

class LineSource {
 public:
  explicit LineSource(FolderReader& reader) : reader_(reader) {}
  // The next line; it stays valid until the next call. Its text keeps its
  // room from line to line, so a long message is read without a heap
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
    ReadFolderLine(reader_);
    line.text.assign(reader_.CurrentLine);
    line.end = reader_.Position();
    line.ended = reader_.AtMessageEnd;
  }
  FolderReader& reader_;
  ScanLine current_;
  std::deque<ScanLine> ahead_;
};

void PositionReader(FolderReader& reader, std::int64_t start, std::int64_t end) {
  reader.file.Seek(start);
  reader.bufferBase = start;
  FillReadBuffer(reader);
  reader.AtFileEnd = false;
  reader.AtMessageEnd = false;
  reader.ReadLimit = end;
}

// --- The header lines of a part ---------------------------------------------------

// The Content- fields of one part's header, unfolded.
struct PartHeader {
  std::vector<std::string> fields;
  bool keeping = false;  // the field being read is one of them

  void Add(std::string_view line) {
    if (!line.empty() && IsBlank(line[0])) {
      if (keeping && fields.back().size() < kFieldCapacity) {
        fields.back() += " ";
        fields.back() += Trimmed(line);
      }
      return;
    }
    keeping = Lower(line.substr(0, 8)) == "content-";
    if (keeping) fields.emplace_back(line);
  }
};

struct Parameter {
  std::string key;  // lower case
  std::string value;
};

// The parameters after the first ";" of a field value, quoted strings
// unquoted.
std::vector<Parameter> ParametersOf(std::string_view value) {
  std::vector<Parameter> parameters;
  std::size_t at = value.find(';');
  while (at != std::string_view::npos && at < value.size()) {
    ++at;
    while (at < value.size() && (IsBlank(value[at]) || value[at] == ';')) ++at;
    const std::size_t keyEnd = value.find_first_of("=;", at);
    Parameter parameter;
    parameter.key = Lower(Trimmed(value.substr(at, keyEnd - at)));
    if (keyEnd == std::string_view::npos || value[keyEnd] == ';') {
      at = keyEnd;
      continue;
    }
    at = keyEnd + 1;
    while (at < value.size() && IsBlank(value[at])) ++at;
    if (at < value.size() && value[at] == '"') {
      for (++at; at < value.size() && value[at] != '"'; ++at) {
        if (value[at] == '\\' && at + 1 < value.size()) ++at;
        parameter.value.push_back(value[at]);
      }
      at = value.find(';', at);
    } else {
      const std::size_t end = value.find(';', at);
      parameter.value = Trimmed(value.substr(at, end - at));
      at = end;
    }
    if (!parameter.key.empty()) parameters.push_back(std::move(parameter));
  }
  return parameters;
}

std::string PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::uint8_t high = HexDigitValue(text[i + 1]);
      const std::uint8_t low = HexDigitValue(text[i + 2]);
      if (high != 255 && low != 255) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Bytes of a named charset as CWI-2 letters.
std::string CharsetToCwi(std::string_view charset, std::string_view bytes) {
  const std::string name = Lower(charset);
  if (name == "utf-8" || name == "utf8") return Utf8TextToCwi(bytes);
  if (StartsWith(name, "iso-8859") || StartsWith(name, "windows-125")) {
    return MapHeaderCharset(bytes);
  }
  return std::string(bytes);
}

// A parameter by its name, in any of its forms: plain (its encoded words
// decoded), extended ("name*=charset''%XX") or cut into numbered sections
// ("name*0*=", "name*1=").
std::string ParameterValue(const std::vector<Parameter>& parameters, std::string_view name) {
  std::map<int, std::pair<std::string, bool>> sections;
  std::optional<std::string> plain;
  for (const Parameter& parameter : parameters) {
    const std::string_view key = parameter.key;
    if (key == name) {
      plain = parameter.value;
      continue;
    }
    if (!StartsWith(key, name) || key.size() <= name.size() || key[name.size()] != '*') continue;
    std::string_view rest = key.substr(name.size() + 1);
    const bool extended = !rest.empty() && rest.back() == '*';
    if (extended) rest.remove_suffix(1);
    if (rest.empty() && extended) continue;  // "name**" is nothing
    int number = 0;
    if (!rest.empty()) {
      for (const char c : rest) {
        if (c < '0' || c > '9') return plain ? DecodeHeaderText(*plain) : std::string();
        number = number * 10 + (c - '0');
      }
    }
    const bool isExtended = rest.empty() || extended;
    sections[number] = {parameter.value, isExtended};
  }
  if (sections.empty()) return plain ? DecodeHeaderText(*plain) : std::string();
  std::string charset;
  std::string bytes;
  for (auto& [number, section] : sections) {
    std::string_view text = section.first;
    if (section.second) {
      if (number == 0) {
        const std::size_t first = text.find('\'');
        const std::size_t second =
            first == std::string_view::npos ? first : text.find('\'', first + 1);
        if (second != std::string_view::npos) {
          charset = text.substr(0, first);
          text.remove_prefix(second + 1);
        }
      }
      bytes += PercentDecoded(text);
    } else {
      bytes += text;
    }
  }
  return CharsetToCwi(charset, bytes);
}

void ApplyPartHeader(MessagePart& part, const PartHeader& header) {
  std::string fromType;
  std::string fromDisposition;
  for (const std::string& field : header.fields) {
    const std::size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    const std::string name = Lower(Trimmed(std::string_view(field).substr(0, colon)));
    const std::string_view value = std::string_view(field).substr(colon + 1);
    if (name == "content-type") {
      const std::string type = Lower(Trimmed(value.substr(0, value.find(';'))));
      part.isText = type.empty() || StartsWith(type, "text/");
      const std::vector<Parameter> parameters = ParametersOf(value);
      part.isUtf8 = Lower(ParameterValue(parameters, "charset")) == "utf-8" ||
                    Lower(ParameterValue(parameters, "charset")) == "utf8";
      fromType = ParameterValue(parameters, "name");
    } else if (name == "content-disposition") {
      fromDisposition = ParameterValue(ParametersOf(value), "filename");
    } else if (name == "content-transfer-encoding") {
      part.transfer = Lower(Trimmed(value));
    }
  }
  part.fileName = !fromDisposition.empty() ? fromDisposition : fromType;
}

// --- The scan ---------------------------------------------------------------------

struct PartScan {
  PartTable table;
  std::string boundary;
  bool inHeader = true;
  bool hasContent = true;
  bool previousWasContentType = false;
  bool insideUuencode = false;
  bool previousWasBacktick = false;  // the line before was "`" alone
  PartHeader header;                 // of the current part, while it is being read
  bool headerOpen = true;

  MessagePart& Current() { return table.parts.back(); }
  bool HasRoom() const { return table.parts.size() < static_cast<std::size_t>(kPartTableSize); }

  void BeginPart(std::int64_t at, bool atBoundary) {
    CloseHeader(-1);
    Current().end = at;
    Current().endsAtBoundary = atBoundary;
    MessagePart part;
    part.start = at;
    table.parts.push_back(part);
    hasContent = false;
    header = PartHeader{};
    headerOpen = atBoundary;
  }
  void CloseHeader(std::int64_t bodyStart) {
    if (!headerOpen) return;
    headerOpen = false;
    Current().bodyStart = bodyStart;
    ApplyPartHeader(Current(), header);
  }
};

// The boundary parameter of a multipart Content-Type line: the text between
// its quotes, or a bare token up to ";" or a blank.
std::string BoundaryFrom(std::string_view line, std::size_t p) {
  std::size_t q = p + 9;
  if (q < line.size() && line[q] == '"') {
    ++q;
    const std::size_t close = line.find('"', q);
    return std::string(line.substr(q, close == std::string_view::npos ? close : close - q));
  }
  std::size_t end = q;
  while (end < line.size() && line[end] != ';' && !IsBlank(line[end])) ++end;
  return std::string(line.substr(q, end - q));
}

// A boundary line: "--" and the boundary at the start of the line, then
// nothing but the closing "--" and blanks.
bool IsBoundaryLine(std::string_view line, std::string_view boundary) {
  if (!StartsWith(line, "--") || !StartsWith(line.substr(2), boundary)) return false;
  std::string_view rest = line.substr(2 + boundary.size());
  if (StartsWith(rest, "--")) rest.remove_prefix(2);
  return Trimmed(rest).empty();
}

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

bool IsUuBeginLine(const std::string& line, const std::string& upper) {
  const auto mode = [](char c) { return c == '0' || c == '4' || c == '6'; };
  return StartsWith(upper, "BEGIN 6") && line.size() >= 10 && mode(line[7]) && mode(line[8]) &&
         line[9] == ' ';
}

void ScanBodyLine(PartScan& scan, const ScanLine& line, const std::string& upper) {
  const std::string& text = line.text;
  if (!scan.boundary.empty() && IsBoundaryLine(text, scan.boundary) && scan.HasRoom()) {
    scan.BeginPart(line.start, true);
    return;
  }
  if (!text.empty()) scan.hasContent = true;
  if (!scan.boundary.empty()) return;
  if (IsUuBeginLine(text, upper) && scan.HasRoom()) {
    scan.BeginPart(line.start, false);
    MessagePart& part = scan.Current();
    part.name = std::string_view(text).substr(10, 32);
    part.encoding = "UUEncoded ";
    part.uuencoded = true;
    part.isText = false;
    part.transfer = "x-uuencode";
    part.fileName = Trimmed(std::string_view(text).substr(10));
    part.bodyStart = line.start;
    scan.insideUuencode = true;
    scan.hasContent = true;
  } else if (scan.insideUuencode && scan.previousWasBacktick &&
             (text == "end" || StartsWith(text, "end ")) && scan.HasRoom()) {
    scan.insideUuencode = false;
    scan.BeginPart(line.end, false);
  }
}

// A multipart Content-Type: its boundary on this line, on the next, or on a
// later folded line of the same field.
void FindBoundary(PartScan& scan, const std::string& line, const std::string& upper,
                  LineSource& source) {
  std::size_t p = upper.find("BOUNDARY=");
  if (p != std::string::npos) {
    scan.boundary = BoundaryFrom(line, p);
    return;
  }
  for (std::size_t n = 0; n < 8; ++n) {
    const ScanLine* next = source.Peek(n);
    if (next == nullptr) return;
    if (n > 0 && (next->text.empty() || !IsBlank(next->text[0]))) return;
    const std::string nextUpper = UpperCopy(next->text);
    p = nextUpper.find("BOUNDARY=");
    if (p != std::string::npos) {
      scan.boundary = BoundaryFrom(next->text, p);
      return;
    }
  }
}

void ScanLineOf(PartScan& scan, const ScanLine& line, LineSource& source, Platform& platform,
                KeyState& key, ReplyCapture* capture) {
  const std::string& text = line.text;
  // Only header lines and lines beginning with C or B are looked at in
  // upper case; the body of a large attachment is passed over quickly.
  const char first = text.empty() ? '\0' : static_cast<char>(text[0] & ~0x20);
  const bool looked = scan.inHeader || scan.previousWasContentType || first == 'C' || first == 'B';
  const std::string upper = looked ? UpperCopy(text) : std::string();
  MessagePart& part = scan.Current();
  // Only the part's own header names it: the header lines of a message or
  // part nested in it (a forwarded message) say nothing of the part itself.
  const bool contentType = scan.headerOpen && StartsWith(upper, "CONTENT-TYPE:");
  if (contentType) part.isIso = Contains(upper, "ISO-8859");
  if (contentType || scan.previousWasContentType) TakeName(part, text, upper);
  scan.previousWasContentType = contentType;
  if (scan.headerOpen && StartsWith(upper, "CONTENT-TRANSFER-ENCODING:") && text.size() > 27) {
    part.encoding = std::string_view(text).substr(27, 20);
  }
  if (scan.headerOpen) {
    if (text.empty()) {
      scan.CloseHeader(line.end);
    } else {
      scan.header.Add(text);
    }
  }
  if (text.empty()) scan.inHeader = false;
  if (scan.inHeader) {
    if (capture) CaptureReplyHeaders(platform, key, text, *capture);
    if (StartsWith(upper, "CONTENT-TYPE: MULTIPART") && scan.boundary.empty()) {
      FindBoundary(scan, text, upper, source);
    }
  } else {
    ScanBodyLine(scan, line, upper);
  }
  scan.previousWasBacktick = text == "`";
}

// A part found by a fuller reading of its header keeps the file it carries
// in the list, even when its name parameter is folded, encoded or cut into
// sections.
void ShowFileNames(PartTable& table) {
  for (MessagePart& part : table.parts) {
    if (part.uuencoded || part.fileName.empty()) continue;
    const std::string_view name = part.name.view();
    const bool quotedName = name.size() >= 2 && name.front() == '"' && name.back() == '"';
    if (quotedName && !Contains(name, "=?")) continue;
    part.name = "\"" + part.fileName.substr(0, 76) + "\"";
  }
}

// --- Export of one part -----------------------------------------------------------

struct PartText {
  bool iso = false;
  bool utf8 = false;
  Utf8Letters letters;
};

// Decoded text of a part on its way to the export: its letters converted,
// then appended, wrapped and written when the line is complete.
void PutPartText(ExportState& state, PartText& form, std::string line, bool complete,
                 bool wrapAllowed) {
  if (form.iso) {
    const ByteTable& table = WinToCwi();
    for (char& c : line) c = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
  }
  if (form.utf8) line = form.letters.Take(line, complete);
  AppendToOutputLine(state, line);
  if (wrapAllowed) WrapOutputLine(state);
  if (complete) WriteOutputLine(state);
}

// Base64 text: the decoded bytes, cut into lines at their line feeds.
void PutDecodedLines(ExportState& state, PartText& form, std::string& pending, bool wrapAllowed,
                     bool atEnd) {
  std::size_t from = 0;
  for (std::size_t lf = pending.find('\n'); lf != std::string::npos;
       lf = pending.find('\n', from)) {
    std::string line = pending.substr(from, lf - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line longer than the output line holds goes on in pieces.
    while (line.size() > 255) {
      PutPartText(state, form, line.substr(0, 255), true, wrapAllowed);
      line.erase(0, 255);
    }
    PutPartText(state, form, line, true, wrapAllowed);
    from = lf + 1;
  }
  pending.erase(0, from);
  if (atEnd && !pending.empty()) {
    PutPartText(state, form, pending, true, wrapAllowed);
    pending.clear();
  }
}

// --- Saving a part ---------------------------------------------------------------

bool IsSafeNameChar(unsigned char c) {
  if (c < 0x20 || c == 0x7F || c >= 0x80) return false;
  return std::string_view(" \"'`$&;|<>(){}[]*?!\\/:~#%^=,").find(static_cast<char>(c)) ==
         std::string_view::npos;
}

std::string ExtensionFor(const MessagePart& part) {
  return part.isText ? ".txt" : ".bin";
}

// Bytes to the saved file in large writes.
struct SavedBytes {
  TextWriter& file;
  std::string pending;
  void Put(std::string_view bytes) {
    pending += bytes;
    if (pending.size() >= 64 * 1024) Flush();
  }
  void Flush() {
    file.Write(pending);
    pending.clear();
  }
};

// The bytes of the part's body as stored, without the line break that
// belongs to the boundary after it, nor a folder's 0x1A.
void SaveAsStored(FolderReader& reader, const MessagePart& part, std::int64_t from,
                  SavedBytes& out) {
  File& file = reader.file;
  std::int64_t end = part.end;
  auto byteAt = [&file](std::int64_t at) {
    char c = 0;
    file.Seek(at);
    file.ReadExact(&c, 1);
    return c;
  };
  if (!part.endsAtBoundary && reader.kind == kind::kFolder && end > from &&
      byteAt(end - 1) == 0x1A) {
    --end;
  }
  if (part.endsAtBoundary && end > from && byteAt(end - 1) == '\n') {
    --end;
    if (end > from && byteAt(end - 1) == '\r') --end;
  }
  file.Seek(from);
  std::string block;
  while (from < end) {
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - from, 64 * 1024));
    block.resize(n);
    file.ReadExact(block.data(), n);
    out.Put(block);
    from += static_cast<std::int64_t>(n);
  }
}

enum class Transfer { kAsStored, kBase64, kUuencode, kXxencode, kQuotedPrintable };

Transfer TransferOf(const MessagePart& part) {
  const std::string& t = part.transfer;
  if (t == "base64") return Transfer::kBase64;
  if (t == "quoted-printable") return Transfer::kQuotedPrintable;
  if (t == "x-xxencode" || t == "xxencode") return Transfer::kXxencode;
  if (part.uuencoded || t == "x-uuencode" || t == "uuencode" || t == "x-uue") {
    return Transfer::kUuencode;
  }
  return Transfer::kAsStored;
}

// uuencode and xxencode: the data lines after a "begin" line (when there is
// one) up to the "end" line; which alphabet it is, the first data line says.
void SaveUuOrXx(FolderReader& reader, Transfer transfer, SavedBytes& out) {
  bool begun = false;
  bool decided = false;
  bool xx = transfer == Transfer::kXxencode;
  do {
    ReadFolderLine(reader);
    const std::string& line = reader.CurrentLine;
    if (!begun && StartsWith(UpperCopy(line), "BEGIN ")) {
      begun = true;
      continue;
    }
    if (line == "end" || StartsWith(line, "end ")) break;
    if (line.empty() || line == "`") continue;
    if (!decided) {
      decided = true;
      xx = LooksLikeXxLine(line);
    }
    std::string bytes;
    if (xx) {
      DecodeXxLine(line, bytes);
    } else {
      DecodeUuLine(line, bytes);
    }
    out.Put(bytes);
  } while (!reader.AtMessageEnd);
}

void SaveDecoded(FolderReader& reader, const MessagePart& part, SavedBytes& out) {
  const Transfer transfer = TransferOf(part);
  const std::int64_t from = part.bodyStart >= 0 ? part.bodyStart : part.end;
  if (transfer == Transfer::kAsStored) {
    SaveAsStored(reader, part, from, out);
    return;
  }
  PositionReader(reader, from, part.end);
  if (from >= part.end) return;
  if (transfer == Transfer::kUuencode || transfer == Transfer::kXxencode) {
    SaveUuOrXx(reader, transfer, out);
    return;
  }
  Base64Decoder base64;
  std::string bytes;
  std::string lineEnd;
  do {
    ReadFolderLine(reader);
    const std::string& line = reader.CurrentLine;
    bytes.clear();
    if (transfer == Transfer::kBase64) {
      base64.Line(line, bytes);
    } else {
      // A hard line break goes out before the next line: the last one
      // belongs to the boundary.
      if (reader.AtMessageEnd && line.empty()) break;
      bytes = lineEnd;
      bool softBreak = false;
      bytes += DecodeQuotedPrintableBytes(line, softBreak);
      lineEnd = softBreak ? "" : "\r\n";
      if (!part.endsAtBoundary && reader.AtMessageEnd) bytes += lineEnd;
    }
    out.Put(bytes);
  } while (!reader.AtMessageEnd);
}

void Tell(Platform& platform, KeyState& key, std::string_view text, std::string_view path,
          int background) {
  MessageBox2(platform.console, text, path, background,
              background == colour::kRed ? colour::kWhite : colour::kYellow);
  GetKey(platform, key);
}

void ClearToBlue(Console& console) {
  SetTextColours(console, colour::kWhite, colour::kBlue);
  ClearScreen(console);
}

void RunViewer(Platform& platform, KeyState& key, const ViewSettings& settings,
               std::string_view messageFile) {
  if (RunChildProgram(platform, settings.programs, ChildUse::kView, messageFile) ==
      ChildOutcome::kNotStarted) {
    Tell(platform, key, "The viewer could not be started:", settings.programs.viewer, colour::kRed);
  }
}

}  // namespace

PartTable ScanMessageParts(Platform& platform, KeyState& key, Store& store, ReplyCapture* capture) {
  OpenCurrentMessage(platform, store);
  FolderReader& reader = store.reader;
  PartScan scan;
  MessagePart first;
  first.start = reader.Position();
  first.name = "header";
  first.encoding = "text";
  first.isIso = true;
  scan.table.parts.push_back(first);
  LineSource source(reader);
  const int kind = store.shown.CurrentKind;
  if (kind == kind::kOutbox || kind == kind::kMessageDir) {
    // The gateway's envelope block is passed over; part 0 still begins with it.
    for (const ScanLine* line = &source.Next(); !line->text.empty() && !line->ended;
         line = &source.Next()) {
    }
  }
  std::int64_t end = 0;
  bool ended = false;
  do {
    const ScanLine& line = source.Next();
    ScanLineOf(scan, line, source, platform, key, capture);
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
  FolderReader& reader = store.reader;
  PositionReader(reader, part.start, part.end);
  bool wrapAllowed = index != 0;
  state.OutputLine = state.QuotePrefix.str();
  const std::string encoding = UpperCopy(part.encoding.view());
  bool quoted = Contains(encoding, "QUOTED-PRINTABLE");
  const bool base64 = Contains(encoding, "BASE64");
  PartText form;
  form.iso = part.isIso;
  form.utf8 = part.isUtf8;
  state.WrapEnabled = false;
  state.WrapAsked = false;
  store.ConversionMode = conversion::kNone;
  if (quoted) {
    store.ConversionMode = conversion::kDos;
    if (form.iso) {
      store.ConversionMode = conversion::kWin;
      form.iso = false;
    }
  }
  if (store.shown.CurrentKind == kind::kCoderHu) {
    quoted = true;
    store.ConversionMode = conversion::kWin;
  }
  // A text part sent in base64 is shown, quoted and saved as its text.
  const bool base64Text = part.isText && part.transfer == "base64" && part.bodyStart >= 0;
  std::string pending;
  Base64Decoder decoder;
  bool complete = true;
  do {
    const std::int64_t lineStart = reader.Position();
    ReadFolderLine(reader);
    std::string line = reader.CurrentLine;
    if (line.empty()) wrapAllowed = true;
    complete = true;
    if (base64Text && lineStart >= part.bodyStart) {
      decoder.Line(line, pending);
      PutDecodedLines(state, form, pending, wrapAllowed, reader.AtMessageEnd);
      continue;
    }
    if (quoted) {
      DecodedLine decoded = DecodeQuotedPrintableLine(line, store.ConversionMode);
      line = std::move(decoded.text);
      complete = decoded.complete;
    } else if (base64 && !base64Text && line.empty() && allParts) {
      break;
    }
    PutPartText(state, form, std::move(line), complete, wrapAllowed);
  } while (!reader.AtMessageEnd);
  if (!pending.empty()) PutDecodedLines(state, form, pending, wrapAllowed, true);
  // A part that ends in a soft line break still has its last text.
  if (!complete) WriteOutputLine(state);
}

std::string SafePartFileName(const MessagePart& part, int index) {
  std::string name = part.fileName;
  // Only the last component of a path counts.
  const std::size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  ToAscii7(name);
  std::string safe;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsSafeNameChar(byte)) {
      safe.push_back(c);
    } else if (byte >= 0x20 && (safe.empty() || safe.back() != '_')) {
      safe.push_back('_');
    }
  }
  // No hidden files, no "..", no name that reads as an option.
  while (!safe.empty() && (safe.front() == '.' || safe.front() == '-' || safe.front() == '_')) {
    safe.erase(0, 1);
  }
  while (!safe.empty() && (safe.back() == '.' || safe.back() == '_')) safe.pop_back();
  if (safe.size() > 64) {
    const std::size_t dot = safe.rfind('.');
    const std::string extension =
        dot != std::string::npos && safe.size() - dot <= 10 ? safe.substr(dot) : "";
    safe = safe.substr(0, 64 - extension.size()) + extension;
  }
  bool letters = false;
  for (const char c : safe) letters = letters || (c != '.' && c != '_' && c != '-');
  if (!letters) safe = "part" + std::to_string(index) + ExtensionFor(part);
  return safe;
}

void SavePart(Platform& platform, KeyState& key, Store& store, const PartTable& table, int index,
              std::string_view attachDir) {
  const MessagePart& part = table.parts.at(static_cast<std::size_t>(index));
  const std::string path = std::string(attachDir) + SafePartFileName(part, index);
  std::optional<TextWriter> file;
  switch (OpenSaveFile(platform, key, path, file)) {
    case SaveFileOutcome::kSkipped:
      return;
    case SaveFileOutcome::kCannotCreate:
      Tell(platform, key, "Cannot create the file:", path, colour::kRed);
      return;
    case SaveFileOutcome::kOpened:
      break;
  }
  SavedBytes out{*file, {}};
  SaveDecoded(store.reader, part, out);
  out.Flush();
  file->Close();
  Tell(platform, key, "Saved as:", path, colour::kCyan);
}

void ShowMessageParts(Platform& platform, KeyState& key, Store& store, const ViewSettings& settings,
                      std::string_view messageFile) {
  const PartTable table = ScanMessageParts(platform, key, store);
  const int count = static_cast<int>(table.parts.size());
  PickTable rows;
  for (const MessagePart& part : table.parts) {
    rows.PickColumn1.push_back(part.name);
    rows.PickColumn2.push_back(part.encoding);
  }
  for (;;) {
    ClearToBlue(platform.console);
    int chosen = 0;
    if (count > 1) {
      const PickResult result = PickList(platform, key, rows, count, PickListKind::kMessagePart);
      if (result.outcome == PickOutcome::kSave) {
        SavePart(platform, key, store, table, result.row, settings.attachDir);
        continue;
      }
      if (result.outcome != PickOutcome::kChosen) break;
      chosen = result.row;
    }
    {
      TextWriter exportFile(OpenFile(platform.files, messageFile, OpenMode::kCreate));
      ExportState state(platform, key, exportFile, "");
      ExportPart(state, store, table, chosen, false);
      exportFile.Close();
    }
    RunViewer(platform, key, settings, messageFile);
    if (count == 1) break;
  }
  store.reader.file.Close();
}

void QuoteMessageParts(Platform& platform, KeyState& key, Store& store, TextWriter& exportFile,
                       std::string_view quotePrefix, ReplyCapture* capture) {
  const PartTable table = ScanMessageParts(platform, key, store, capture);
  ClearToBlue(platform.console);
  ExportState state(platform, key, exportFile, quotePrefix);
  for (int i = 0; i < static_cast<int>(table.parts.size()); ++i) {
    ExportPart(state, store, table, i, true);
  }
  store.reader.file.Close();
}

}  // namespace tarnwick
