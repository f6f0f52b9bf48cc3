#include "reading/message_text.h"

#include <cctype>
#include <cstdint>

#include "platform/ascii.h"
#include "platform/codepage.h"
#include "reading/html_text.h"
#include "reading/part_header.h"
#include "reading/parts.h"
#include "reading/text_tools.h"
#include "store/code91.h"
#include "store/copying.h"
#include "store/header_fields.h"
#include "store/mime_codecs.h"

namespace tarnwick {
namespace {

using ascii::LowerCopy;
using text::IsBlank;
using text::IsBoundaryLine;
using text::StartsWith;
using text::Trimmed;

using Lines = std::vector<std::string>;

// A range of the message's lines: [begin, end).
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// What one header (of the message, of a part, of a message inside one) says.
struct EntityHeader {
  MessagePart part;  // mediaType, charset, transfer, fileName, isText
  bool declaresType = false;
  bool isIso = false;       // its Content-Type mentions ISO-8859
  bool attachment = false;  // Content-Disposition: attachment
  std::string boundary;
  std::size_t bodyBegin = 0;
};

// The header from span.begin up to its empty line (or the end of the span).
EntityHeader ReadHeader(const Lines& lines, Span span) {
  EntityHeader header;
  PartHeader fields;
  std::size_t at = span.begin;
  for (; at < span.end && !lines[at].empty(); ++at) fields.Add(lines[at]);
  header.bodyBegin = at < span.end ? at + 1 : at;
  ApplyPartHeader(header.part, fields);
  for (const std::string& field : fields.fields) {
    const std::string upper = UpperCopy(field);
    if (StartsWith(upper, "CONTENT-TYPE:")) {
      header.declaresType = true;
      header.isIso = upper.find("ISO-8859") != std::string::npos;
      const std::size_t p = upper.find("BOUNDARY=");
      if (p != std::string::npos) header.boundary = text::BoundaryAt(field, p);
    } else if (StartsWith(upper, "CONTENT-DISPOSITION:")) {
      header.attachment = StartsWith(Trimmed(std::string_view(upper).substr(20)), "ATTACHMENT");
    }
  }
  return header;
}

// The sections of a multipart body between its boundary lines; the
// preamble and the epilogue are none.
std::vector<Span> SectionsOf(const Lines& lines, Span body, std::string_view boundary) {
  std::vector<Span> sections;
  bool open = false;
  for (std::size_t at = body.begin; at < body.end; ++at) {
    if (!IsBoundaryLine(lines[at], boundary)) continue;
    if (open) sections.back().end = at;
    const bool closing = StartsWith(std::string_view(lines[at]).substr(2 + boundary.size()), "--");
    open = !closing;
    if (closing) break;
    sections.push_back({at + 1, body.end});
  }
  return sections;
}

// The body's bytes as its transfer encoding decodes them; lines that stand
// as they are joined by lineBreak.
std::string BodyBytes(const Lines& lines, Span body, std::string_view transfer,
                      std::string_view lineBreak) {
  std::string bytes;
  if (transfer == "base64") {
    Base64Decoder decoder;
    for (std::size_t at = body.begin; at < body.end; ++at) decoder.Line(lines[at], bytes);
    return bytes;
  }
  const bool quoted = transfer == "quoted-printable";
  for (std::size_t at = body.begin; at < body.end; ++at) {
    bool softBreak = false;
    bytes += quoted ? DecodeQuotedPrintableBytes(lines[at], softBreak) : lines[at];
    if (!softBreak && at + 1 < body.end) bytes += lineBreak;
  }
  return bytes;
}

struct Reading {
  const Lines& lines;
  bool withFiles;
  bool coderHu;  // a coder_hu digest: quoted-printable Windows-1250 throughout
  CharsetConverter charsets;
  MessageContent content;
};

void AddTextLines(Reading& reading, const std::string& text) {
  if (text.empty()) return;
  Lines& out = reading.content.textLines;
  if (!out.empty()) out.emplace_back();
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(from, lf - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (lf < text.size() || !line.empty()) out.push_back(std::move(line));
    from = lf + 1;
  }
}

// --- Files written into a text ------------------------------------------------------

// A uuencode (or xxencode) "begin" line: "begin", a mode of three octal
// digits, the file name.
bool IsBeginLine(std::string_view line) {
  if (!StartsWith(line, "begin ") || line.size() < 11 || line[9] != ' ') return false;
  for (std::size_t i = 6; i < 9; ++i) {
    if (line[i] < '0' || line[i] > '7') return false;
  }
  return true;
}

// The block from its begin line at lines[at] up to its end line, decoded;
// at is left on the end line (or the last line).
CarriedFile DecodeBlock(const Lines& lines, std::size_t& at, bool code91) {
  CarriedFile file;
  file.mediaType = "application/octet-stream";
  const std::string& begin = lines[at];
  file.fileName = TextLineToUtf8(code91 ? Code91FileName(begin)
                                        : std::string(Trimmed(std::string_view(begin).substr(10))));
  Code91Decoder decoder;
  bool decided = false;
  bool xx = false;
  for (++at; at < lines.size(); ++at) {
    const std::string& line = lines[at];
    if (code91 ? IsCode91EndLine(line) : line == "end" || StartsWith(line, "end ")) break;
    if (code91) {
      decoder.Feed(line, file.bytes);
      continue;
    }
    if (line.empty() || line == "`") continue;
    if (!decided) {
      decided = true;
      xx = LooksLikeXxLine(line);
    }
    if (xx) {
      DecodeXxLine(line, file.bytes);
    } else {
      DecodeUuLine(line, file.bytes);
    }
  }
  if (code91) decoder.Finish(file.bytes);
  return file;
}

// The text with the uuencoded, xxencoded and Code91 blocks written into it
// taken out: they are files the message carries.
std::string TakeOutBlocks(Reading& reading, const std::string& bytes) {
  if (bytes.find("begin ") == std::string::npos &&
      UpperCopy(bytes).find(".BEGIN CODE91") == std::string::npos) {
    return bytes;
  }
  Lines lines;
  std::size_t from = 0;
  while (from <= bytes.size()) {
    std::size_t lf = bytes.find('\n', from);
    if (lf == std::string::npos) lf = bytes.size();
    lines.push_back(bytes.substr(from, lf - from));
    from = lf + 1;
  }
  std::string text;
  for (std::size_t at = 0; at < lines.size(); ++at) {
    const bool code91 = IsCode91BeginLine(lines[at]);
    if (code91 || IsBeginLine(lines[at])) {
      CarriedFile file = DecodeBlock(lines, at, code91);
      if (reading.withFiles) reading.content.files.push_back(std::move(file));
      continue;
    }
    text += lines[at];
    if (at + 1 < lines.size()) text += '\n';
  }
  return text;
}

void AddText(Reading& reading, const EntityHeader& header, Span body) {
  std::string transfer = header.part.transfer;
  TextDecoder decoder;
  decoder.charset = header.part.charset;
  // As the viewer reads it: a text that names no charset is read as
  // ISO-8859-2 letters when it says ISO-8859 or declares no type at all.
  decoder.undeclared =
      header.isIso || !header.declaresType ? Undeclared::kLetterTable : Undeclared::kCwi;
  if (reading.coderHu) {
    transfer = "quoted-printable";
    decoder.undeclared = Undeclared::kWindows1250;
  }
  std::string bytes = BodyBytes(reading.lines, body, transfer, "\n");
  if (header.part.mediaType != "text/html") bytes = TakeOutBlocks(reading, bytes);
  std::string text = decoder.Take(bytes, true, reading.charsets);
  if (header.part.mediaType == "text/html") text = HtmlToText(text);
  AddTextLines(reading, text);
}

void AddFile(Reading& reading, const EntityHeader& header, Span body) {
  if (!reading.withFiles) return;
  CarriedFile file;
  file.mediaType =
      header.part.mediaType.empty() ? "application/octet-stream" : header.part.mediaType;
  file.charset = header.part.charset;
  file.fileName = header.part.fileName;
  file.bytes = BodyBytes(reading.lines, body, header.part.transfer, "\r\n");
  reading.content.files.push_back(std::move(file));
}

bool IsMultipart(const EntityHeader& header) {
  return StartsWith(header.part.mediaType, "multipart/") && !header.boundary.empty();
}

bool IsFile(const EntityHeader& header) {
  const std::string& type = header.part.mediaType;
  const bool text = type.empty() || StartsWith(type, "text/");
  return !text || header.attachment || !header.part.fileName.empty();
}

void ReadEntity(Reading& reading, const EntityHeader& header, Span body);

// The alternative to read: the plain text, else one that holds others
// (which may hold it), else the HTML text, else the last.
std::size_t ChosenAlternative(const std::vector<EntityHeader>& headers) {
  const auto find = [&headers](auto test) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
      if (test(headers[i])) return i;
    }
    return headers.size();
  };
  const auto plain = [](const EntityHeader& h) {
    return !IsFile(h) && (h.part.mediaType.empty() || h.part.mediaType == "text/plain");
  };
  const auto holder = [](const EntityHeader& h) { return IsMultipart(h); };
  const auto html = [](const EntityHeader& h) {
    return !IsFile(h) && h.part.mediaType == "text/html";
  };
  for (std::size_t chosen : {find(plain), find(holder), find(html)}) {
    if (chosen < headers.size()) return chosen;
  }
  return headers.size() - 1;
}

