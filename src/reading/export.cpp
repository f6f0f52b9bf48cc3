#include "reading/export.h"

#include <algorithm>
#include <tuple>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "platform/runtime_error.h"
#include "reading/text_tools.h"
#include "screen/boxes.h"
#include "screen/line_editor.h"
#include "store/block_lines.h"
#include "store/code91.h"
#include "store/header_fields.h"
#include "store/mime_codecs.h"

namespace tarnwick {
namespace {

constexpr std::size_t kLineCapacity = 255;

using text::Contains;
using text::StartsWith;

// --- Characters of UTF-8 text ---------------------------------------------------

// The byte after the character that begins at pos: a malformed byte, a
// stray continuation byte included, is a character of its own, as the code
// page reads it when the line is written.
std::size_t NextCharacter(std::string_view text, std::size_t pos) {
  char32_t code = 0;
  std::size_t next = pos;
  return ReadUtf8(text, next, code) ? next : pos + 1;
}

// The number of characters of UTF-8 text.
std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); at = NextCharacter(text, at)) ++count;
  return count;
}

// Where each character begins, and the end of the text last.
std::vector<std::size_t> CharacterStarts(std::string_view text) {
  std::vector<std::size_t> starts;
  starts.reserve(text.size() + 1);
  for (std::size_t at = 0; at < text.size(); at = NextCharacter(text, at)) starts.push_back(at);
  starts.push_back(text.size());
  return starts;
}

// Where the run of printable ASCII (0x20 to 0x7E) that begins at from ends:
// most lines of mail are all such characters and are skipped sixteen
// at a time.
std::size_t PrintableRunEnd(std::string_view text, std::size_t from) {
  std::size_t i = from;
#if defined(__SSE2__)
  const __m128i belowSpace = _mm_set1_epi8(0x1F);
  const __m128i del = _mm_set1_epi8(0x7F);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i printable =
        _mm_and_si128(_mm_cmpgt_epi8(bytes, belowSpace), _mm_cmplt_epi8(bytes, del));
    const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(printable)) & 0xFFFFu;
    if (other != 0) return i + static_cast<std::size_t>(__builtin_ctz(other));
  }
#endif
  while (i < text.size() && text[i] >= 0x20 && text[i] < 0x7F) ++i;
  return i;
}

bool IsAscii(std::string_view text) {
  for (std::size_t i = PrintableRunEnd(text, 0); i < text.size();
       i = PrintableRunEnd(text, i + 1)) {
    if (static_cast<std::uint8_t>(text[i]) >= 0x80) return false;
  }
  return true;
}

// A C0 control other than tab and form feed, DEL, or a C1 control (U+0080
// to U+009F, written C2 80 to C2 9F).
bool HoldsControls(std::string_view text) {
  for (std::size_t i = PrintableRunEnd(text, 0); i < text.size();
       i = PrintableRunEnd(text, i + 1)) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if ((c < 0x20 && c != '\t' && c != '\f') || c == 0x7F) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) < 0xA0) {
      return true;
    }
  }
  return false;
}

