#include "sending/encoders.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "store/code91.h"
#include "store/mime_codecs.h"

namespace tarnwick {
namespace {

// One block is 100 encoded lines; the one buffer holds the larger block.
constexpr std::size_t kBlockBuffer = 5700;
constexpr std::size_t kBase64LineBytes = 57;
constexpr std::size_t kUuLineBytes = 45;
// A text line is kept whole up to this length: the editor may write long
// paragraphs as single lines, and cutting them would lose text.
constexpr std::size_t kLongestTextLine = 64 * 1024;
// Quoted-printable lines stay within the 76 characters the MIME rules allow.
constexpr std::size_t kQuotedLineLimit = 76;

bool IsQuotedChoice(int choice) {
  return choice == transfer::kAsciiQuoted || choice == transfer::kIsoQuoted ||
         choice == transfer::kUtf8Quoted;
}

bool IsUtf8Choice(int choice) {
  return choice == transfer::kUtf8Quoted || choice == transfer::kUtf8Bit;
}

bool IsIsoChoice(int choice) {
  return choice == transfer::kIso8 || choice == transfer::kIsoQuoted;
}

// The lines of a text file as UTF-8, and what its bytes were.
struct TextLines {
  std::vector<std::string> lines;
  bool ascii = true;  // 7-bit bytes alone
  bool utf8 = true;   // every line well-formed UTF-8 as read
};

// The lines of a text file: a line of well-formed UTF-8 as it is, any other
// as CWI-2; nothing when the file cannot be opened.
std::optional<TextLines> ReadTextLines(const FileSystem& files, std::string_view path) {
  Result<File> file = TryOpenFile(files, path, OpenMode::kRead);
  if (!file) return std::nullopt;
  TextReader reader(std::move(*file));
  TextLines text;
  while (!reader.AtEnd()) {
    std::string line = reader.ReadLine(kLongestTextLine);
    text.ascii = text.ascii && std::all_of(line.begin(), line.end(), [](char c) {
                   return static_cast<std::uint8_t>(c) < 0x80;
                 });
    if (!IsValidUtf8(line)) {
      text.utf8 = false;
      line = CwiToUtf8(line);
    }
    text.lines.push_back(std::move(line));
  }
  return text;
}

bool AllFit(const std::vector<std::string>& lines, std::string_view charset) {
  for (const std::string& line : lines) {
    bool lossless = false;
    Utf8ToCharset(charset, line, lossless);
    if (!lossless) return false;
  }
  return true;
}

// ASCII 7-bit takes the accents off and is US-ASCII. The other ASCII forms
// send the bytes as they are, which are US-ASCII only when they are 7-bit:
// else UTF-8 when the file is UTF-8, else its code page text in ISO-8859-2
// (or UTF-8 for characters ISO-8859-2 lacks, such as box drawing), so that
// no part claims a charset its bytes are not in.
std::string CharsetOfLines(const TextLines& text, int choice) {
  if (IsUtf8Choice(choice)) return "utf-8";
  if (IsIsoChoice(choice)) return AllFit(text.lines, "iso-8859-1") ? "iso-8859-1" : "iso-8859-2";
  if (choice == transfer::kAscii7 || text.ascii) return "us-ascii";
  if (!text.utf8 && AllFit(text.lines, "iso-8859-2")) return "iso-8859-2";
  return "utf-8";
}

std::string ConvertTextLine(const std::string& line, std::string_view charset) {
  if (charset == "utf-8") return line;
  bool lossless = false;
  return Utf8ToCharset(charset, line, lossless);
}

// An encoded line longer than the limit is broken with soft line breaks
// ("=" at the end) between escapes; a blank at the very end is escaped, as
// mail transports strip trailing blanks.
void WriteQuotedLine(OutgoingText& out, std::string encoded) {
  if (!encoded.empty() && encoded.back() == ' ') {
    encoded.pop_back();
    encoded += "=20";
  }
  std::size_t start = 0;
  while (encoded.size() - start > kQuotedLineLimit) {
    std::size_t cut = start + kQuotedLineLimit - 1;  // space for the "="
    // Never split an "=XX" escape.
    if (encoded[cut - 1] == '=') {
      cut -= 1;
    } else if (encoded[cut - 2] == '=') {
      cut -= 2;
    }
    out.Line(encoded.substr(start, cut - start) + "=");
    start = cut;
  }
  out.Line(encoded.substr(start));
}

bool WriteTextContent(const FileSystem& files, OutgoingText& out, std::string_view path, int choice,
                      std::string_view charset) {
  const std::optional<TextLines> text = ReadTextLines(files, path);
  if (!text) return false;
  const std::string chosen = charset.empty() ? CharsetOfLines(*text, choice) : std::string(charset);
  for (const std::string& utf8 : text->lines) {
    const std::string line = ConvertTextLine(utf8, chosen);
    if (IsQuotedChoice(choice)) {
      WriteQuotedLine(out, QuotePrintableLine(line));
    } else {
      out.Line(line);
    }
  }
  return true;
}

std::string BeginLineName(std::string_view path, bool isBody) {
  return OneLineText(PartName(path, isBody));
}

void WriteProgressDot(Console& console) {
  WriteText(console, ".");
}

bool WriteBinaryContent(const FileSystem& files, Console& console, OutgoingText& out,
                        std::string_view path, Alphabet alphabet, bool isBody) {
  Result<File> file = TryOpenFile(files, path, OpenMode::kRead);
  if (!file) return false;
  // xxencode is framed like uuencode: without the begin line no decoder
  // knows where the lines start or what the file is called.
  const bool framed = alphabet != Alphabet::kBase64;
  if (framed) out.Line("begin 644 " + BeginLineName(path, isBody));

  const std::size_t lineBytes = alphabet == Alphabet::kBase64 ? kBase64LineBytes : kUuLineBytes;
  const std::size_t blockBytes = lineBytes * 100;
  // Three more zero bytes behind the block, so that the last group of a
  // line never reads past the buffer.
  std::array<std::uint8_t, kBlockBuffer + 3> buffer{};
  for (;;) {
    const std::size_t got = file->ReadSome(buffer.data(), blockBytes);
    if (got == 0) break;
    if (got < kBlockBuffer) std::fill(buffer.begin() + got, buffer.end(), 0);
    for (std::size_t at = 0; at < got; at += lineBytes) {
      const std::size_t count = std::min(lineBytes, got - at);
      WriteProgressDot(console);
      out.Line(EncodeLine(buffer.data() + at, count, alphabet));
    }
    if (got < blockBytes) break;
  }
  if (framed) {
    out.Line(AlphabetOf(alphabet).substr(0, 1));  // the line of no bytes
    out.Line("end");
    out.Line("");
  }
  return true;
}

bool WriteCode91Content(const FileSystem& files, Console& console, OutgoingText& out,
                        std::string_view path, bool isBody) {
  Result<File> file = TryOpenFile(files, path, OpenMode::kRead);
  if (!file) return false;
  out.Line(std::string(kCode91BeginLine) + " " + BeginLineName(path, isBody));
  Code91Encoder encoder;
  std::array<std::uint8_t, kBlockBuffer> buffer{};
  std::string line;
  auto writeReadyLines = [&] {
    while (encoder.TakeLine(line)) {
      WriteProgressDot(console);
      out.Line(line);
    }
  };
  while (const std::size_t got = file->ReadSome(buffer.data(), buffer.size())) {
    encoder.Feed(buffer.data(), got);
    writeReadyLines();
    if (got < buffer.size()) break;
  }
  encoder.Finish();
  writeReadyLines();
  out.Line(kCode91EndLine);
  return true;
}

}  // namespace

std::string PartName(std::string_view path, bool isBody) {
  if (isBody) return "mail.txt";
  const std::size_t cut = path.rfind('\\');
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string OneLineText(std::string_view text) {
  std::string line(text);
  for (char& c : line) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) c = '_';
  }
  return line;
}