void ReadMultipart(Reading& reading, const EntityHeader& header, Span body) {
  const std::vector<Span> sections = SectionsOf(reading.lines, body, header.boundary);
  std::vector<EntityHeader> headers;
  for (const Span& section : sections) headers.push_back(ReadHeader(reading.lines, section));
  if (headers.empty()) return;
  if (header.part.mediaType == "multipart/alternative") {
    const std::size_t chosen = ChosenAlternative(headers);
    ReadEntity(reading, headers[chosen], {headers[chosen].bodyBegin, sections[chosen].end});
    return;
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    ReadEntity(reading, headers[i], {headers[i].bodyBegin, sections[i].end});
  }
}

void ReadEntity(Reading& reading, const EntityHeader& header, Span body) {
  if (IsMultipart(header)) {
    ReadMultipart(reading, header, body);
  } else if (header.part.mediaType == "message/rfc822" && !header.attachment) {
    const EntityHeader inner = ReadHeader(reading.lines, body);
    ReadEntity(reading, inner, {inner.bodyBegin, body.end});
  } else if (IsFile(header)) {
    AddFile(reading, header, body);
  } else {
    AddText(reading, header, body);
  }
}

// --- The message's own header ------------------------------------------------------

// A field's value with its folded lines joined.
std::string FieldValue(const Lines& lines, std::size_t at, std::size_t valueStart) {
  std::string value(Trimmed(std::string_view(lines[at]).substr(valueStart)));
  for (++at; at < lines.size() && !lines[at].empty() && IsBlank(lines[at][0]); ++at) {
    value += " ";
    value += Trimmed(lines[at]);
  }
  return value;
}