std::string ControlsAsPictures(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t code = 0;
    if (!ReadUtf8(text, pos, code)) {
      out.push_back('?');
      ++pos;
    } else if (code < 0x20 && code != '\t' && code != '\f') {
      AppendUtf8(out, CwiToUnicode(static_cast<std::uint8_t>(code)));
    } else if (code == 0x7F) {
      AppendUtf8(out, CwiToUnicode(0x7F));
    } else if (code >= 0x80 && code < 0xA0) {
      out.push_back('?');
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

std::string LetterTableToUtf8(std::string_view bytes) {
  const ByteTable& table = WinToCwi();
  std::string cwi(bytes);
  for (char& c : cwi) c = static_cast<char>(table[static_cast<std::uint8_t>(c)]);
  return CwiToUtf8(cwi);
}

// Declared charsets that are read as undeclared text: UTF-8 (well-formed or
// not) and US-ASCII, which mail programs write over 8-bit text of every kind.
bool ReadAsUndeclared(std::string_view charset) {
  return charset.empty() || charset == "utf-8" || charset == "utf8" || charset == "us-ascii" ||
         charset == "ascii";
}

bool IsVowel(char c) {
  switch (c) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
    case 'A':
    case 'E':
    case 'I':
    case 'O':
    case 'U':
      return true;
    default:
      return false;
  }
}

// Where the leading piece of a long line ends, as the bytes it takes: up to
// a blank, comma or hyphen from column 71 back to 60; else a hyphen is put
// after a vowel from column 70 back to 60, or at column 71. Columns count
// characters: starts holds where each begins, and the line has at least 76.
std::size_t BreakPosition(std::string& line, const std::vector<std::size_t>& starts) {
  const auto at = [&](std::size_t column) { return line[starts[column - 1]]; };
  for (std::size_t b = 71; b >= 60; --b) {
    const char c = at(b);
    if (c == ' ' || c == ',' || c == '-') return starts[b];
  }
  for (std::size_t p = 70; p >= 60; --p) {
    if (IsVowel(at(p))) {
      line.insert(starts[p], 1, '-');
      return starts[p] + 1;
    }
  }
  line.insert(starts[70], 1, '-');
  return starts[70] + 1;
}

// The leading quote marks and blanks a continuation line keeps, at most 20.
std::size_t QuoteDepth(std::string_view line) {
  std::size_t keep = 0;
  while (keep < line.size() && keep < 20 && (line[keep] == ' ' || line[keep] == '>')) ++keep;
  return keep;
}

// Text that came in base64, as web mail sends it: the header of the message
// or of a part says text and base64, and the lines of its body are decoded
// until the next boundary line.
struct Base64Text {
  bool inHeader = true;  // in the header of the message or of a part
  bool text = true;      // its Content-Type is text, or there is none
  bool base64 = false;   // its Content-Transfer-Encoding is base64
  bool decoding = false;
  Base64Decoder decoder;
  std::string pending;  // decoded bytes of a line not yet complete

  // Looks at one line as stored; true when it is a line to decode.
  bool Takes(std::string_view line, std::string_view upper) {
    if (decoding) {
      if (!StartsWith(line, "--")) return true;
      decoding = false;
    }
    if (!inHeader && StartsWith(line, "--")) {
      *this = Base64Text{};
      return false;
    }
    if (!inHeader) return false;
    if (StartsWith(upper, "CONTENT-TYPE:")) {
      std::string_view type = upper.substr(13);
      while (!type.empty() && text::IsBlank(type.front())) type.remove_prefix(1);
      text = StartsWith(type, "TEXT/");
    } else if (StartsWith(upper, "CONTENT-TRANSFER-ENCODING:")) {
      base64 = Contains(upper, "BASE64");
    } else if (line.empty()) {
      inHeader = false;
      decoding = text && base64;
    }
    return false;
  }
};

// --- What each line of a message is --------------------------------------------

// A header line (of the message, of a part, or a boundary line), a line of
// text, or a line of encoded data that must stay as it is, byte for byte.
enum class LineRole { kHeader, kText, kData };

bool IsUuBeginLine(std::string_view line, std::string_view upper) {
  const auto octal = [](char c) { return c >= '0' && c <= '7'; };
  return StartsWith(upper, "BEGIN ") && line.size() >= 10 && octal(line[6]) && octal(line[7]) &&
         octal(line[8]) && line[9] == ' ';
}

// Follows the MIME structure of a message line by line: its headers, the
// boundaries of its multipart parts, and which bodies are text.
struct MessageLayout {
  std::vector<std::string> boundaries;
  bool inHeader = true;
  bool inContentType = false;  // the Content-Type field goes on on folded lines
  bool text = true;            // text/..., multipart/... or no Content-Type
  bool message = false;        // message/rfc822: its body is a header again
  bool encoded = false;        // base64, uuencode or xxencode by its header
  bool insideBlock = false;    // a uuencode or Code91 block inside text

  LineRole Take(std::string_view line, std::string_view upper) {
    if (!inHeader && IsBoundary(line)) {
      StartHeader();
      return LineRole::kHeader;
    }
    if (inHeader) {
      TakeHeaderLine(line, upper);
      return LineRole::kHeader;
    }
    if (encoded || !text) return LineRole::kData;
    if (insideBlock) {
      insideBlock = !(line == "end" || StartsWith(line, "end ") || IsCode91EndLine(line));
      return LineRole::kData;
    }
    if (IsUuBeginLine(line, upper) || IsCode91BeginLine(line)) {
      insideBlock = true;
      return LineRole::kData;
    }
    return LineRole::kText;
  }

 private:
  bool IsBoundary(std::string_view line) const {
    if (!StartsWith(line, "--")) return false;
    for (const std::string& boundary : boundaries) {
      if (!StartsWith(line.substr(2), boundary)) continue;
      std::string_view rest = line.substr(2 + boundary.size());
      if (StartsWith(rest, "--")) rest.remove_prefix(2);
      if (text::Trimmed(rest).empty()) return true;
    }
    return false;
  }
  void StartHeader() {
    inHeader = true;
    inContentType = false;
    text = true;
    message = false;
    encoded = false;
    insideBlock = false;
  }
  void TakeHeaderLine(std::string_view line, std::string_view upper) {
    if (line.empty()) {
      if (message) {
        StartHeader();
      } else {
        inHeader = false;
      }
      return;
    }
    const bool folded = text::IsBlank(line[0]);
    if (!folded) inContentType = StartsWith(upper, "CONTENT-TYPE:");
    if (inContentType) {
      if (!folded) {
        const std::string_view type = text::Trimmed(upper.substr(13));
        text = StartsWith(type, "TEXT/") || StartsWith(type, "MULTIPART/") || type.empty();
        message = StartsWith(type, "MESSAGE/RFC822");
      }
      const std::size_t p = upper.find("BOUNDARY=");
      if (p != std::string_view::npos) boundaries.push_back(text::BoundaryAt(line, p));
    }
    if (StartsWith(upper, "CONTENT-TRANSFER-ENCODING:")) {
      encoded = Contains(upper, "BASE64") || Contains(upper, "UUE") || Contains(upper, "XXE");
    }
  }
};

// --- Reading the message -----------------------------------------------------

// The lines of the message of a record: through the folder reader in a
// folder, mailbox or digest file; as a text file in the directory kinds.
class MessageLines {
 public:
  MessageLines(Platform& platform, Store& store, const IndexRecord& record) : store_(store) {
    const ShownList& shown = store.shown;
    if (shown.IsFolderList) {
      OpenMessage(platform, store, record);
      const FolderReader& reader = store.reader;
      const std::int64_t size = std::max<std::int64_t>(reader.ReadLimit - reader.Position(), 1);
      blocks_.emplace(store.reader.file,
                      static_cast<std::size_t>(std::min<std::int64_t>(size, kLineBlockSize)));
      blocks_->Start(reader.kind, reader.Position(), reader.ReadLimit);
    } else {
      text_.emplace(OpenFile(platform.files, shown.CurrentPath.str() + record.fileName.str(),
                             OpenMode::kRead));
    }
  }
  ~MessageLines() {
    if (!text_ && store_.reader.file.IsOpen()) store_.reader.file.Close();
  }
  MessageLines(const MessageLines&) = delete;
  MessageLines& operator=(const MessageLines&) = delete;

  // ReadMessageLine: the next line, and whether the message has ended with it.
  std::string Read(bool& ended) {
    std::string line;
    if (text_) {
      text_->ReadLine(line, std::string::npos);
      ended = text_->AtEnd();
      return line;
    }
    line.assign(blocks_->Next());
    ended = blocks_->AtMessageEnd;
    return line;
  }

 private:
  Store& store_;
  std::optional<TextReader> text_;
  std::optional<BlockLineReader> blocks_;
};

}  // namespace

