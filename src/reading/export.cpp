#include "reading/export.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/runtime_error.h"
#include "reading/decoders.h"
#include "reading/text_tools.h"
#include "screen/boxes.h"
#include "screen/line_editor.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

constexpr std::size_t kLineCapacity = 255;

using text::Contains;
using text::StartsWith;

// A Content-Type line, or the folded line after one, names UTF-8 as the charset.
bool NamesUtf8(std::string_view upper) {
  return Contains(upper, "CHARSET=UTF-8") || Contains(upper, "CHARSET=\"UTF-8") ||
         Contains(upper, "CHARSET=UTF8") || Contains(upper, "CHARSET=\"UTF8");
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

// Where the leading piece of a long line ends (1-based, its last character):
// a blank, comma or hyphen from column 71 back to 60; else a hyphen is put
// after a vowel from column 70 back to 60, or at column 71.
std::size_t BreakPosition(std::string& line) {
  for (std::size_t b = 71; b >= 60; --b) {
    const char c = line[b - 1];
    if (c == ' ' || c == ',' || c == '-') return b;
  }
  for (std::size_t p = 70; p >= 60; --p) {
    if (IsVowel(line[p - 1])) {
      line.insert(p, 1, '-');
      return p + 1;
    }
  }
  line.insert(70, 1, '-');
  return 71;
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
  bool iso = false;      // its Content-Type names an ISO-8859 charset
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
      iso = Contains(upper, "ISO-8859");
    } else if (StartsWith(upper, "CONTENT-TRANSFER-ENCODING:")) {
      base64 = Contains(upper, "BASE64");
    } else if (line.empty()) {
      inHeader = false;
      decoding = text && base64;
    }
    return false;
  }
};

// --- Reading the message -----------------------------------------------------

// The lines of the message of CurrentRecord: through the folder reader in a
// folder, mailbox or digest file; as a text file in the directory kinds.
class MessageLines {
 public:
  MessageLines(Platform& platform, Store& store) : store_(store) {
    const ShownList& shown = store.shown;
    const IndexRecord& record = store.list.CurrentRecord;
    if (shown.IsFolderList) {
      OpenCurrentMessage(platform, store);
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
    if (text_) {
      std::string line = text_->ReadLine(kLineCapacity);
      ended = text_->AtEnd();
      return line;
    }
    ReadFolderLine(store_.reader);
    ended = store_.reader.AtMessageEnd;
    return store_.reader.CurrentLine;
  }

 private:
  Store& store_;
  std::optional<TextReader> text_;
};

}  // namespace

// --- Quoted-printable ----------------------------------------------------------

std::uint8_t HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return 255;
}