bool IsTextChoice(int choice) {
  switch (choice) {
    case transfer::kAscii7:
    case transfer::kAscii8:
    case transfer::kAsciiQuoted:
    case transfer::kIso8:
    case transfer::kIsoQuoted:
    case transfer::kUtf8Quoted:
    case transfer::kUtf8Bit:
      return true;
    default:
      return false;
  }
}

bool HasBinaryBytes(const FileSystem& files, std::string_view path) {
  Result<File> file = TryOpenFile(files, path, OpenMode::kRead);
  if (!file) return false;
  char block[64 * 1024];
  while (const std::size_t got = file->ReadSome(block, sizeof block)) {
    const std::string_view bytes(block, got);
    if (bytes.find('\0') != std::string_view::npos ||
        bytes.find('\x1A') != std::string_view::npos) {
      return true;
    }
  }
  return false;
}

std::string TextCharset(const FileSystem& files, std::string_view path, int choice) {
  if (!IsTextChoice(choice)) return {};
  const std::optional<TextLines> text = ReadTextLines(files, path);
  if (!text) return {};
  return CharsetOfLines(*text, choice);
}

std::string MissingCharacters(const FileSystem& files, std::string_view path, int choice) {
  if (!IsTextChoice(choice) || IsUtf8Choice(choice)) return {};
  const std::optional<TextLines> text = ReadTextLines(files, path);
  if (!text) return {};
  const std::string charset = CharsetOfLines(*text, choice);
  if (charset == "utf-8") return {};
  std::string missing;
  for (const std::string& line : text->lines) {
    std::size_t pos = 0;
    while (pos < line.size()) {
      const std::size_t start = pos;
      char32_t code = 0;
      if (!ReadUtf8(line, pos, code)) {
        pos = start + 1;
        code = 0xFFFD;
      }
      if (code < 0x80) continue;
      const std::string character = line.substr(start, pos - start);
      bool lossless = false;
      Utf8ToCharset(charset, character, lossless);
      if (!lossless && missing.find(character) == std::string::npos) missing += character;
    }
  }
  return missing;
}

bool WritePartContent(const FileSystem& files, Console& console, OutgoingText& out,
                      std::string_view path, int choice, bool isBody, std::string_view charset) {
  if (IsTextChoice(choice)) return WriteTextContent(files, out, path, choice, charset);
  switch (choice) {
    case transfer::kUuencode:
      return WriteBinaryContent(files, console, out, path, Alphabet::kUuencode, isBody);
    case transfer::kBase64:
      return WriteBinaryContent(files, console, out, path, Alphabet::kBase64, isBody);
    case transfer::kXxencode:
      return WriteBinaryContent(files, console, out, path, Alphabet::kXxencode, isBody);
    case transfer::kCode91:
      return WriteCode91Content(files, console, out, path, isBody);
    default:
      return false;
  }
}

}  // namespace tarnwick