// --- Quoted-printable ----------------------------------------------------------

DecodedLine DecodeQuotedPrintableLine(std::string_view line, int conversionMode) {
  if (conversionMode == conversion::kNone) return {std::string(line), true};
  const ByteTable& table = WinToCwi();
  std::string result;
  result.reserve(line.size() + 2);
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '=' && i + 2 < line.size()) {
      const std::uint8_t high = ascii::HexDigitValue(line[i + 1]);
      const std::uint8_t low = ascii::HexDigitValue(line[i + 2]);
      if (high != ascii::kNotHexDigit && low != ascii::kNotHexDigit) {
        const auto byte = static_cast<std::uint8_t>(high * 16 + low);
        c = static_cast<char>(conversionMode == conversion::kWin ? table[byte] : byte);
        i += 2;
      }
    }
    if (c == '\r' || c == '\n') c = ' ';
    result.push_back(c);
  }
  if (!line.empty() && line.back() == '=') {
    result.pop_back();
    return {result, false};
  }
  return {result, true};
}

void AskConversionMode(Platform& platform, Store& store) {
  MessageBox2(platform.console, "Convert PQ->ASCII ?", "No   Dos   Win   UTF-8", colour::kCyan,
              colour::kYellow);
  GetKey(platform);
  if (platform.key.ch == 'N') {
    store.ConversionMode = conversion::kNone;
  } else if (platform.key.ch == 'D') {
    store.ConversionMode = conversion::kDos;
  } else if (platform.key.ch == 'U') {
    store.ConversionMode = conversion::kUtf8;
  } else {
    store.ConversionMode = conversion::kWin;
  }
}