DecodedLine DecodeQuotedPrintableLine(std::string_view line, int conversionMode) {
  if (conversionMode == conversion::kNone) return {std::string(line), true};
  const ByteTable& table = WinToCwi();
  std::string result;
  result.reserve(line.size() + 2);
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '=' && i + 2 < line.size()) {
      const std::uint8_t high = HexDigitValue(line[i + 1]);
      const std::uint8_t low = HexDigitValue(line[i + 2]);
      if (high != 255 && low != 255) {
        const auto byte = static_cast<std::uint8_t>(high * 16 + low);
        c = static_cast<char>(conversionMode == conversion::kDos ? byte : table[byte]);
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
  result += "\r\n";
  if (result.size() > kLineCapacity) {
    // The line end does not fit: the line counts as continued. The part of
    // the line end that fitted is no text.
    result.resize(kLineCapacity);
    if (result.back() == '\r') result.pop_back();
    return {result, false};
  }
  result.resize(result.size() - 2);
  return {result, true};
}

void AskConversionMode(Platform& platform, KeyState& key, Store& store) {
  MessageBox2(platform.console, "Convert PQ->ASCII ?", "No   Dos   Win", colour::kCyan,
              colour::kYellow);
  GetKey(platform, key);
  if (key.ch == 'N') {
    store.ConversionMode = conversion::kNone;
  } else if (key.ch == 'D') {
    store.ConversionMode = conversion::kDos;
  } else {
    store.ConversionMode = conversion::kWin;
  }
}

// --- UTF-8 text ------------------------------------------------------------------

std::string Utf8Letters::Take(std::string_view bytes, bool endOfText) {
  carry += bytes;
  const std::size_t wait = endOfText ? 0 : IncompleteUtf8Tail(carry);
  std::string letters = Utf8TextToCwi(std::string_view(carry).substr(0, carry.size() - wait));
  carry.erase(0, carry.size() - wait);
  return letters;
}

// --- The export of lines -----------------------------------------------------------

void AppendToOutputLine(ExportState& state, std::string_view text) {
  const std::size_t room = kLineCapacity - std::min(state.OutputLine.size(), kLineCapacity);
  state.OutputLine += text.substr(0, std::min(room, text.size()));
}

void WriteOutputLine(ExportState& state) {
  state.ExportFile.WriteLine(state.OutputLine, "\r\n");
  state.OutputLine = state.QuotePrefix.str();
}

void WrapOutputLine(ExportState& state) {
  std::string& line = state.OutputLine;
  if (!state.WrapEnabled) {
    if (state.WrapAsked || line.size() < 86) return;
    state.WrapAsked = true;
    MessageBox(state.platform.console, "Tordeljem a sorokat?", colour::kCyan, colour::kYellow);
    GetKey(state.platform, state.key);
    if (!IsYes(state.key)) return;
    state.WrapEnabled = true;
  }
  while (line.size() >= 76) {
    const std::size_t keep = QuoteDepth(line);
    const std::size_t b = BreakPosition(line);
    state.ExportFile.WriteLine(std::string_view(line).substr(0, b), "\r\n");
    line = line.substr(0, keep) + line.substr(b);
  }
}

void CaptureReplyHeaders(Platform& platform, KeyState& key, std::string_view line,
                         ReplyCapture& capture) {
  if (StartsWith(line, "Reply-To:")) {
    const std::string candidate = CleanText(line.substr(9));
    if (AddressOf(capture.to.view()) != AddressOf(candidate)) {
      MessageBox(platform.console, "Use \"Reply-To:\" address instead of \"From:\" ?",
                 colour::kCyan, colour::kYellow);
      GetKey(platform, key);
      if (key.ch != 'N') capture.to = candidate;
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

void ExportMessage(Platform& platform, KeyState& key, Store& store, TextWriter& exportFile,
                   std::string_view quotePrefix, ReplyCapture* capture) {
  ExportState state(platform, key, exportFile, quotePrefix);
  const int kind = store.shown.CurrentKind;
  MessageLines source(platform, store);
  bool decoding = false;
  if (kind == kind::kCoderHu) {
    decoding = true;
    store.ConversionMode = conversion::kWin;
    state.WrapAsked = true;
  }
  bool utf8 = false;
  bool previousWasContentType = false;
  Utf8Letters letters;
  bool complete = true;
  bool ended = false;
  Base64Text base64;
  // Whole lines of decoded base64 text, as the CWI-2 letters they hold.
  const auto putDecoded = [&](bool atEnd) {
    std::size_t from = 0;
    for (std::size_t lf = base64.pending.find('\n');; lf = base64.pending.find('\n', from)) {
      if (lf == std::string::npos && !(atEnd && from < base64.pending.size())) break;
      std::string text = base64.pending.substr(from, lf == std::string::npos ? lf : lf - from);
      from = lf == std::string::npos ? base64.pending.size() : lf + 1;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (utf8) {
        text = Utf8TextToCwi(text);
      } else if (base64.iso) {
        for (char& c : text) c = static_cast<char>(WinToCwi()[static_cast<std::uint8_t>(c)]);
      }
      for (std::size_t at = 0; at == 0 || at < text.size(); at += kLineCapacity) {
        AppendToOutputLine(state, std::string_view(text).substr(at, kLineCapacity));
        WrapOutputLine(state);
        WriteOutputLine(state);
      }
    }
    base64.pending.erase(0, from);
  };
  do {
    std::string line = source.Read(ended);
    if (capture) CaptureReplyHeaders(platform, key, line, *capture);
    const std::string upper = UpperCopy(line);
    const bool contentType = StartsWith(upper, "CONTENT-TYPE:");
    if (contentType) {
      utf8 = NamesUtf8(upper);
    } else if (previousWasContentType && !line.empty() && text::IsBlank(line[0])) {
      utf8 = utf8 || NamesUtf8(upper);
    }
    previousWasContentType = contentType;
    // The last decoded line may lack its line feed: it ends at the boundary.
    if (base64.decoding && StartsWith(line, "--")) putDecoded(true);
    if (base64.Takes(line, upper)) {
      base64.decoder.Line(line, base64.pending);
      putDecoded(ended);
      continue;
    }

    if (decoding) {
      // UTF-8 escapes give their bytes; the letters are made of them below.
      const int mode = utf8 && store.ConversionMode != conversion::kNone ? conversion::kDos
                                                                         : store.ConversionMode;
      DecodedLine decoded = DecodeQuotedPrintableLine(line, mode);
      line = std::move(decoded.text);
      complete = decoded.complete;
    } else {
      if (kind != kind::kHix && kind != kind::kCoderList && Contains(upper, "QUOTED-PRINTABLE")) {
        AskConversionMode(platform, key, store);
        decoding = true;
      }
      complete = true;
    }
    if (utf8) {
      line = letters.Take(line, complete);
    } else if (!letters.carry.empty()) {
      line = letters.Take("", true) + line;
    }
    AppendToOutputLine(state, line);
    WrapOutputLine(state);
    if (complete) WriteOutputLine(state);
  } while (!ended);
  // A message that ends in a soft line break still has its last text.
  if (!complete) WriteOutputLine(state);
}

MessageExporter PlainMessageExporter(Platform& platform, KeyState& key, Store& store) {
  return [&platform, &key, &store](TextWriter& file) {
    ExportMessage(platform, key, store, file, "");
  };
}

// --- Saving ------------------------------------------------------------------------

SaveFileOutcome OpenSaveFile(Platform& platform, KeyState& key, std::string_view path,
                             std::optional<TextWriter>& file) {
  file.reset();
  if (!TryOpenFile(platform.files, path, OpenMode::kRead)) {
    std::optional<File> created = TryOpenFile(platform.files, path, OpenMode::kCreate);
    if (!created) return SaveFileOutcome::kCannotCreate;
    file.emplace(std::move(*created));
    return SaveFileOutcome::kOpened;
  }
  MessageBox2(platform.console, "File exists!", "Append / Overwrite / Skip ?", colour::kRed,
              colour::kWhite);
  GetKey(platform, key);
  if (key.ch == 'A' || key.ch == 'P') {
    file.emplace(OpenFile(platform.files, path, OpenMode::kAppend));
  } else if (key.ch == 'O') {
    file.emplace(OpenFile(platform.files, path, OpenMode::kCreate));
  } else {
    return SaveFileOutcome::kSkipped;
  }
  return SaveFileOutcome::kOpened;
}

void SaveMessagesAsText(Platform& platform, KeyState& key, Store& store, std::int32_t cursor,
                        ShortText<255>& saveFileName) {
  // File names on disk are UTF-8, as the dialog gives them.
  std::string name = CwiToUtf8(saveFileName.view());
  if (!InputDialog(platform, key, "Save", "Filename:", 60, name)) return;
  saveFileName = name;
  std::optional<TextWriter> file;
  switch (OpenSaveFile(platform, key, saveFileName.view(), file)) {
    case SaveFileOutcome::kSkipped:
      return;
    case SaveFileOutcome::kCannotCreate: {
      int error = dos_error::kPathNotFound;
      TryOpenFile(platform.files, saveFileName.view(), OpenMode::kCreate, &error);
      RaiseRuntimeError(error, saveFileName.view());
    }
    case SaveFileOutcome::kOpened:
      break;
  }
  MessageList& list = store.list;
  if (store.counters.SelectedCount == 0) {
    ReadListRecord(list, cursor);
    if (!list.CurrentRecord.deleted) ExportMessage(platform, key, store, *file, "");
  } else {
    for (std::int32_t p = 0; p < list.ListCount; ++p) {
      ReadListRecord(list, p);
      const IndexRecord& record = list.CurrentRecord;
      if (record.selected && !record.deleted) ExportMessage(platform, key, store, *file, "");
    }
  }
  file->Close();
}

}  // namespace tarnwick