// A digest's value up to its " [" remark.
std::string BeforeRemark(std::string value) {
  const std::size_t remark = value.find(" [");
  if (remark != std::string::npos) value.resize(remark);
  return std::string(Trimmed(value));
}

std::string QuotedName(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The header fields of the message, or of a digest article's lines
// ("Felado : ", "E-mail : ", "Temakor: ", "Idopont: ").
void ReadOwnFields(Reading& reading, Span header) {
  MessageContent& content = reading.content;
  std::string digestName;
  std::string digestAddress;
  for (std::size_t at = header.begin; at < header.end; ++at) {
    const std::string& line = reading.lines[at];
    const std::string lower = LowerCopy(line.substr(0, 12));
    if (StartsWith(lower, "from:")) content.fromField = FieldValue(reading.lines, at, 5);
    if (StartsWith(lower, "to:")) content.toField = FieldValue(reading.lines, at, 3);
    if (StartsWith(lower, "subject:")) content.subjectField = FieldValue(reading.lines, at, 8);
    if (StartsWith(lower, "date:")) content.dateField = FieldValue(reading.lines, at, 5);
    if (StartsWith(line, "Felado : ")) digestName = BeforeRemark(line.substr(9));
    if (StartsWith(line, "Felado: ")) digestName = BeforeRemark(line.substr(8));
    if (StartsWith(line, "E-mail : ")) digestAddress = BeforeRemark(line.substr(9));
    if (StartsWith(line, "Idopont: ")) content.dateField = Trimmed(line.substr(9));
    if (StartsWith(line, "Temakor: ")) {
      std::string subject = line.substr(9);
      // A HIX subject ends with the article's line count, "( 12 sor )".
      const std::size_t count = subject.rfind(" (");
      if (count != std::string::npos && Trimmed(subject).ends_with("sor )")) subject.resize(count);
      content.subjectField = Trimmed(subject);
    }
  }
  if (content.fromField.empty() && !digestName.empty()) {
    // The digest's 8-bit letters are ISO-8859-2, as its text is.
    TextDecoder decoder;
    decoder.undeclared = reading.coderHu ? Undeclared::kWindows1250 : Undeclared::kLetterTable;
    digestName = decoder.Take(digestName, true, reading.charsets);
    content.fromField =
        digestAddress.empty() ? digestName : QuotedName(digestName) + " <" + digestAddress + ">";
  } else if (content.fromField.empty() && !digestAddress.empty()) {
    content.fromField = "<" + digestAddress + ">";
  }
}

// A separator line of a digest: "=" or "-" rules, or a rule of "=3D".
bool IsRule(std::string_view line) {
  return !line.empty() && line.find_first_not_of("=-3D ") == std::string_view::npos;
}

// The lines of the message of the record, without a gateway's envelope
// and a folder's end mark.
Lines ReadAllLines(Platform& platform, Store& store, const IndexRecord& record) {
  OpenMessage(platform, store, record);
  FolderReader& reader = store.reader;
  Lines lines;
  const FolderKind kind = store.shown.CurrentKind;
  bool inEnvelope = kind == FolderKind::kOutbox || kind == FolderKind::kMessageDir;
  std::string line;
  do {
    ReadWholeLine(reader, line);
    if (inEnvelope) {
      inEnvelope = !line.empty();
      continue;
    }
    lines.push_back(line);
  } while (!reader.AtMessageEnd);
  reader.file.Close();
  if (!lines.empty() && !lines.back().empty() && lines.back().back() == 0x1A) {
    lines.back().pop_back();
  }
  return lines;
}

}  // namespace