// --- Text in its charset -----------------------------------------------------------

void TextDecoder::TakeInto(std::string_view bytes, bool endOfText, CharsetConverter& charsets,
                           std::string& out) {
  if (carry.empty() && IsAscii(bytes) && charset != "utf-7") {
    out.append(bytes);
    return;
  }
  out += Take(bytes, endOfText, charsets);
}

std::string TextDecoder::Take(std::string_view bytes, bool endOfText, CharsetConverter& charsets) {
  std::string data = std::move(carry);
  carry.clear();
  data += bytes;
  // ASCII reads alike in every charset mail uses but UTF-7, where "+" begins
  // a run of encoded characters.
  if (IsAscii(data) && charset != "utf-7") return data;
  if (!ReadAsUndeclared(charset)) {
    std::string out;
    std::size_t waiting = 0;
    if (charsets.AppendAsUtf8(charset, data, out, endOfText ? nullptr : &waiting)) {
      carry = data.substr(data.size() - waiting);
      return out;
    }
  }
  const std::size_t wait = endOfText ? 0 : IncompleteUtf8Tail(data);
  carry = data.substr(data.size() - wait);
  data.resize(data.size() - wait);
  if (IsValidUtf8(data)) return data;
  switch (undeclared) {
    case Undeclared::kCwi:
      return CwiToUtf8(data);
    case Undeclared::kLetterTable:
      return LetterTableToUtf8(data);
    case Undeclared::kWindows1250: {
      std::string out;
      if (charsets.AppendAsUtf8("windows-1250", data, out)) return out;
      return LetterTableToUtf8(data);
    }
  }
  return CwiToUtf8(data);
}

std::string CharsetParameter(std::string_view line) {
  const std::string upper = UpperCopy(line);
  const std::size_t p = upper.find("CHARSET=");
  if (p == std::string::npos) return {};
  std::size_t at = p + 8;
  if (at < line.size() && line[at] == '"') ++at;
  std::size_t end = at;
  while (end < line.size() && line[end] != '"' && line[end] != ';' && !text::IsBlank(line[end]) &&
         line[end] != '\r') {
    ++end;
  }
  return ascii::LowerCopy(line.substr(at, end - at));
}

// --- The export of lines -----------------------------------------------------------

void ReadWholeLine(FolderReader& reader, std::string& line) {
  ReadFolderLine(reader);
  line.assign(reader.CurrentLine);
  while (reader.CurrentLine.size() >= kLineCapacity && !reader.AtMessageEnd) {
    ReadFolderLine(reader);
    line += reader.CurrentLine;
  }
}

void AppendToOutputLine(ExportState& state, std::string_view text) {
  state.OutputLine += text;
}

void WriteExportLine(ExportState& state, std::string_view text) {
  std::string clean;
  if (HoldsControls(text)) {
    clean = ControlsAsPictures(text);
    text = clean;
  }
  if (state.form == TextForm::kCwi) {
    state.ExportFile.WriteLine(Utf8TextToCwi(text), state.lineEnd);
  } else {
    state.ExportFile.WriteLine(text, state.lineEnd);
  }
}

void WriteOutputLine(ExportState& state) {
  WriteExportLine(state, state.OutputLine);
  state.OutputLine.assign(state.QuotePrefix.view());
}

bool AskToWrapLines(Platform& platform) {
  MessageBox(platform.console, "Tordeljem a sorokat?", colour::kCyan, colour::kYellow);
  GetKey(platform);
  return IsYes(platform.key);
}

void WrapOutputLine(ExportState& state) {
  std::string& line = state.OutputLine;
  if (!state.WrapEnabled) {
    if (state.WrapAsked || state.wrapNever || line.size() < 86 || CharacterCount(line) < 86) {
      return;
    }
    state.WrapAsked = true;
    const bool yes = state.askToWrap ? state.askToWrap() : AskToWrapLines(state.platform);
    if (!yes) return;
    state.WrapEnabled = true;
  }
  // The line is cut from its front: what is left is head, followed by line
  // from at on. Each piece is found within a window of the first 320 bytes
  // of what is left (at least 80 characters), so that a line of any length
  // is cut in time in proportion to it.
  constexpr std::size_t kWindowBytes = 80 * 4;
  std::string head;
  std::size_t at = 0;
  for (;;) {
    const std::size_t room = head.size() < kWindowBytes ? kWindowBytes - head.size() : 0;
    const std::size_t taken = std::min(room, line.size() - at);
    std::string window = head;
    window.append(line, at, taken);
    const bool wholeRest = at + taken == line.size();
    std::vector<std::size_t> starts = CharacterStarts(window);
    // Fewer than 76 characters in the window: it is the rest of the line.
    if (starts.size() < 77 && wholeRest) break;
    at += taken;
    const std::size_t keep = QuoteDepth(window);
    const std::size_t b = BreakPosition(window, starts);
    WriteExportLine(state, std::string_view(window).substr(0, b));
    head = window.substr(0, keep);
    head.append(window, b);
  }
  if (at > 0) line = head + line.substr(at);
}

void CaptureReplyHeaders(Platform& platform, std::string_view line, ReplyCapture& capture) {
  if (capture.headerEnded) return;
  if (line.empty()) {
    capture.headerEnded = true;
    return;
  }
  const bool folded = !line.empty() && text::IsBlank(line.front());
  if (folded && capture.folding != 0) {
    std::string& field = capture.folding == 3   ? capture.references
                         : capture.folding == 4 ? capture.subjectField
                         : capture.folding == 5 ? capture.toField
                         : capture.folding == 6 ? capture.ccField
                                                : capture.answeredField;
    field += " " + std::string(text::Trimmed(line));
  } else {
    capture.folding = 0;
  }
  if (UpperCopy(line.substr(0, 8)) == "SUBJECT:" && capture.subjectField.empty()) {
    capture.subjectField = text::Trimmed(line.substr(8));
    capture.folding = 4;
  }
  // Several To or Cc fields are one list each.
  for (auto [name, field, code] :
       {std::tuple{"TO:", &capture.toField, 5}, std::tuple{"CC:", &capture.ccField, 6}}) {
    const std::size_t size = std::string_view(name).size();
    if (UpperCopy(line.substr(0, size)) != name) continue;
    if (!field->empty()) *field += ", ";
    *field += text::Trimmed(line.substr(size));
    capture.folding = code;
  }
  if (UpperCopy(line.substr(0, 11)) == "REFERENCES:" && capture.references.empty()) {
    capture.references = text::Trimmed(line.substr(11));
    capture.folding = 3;
  }
  // The first From only: a forwarded message inside has one of its own.
  if (UpperCopy(line.substr(0, 5)) == "FROM:" && capture.answeredField.empty() &&
      !capture.replyToTaken) {
    capture.answeredField = text::Trimmed(line.substr(5));
    capture.folding = 1;
  }
  if (StartsWith(line, "Reply-To:") && !capture.replyToTaken) {
    const std::string candidate = CleanText(line.substr(9));
    if (AddressOf(capture.to.view()) != AddressOf(candidate)) {
      MessageBox(platform.console, "Use \"Reply-To:\" address instead of \"From:\" ?",
                 colour::kCyan, colour::kYellow);
      GetKey(platform);
      if (platform.key.ch != 'N') {
        capture.to = candidate;
        capture.answeredField = text::Trimmed(line.substr(9));
        capture.replyToTaken = true;
        capture.folding = 2;
      }
    }
  }
  if (capture.messageIdFolded) {
    capture.messageIdFolded = false;
    if (!line.empty() && text::IsBlank(line.front())) {
      capture.ReplyMessageId = " " + std::string(text::Trimmed(line));
    }
  }
  if (UpperCopy(line.substr(0, 11)) == "MESSAGE-ID:") {
    capture.ReplyMessageId = line.substr(11);
    capture.messageIdFolded = text::Trimmed(line.substr(11)).empty();
  }
}