MessageContent ReadMessageContent(Platform& platform, Store& store, const IndexRecord& record,
                                  bool withFiles) {
  const Lines lines = ReadAllLines(platform, store, record);
  const FolderKind kind = store.shown.CurrentKind;
  Reading reading{lines, withFiles, kind == FolderKind::kCoderHu, {}, {}};
  Span all{0, lines.size()};
  if (IsDigestKind(kind)) {
    // An article begins after the rule that ends the one before it, and
    // its own rule and the blank lines around it are no text.
    while (all.begin < all.end && (lines[all.begin].empty() || IsRule(lines[all.begin]))) {
      ++all.begin;
    }
    while (all.end > all.begin && (lines[all.end - 1].empty() || IsRule(lines[all.end - 1]))) {
      --all.end;
    }
  }
  std::size_t headerEnd = all.begin;
  while (headerEnd < all.end && !lines[headerEnd].empty() &&
         !(kind == FolderKind::kCoderHu && StartsWith(lines[headerEnd], "- - "))) {
    ++headerEnd;
  }
  ReadOwnFields(reading, {all.begin, headerEnd});
  EntityHeader header = ReadHeader(lines, {all.begin, headerEnd});
  header.bodyBegin = headerEnd < all.end ? headerEnd + 1 : headerEnd;
  ReadEntity(reading, header, {header.bodyBegin, all.end});
  return std::move(reading.content);
}

void ExportTextLines(ExportState& state, const std::vector<std::string>& lines) {
  state.WrapAsked = false;
  state.WrapEnabled = false;
  state.OutputLine = state.QuotePrefix.str();
  for (const std::string& line : lines) {
    AppendToOutputLine(state, line);
    WrapOutputLine(state);
    WriteOutputLine(state);
  }
}

}  // namespace tarnwick