namespace {

TextForm FormOf(const Platform& platform, ExportTarget target) {
  switch (target) {
    case ExportTarget::kMessageFile:
      return TextForm::kCwi;
    case ExportTarget::kWorkFile:
      return TextForm::kUtf8;
    case ExportTarget::kSaveFile:
      return platform.externalCharsetIsCwi ? TextForm::kCwi : TextForm::kUtf8;
  }
  return TextForm::kCwi;
}

// Text that declares no charset, read after the quoted-printable question.
Undeclared UndeclaredBy(int conversionMode) {
  return conversionMode == conversion::kWin ? Undeclared::kWindows1250 : Undeclared::kCwi;
}

// Whole lines of decoded base64 text, as the characters they hold.
void PutBase64Lines(ExportState& state, std::string& pending, TextDecoder& decoder, bool atEnd) {
  std::size_t from = 0;
  for (std::size_t lf = pending.find('\n');; lf = pending.find('\n', from)) {
    if (lf == std::string::npos && !(atEnd && from < pending.size())) break;
    std::string bytes = pending.substr(from, lf == std::string::npos ? lf : lf - from);
    from = lf == std::string::npos ? pending.size() : lf + 1;
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
    AppendToOutputLine(state, decoder.Take(bytes, true, state.charsets));
    WrapOutputLine(state);
    WriteOutputLine(state);
  }
  pending.erase(0, from);
}

}  // namespace

void ExportMessage(Platform& platform, Store& store, const IndexRecord& record,
                   TextWriter& exportFile, std::string_view quotePrefix, ReplyCapture* capture,
                   ExportTarget target) {
  ExportState state(platform, exportFile, quotePrefix, FormOf(platform, target));
  const FolderKind kind = store.shown.CurrentKind;
  MessageLines source(platform, store, record);
  bool decoding = false;
  TextDecoder text;
  if (kind == FolderKind::kCoderHu) {
    decoding = true;
    store.ConversionMode = conversion::kWin;
    text.undeclared = Undeclared::kWindows1250;
    state.WrapAsked = true;
  }
  bool previousWasContentType = false;
  bool complete = true;
  bool ended = false;
  Base64Text base64;
  TextDecoder base64Text;
  MessageLayout layout;
  do {
    std::string line = source.Read(ended);
    if (capture) CaptureReplyHeaders(platform, line, *capture);
    const std::string upper = UpperCopy(line);
    const LineRole role = layout.Take(line, upper);
    const bool contentType = StartsWith(upper, "CONTENT-TYPE:");
    if (contentType) {
      text.charset = CharsetParameter(line);
    } else if (previousWasContentType && !line.empty() && text::IsBlank(line[0])) {
      if (Contains(upper, "CHARSET=")) text.charset = CharsetParameter(line);
    }
    previousWasContentType = contentType;
    // The last decoded line may lack its line feed: it ends at the boundary.
    if (base64.decoding && StartsWith(line, "--")) {
      PutBase64Lines(state, base64.pending, base64Text, true);
    }
    if (base64.Takes(line, upper)) {
      if (base64Text.charset != text.charset) {
        base64Text = TextDecoder{};
        base64Text.charset = text.charset;
      }
      base64.decoder.Line(line, base64.pending);
      PutBase64Lines(state, base64.pending, base64Text, ended);
      continue;
    }

    // Text joined by a soft line break ends before a line that is no text.
    if (role != LineRole::kText && !complete) {
      AppendToOutputLine(state, text.Take("", true, state.charsets));
      WriteOutputLine(state);
      complete = true;
    }
    if (decoding && role == LineRole::kText) {
      // The escapes decode to their bytes; the charset makes the characters.
      if (store.ConversionMode != conversion::kNone) {
        DecodedLine decoded = DecodeQuotedPrintableLine(line, conversion::kDos);
        line = std::move(decoded.text);
        complete = decoded.complete;
      }
    } else if (!decoding) {
      if (kind != FolderKind::kHix && kind != FolderKind::kCoderList &&
          Contains(upper, "QUOTED-PRINTABLE")) {
        AskConversionMode(platform, store);
        decoding = true;
        text.undeclared = UndeclaredBy(store.ConversionMode);
        if (target == ExportTarget::kSaveFile) {
          state.form = store.ConversionMode == conversion::kUtf8 ? TextForm::kUtf8 : TextForm::kCwi;
        }
      }
      complete = true;
    }
    text.TakeInto(line, complete, state.charsets, state.OutputLine);
    // Only text is wrapped: a header line, or a line of encoded data, broken
    // in two would no longer read as one.
    if (role == LineRole::kText) WrapOutputLine(state);
    if (complete) WriteOutputLine(state);
  } while (!ended);
  // A message that ends in a soft line break still has its last text.
  if (!complete) {
    AppendToOutputLine(state, text.Take("", true, state.charsets));
    WriteOutputLine(state);
  }
}

MessageExporter PlainMessageExporter(Platform& platform, Store& store) {
  return [&platform, &store](TextWriter& file, const IndexRecord& record) {
    ExportMessage(platform, store, record, file, "");
  };
}

// --- Saving ------------------------------------------------------------------------

// A save never writes through a link, which another user may have put
// into a shared directory: a link counts as a file that is there, Overwrite
// replaces the link itself, and Append to a link is refused.
SaveFileOutcome OpenSaveFile(Platform& platform, std::string_view path,
                             std::optional<TextWriter>& file) {
  file.reset();
  Result<File> created = TryOpenFile(platform.files, path, OpenMode::kCreateNew);
  if (created) {
    file.emplace(std::move(*created));
    return SaveFileOutcome::kOpened;
  }
  if (DosErrorOf(created.status()) != dos_error::kFileExists) {
    return SaveFileOutcome::kCannotCreate;
  }
  MessageBox2(platform.console, "File exists!", "Append / Overwrite / Skip ?", colour::kRed,
              colour::kWhite);
  GetKey(platform);
  if (platform.key.ch == 'A' || platform.key.ch == 'P') {
    Result<File> appended = TryOpenFile(platform.files, path, OpenMode::kAppendNoLink);
    if (!appended) {
      MessageBox2(platform.console, "Cannot append to the file:", "it is a link", colour::kRed,
                  colour::kWhite);
      GetKey(platform);
      return SaveFileOutcome::kSkipped;
    }
    file.emplace(std::move(*appended));
  } else if (platform.key.ch == 'O') {
    EraseFile(platform.files, path);
    file.emplace(OpenFile(platform.files, path, OpenMode::kCreateNew));
  } else {
    return SaveFileOutcome::kSkipped;
  }
  return SaveFileOutcome::kOpened;
}

void SaveMessagesAsText(Platform& platform, Store& store, std::int32_t cursor,
                        ShortText<255>& saveFileName) {
  // File names on disk are UTF-8, as the dialog returns them.
  std::string name = CwiToUtf8(saveFileName.view());
  if (!InputDialog(platform, "Save", "Filename:", 60, name)) return;
  saveFileName = name;
  std::optional<TextWriter> file;
  switch (OpenSaveFile(platform, saveFileName.view(), file)) {
    case SaveFileOutcome::kSkipped:
      return;
    case SaveFileOutcome::kCannotCreate: {
      const Result<File> retried =
          TryOpenFile(platform.files, saveFileName.view(), OpenMode::kCreateNew);
      RaiseRuntimeError(retried ? dos_error::kPathNotFound : DosErrorOf(retried.status()),
                        saveFileName.view());
    }
    case SaveFileOutcome::kOpened:
      break;
  }
  MessageList& list = store.list;
  if (store.counters.SelectedCount == 0) {
    const IndexRecord record = ReadRecord(list, cursor);
    if (!record.deleted) {
      ExportMessage(platform, store, record, *file, "", nullptr, ExportTarget::kSaveFile);
    }
  } else {
    for (std::int32_t p = 0; p < list.ListCount; ++p) {
      const IndexRecord record = ReadRecord(list, p);
      if (record.selected && !record.deleted) {
        ExportMessage(platform, store, record, *file, "", nullptr, ExportTarget::kSaveFile);
      }
    }
  }
  file->Close();
}

}  // namespace tarnwick
