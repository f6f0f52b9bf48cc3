#include "sending/outgoing.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include "platform/codepage.h"
#include "platform/outgoing_files.h"
#include "platform/random.h"
#include "platform/runtime_error.h"
#include "screen/boxes.h"
#include "sending/address_list.h"
#include "sending/encoders.h"
#include "sending/media_types.h"
#include "sending/outgoing_headers.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

constexpr std::string_view kMailer =
    "X-Mailer: Tarnwick Mail v3.2 beta (c) 2026 the Tarnwick Mail authors";
constexpr std::string_view kMissingPart = "SENDMAIL ERROR: Attachment file not found!!!";
constexpr int kSendPauseMs = 200;
// The same length as kLongestTextLine in the encoders, so a long paragraph is cut no earlier in
// the copy than in the sent body.
constexpr std::size_t kLongestLine = 64 * 1024;

// Digits are drawn one by one and kept as text, so leading zeros stay and the length is fixed:
// file names and boundaries built from them do not vary in length.
std::string RandomDigits(RandomNumbers& random, int count) {
  std::string digits;
  for (int i = 0; i < count; ++i) digits += static_cast<char>('0' + NextRandom(random, 10));
  return digits;
}

// The two are joined with nothing between them, so ADDRESSBOOK has to bring its own trailing
// separator.
std::string BookPath(const Settings& settings, std::string_view to) {
  return settings.ADDRESSBOOK.str() + std::string(to);
}

bool IsCommentLine(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  return first != std::string_view::npos && line[first] == ';';
}

// The book's lines that name a recipient: not empty once cleaned, and no
// comment (";"), which the picker does not offer either.
std::optional<std::vector<std::string>> BookLines(const Platform& platform,
                                                  const Settings& settings, std::string_view to) {
  Result<File> file = TryOpenFile(platform.files, BookPath(settings, to), OpenMode::kRead);
  if (!file) return std::nullopt;
  TextReader reader(std::move(*file));
  std::vector<std::string> lines;
  while (!reader.AtEnd()) {
    std::string line = reader.ReadLine();
    if (!CleanText(line).empty() && !IsCommentLine(line)) lines.push_back(std::move(line));
  }
  return lines;
}

// The envelope's recipients of one To text or book line: every address of
// the address list it is ("anna@x, peter@y", "\"Nagy, P\" <p@y>"); a text
// whose list names no address with "@" is taken as one address, as before.
void AddRecipientsOf(std::string_view text, std::vector<std::string>& recipients) {
  bool found = false;
  for (const Mailbox& mailbox : ParseAddressList(text)) {
    if (mailbox.address.find('@') == std::string::npos) continue;
    recipients.push_back(mailbox.address);
    found = true;
  }
  if (!found) recipients.push_back(AddressOf(text));
}

bool SameAddress(std::string_view a, std::string_view b) {
  return UpperCopy(a) == UpperCopy(b);
}

// Appends the addresses of more that recipients does not hold yet.
void AddNewAddresses(const std::vector<std::string>& more, std::vector<std::string>& recipients) {
  for (const std::string& address : more) {
    const bool known =
        std::any_of(recipients.begin(), recipients.end(),
                    [&](const std::string& had) { return SameAddress(had, address); });
    if (!known) recipients.push_back(address);
  }
}

void AddHeader(OutgoingText& out, std::string_view name, std::string_view value, HeaderValue kind) {
  for (const std::string& line : EncodeHeader(name, value, kind)) out.Line(line);
}

std::string UniquePart(Platform& platform, std::string_view number) {
  const CivilTime now = platform.clock.Now();
  char text[64];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%.*s.%016llx", now.year, now.month,
                now.day, now.hour, now.minute, now.second, static_cast<int>(number.size()),
                number.data(), static_cast<unsigned long long>(SystemRandomBits()));
  return text;
}

// Unique across runs, days and machines: the time of writing, the file's
// number and 64 bits of the system's generator before the sender's host.
std::string MessageIdOf(const OutgoingRecipe& recipe, std::string_view sender) {
  const std::size_t at = sender.find('@');
  const std::string_view tail = at == std::string_view::npos ? sender : sender.substr(at);
  return "<" + recipe.uniquePart + std::string(tail.substr(0, 32)) + ">";
}

// The answered Message-ID as captured keeps the blank after its colon; one
// without it gets one.
std::string AfterColon(std::string_view captured) {
  if (!captured.empty() && captured.front() == ' ') return std::string(captured);
  return " " + std::string(captured);
}

std::vector<std::string> ReferencesLines(std::string_view earlier, std::string_view answered) {
  std::vector<std::string> ids;
  std::istringstream words{std::string(earlier) + " " + std::string(answered)};
  for (std::string id; words >> id;) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  std::vector<std::string> lines{"References:"};
  for (const std::string& id : ids) {
    if (lines.back().size() > 11 && lines.back().size() + 1 + id.size() > 78) lines.emplace_back();
    lines.back() += " " + id;
  }
  return lines;
}

void WriteEnvelope(OutgoingText& out, std::optional<SendMode> mode, std::string_view sender,
                   std::string_view date, const std::vector<std::string>& recipients) {
  if (mode == SendMode::kOutboxFile) {
    out.Line("From - " + std::string(date));
    return;
  }
  const bool msgDir = mode == SendMode::kMsgDirFile;
  out.Line(msgDir ? "$$ " + std::string(sender) : "$$");
  for (const std::string& recipient : recipients) {
    out.Line(msgDir ? "T " + recipient : recipient);
  }
  out.Line("");
}

// How each part is declared, by the index of the part: the charset a text
// part is written in, the media type of a part sent as a file.
struct PartDeclarations {
  std::vector<std::string> charsets;
  std::vector<std::string> mediaTypes;
};

// The file's bytes; empty when it cannot be read.
std::string FileBytes(const FileSystem& files, std::string_view path) {
  std::string bytes;
  Result<File> file = TryOpenFile(files, path, OpenMode::kRead);
  if (!file) return bytes;
  char block[64 * 1024];
  while (const std::size_t got = file->ReadSome(block, sizeof block)) bytes.append(block, got);
  return bytes;
}

// The media type of the part's file name. A text type says the charset of
// the bytes: none for ASCII, UTF-8 when they are UTF-8; bytes of the code
// page, which no charset name covers, go as application/octet-stream. A
// Code91 part holds Code91 text, which no program of the file's type reads.
std::string DeclaredMediaType(const FileSystem& files, const MediaTypeTable& table,
                              const MailPart& part, bool isBody) {
  if (IsTextChoice(part.choice)) return {};
  if (part.choice == transfer::kCode91) return std::string(kOctetStream);
  std::string type = MediaTypeOf(table, PartName(part.path, isBody));
  if (type.rfind("text/", 0) != 0) return type;
  const std::string bytes = FileBytes(files, part.path);
  if (!HasEightBitBytes(bytes)) return type;
  if (IsValidUtf8(bytes)) return type + "; charset=utf-8";
  return std::string(kOctetStream);
}

// The media-type table is read once for the message, not once a part.
PartDeclarations DeclarationsOf(const FileSystem& files, const OutgoingMail& mail) {
  PartDeclarations declared;
  const MediaTypeTable table = ReadMediaTypeTable(files);
  for (int i = 0; i <= mail.attachmentCount; ++i) {
    const MailPart& part = mail.parts[static_cast<std::size_t>(i)];
    declared.charsets.push_back(TextCharset(files, part.path, part.choice));
    declared.mediaTypes.push_back(DeclaredMediaType(files, table, part, i == 0));
  }
  return declared;
}

void WriteHeaderBlock(OutgoingText& out, const Settings& settings, const SendingState& state,
                      const OutgoingRecipe& recipe, const PartDeclarations& declared) {
  const OutgoingMail& mail = state.mail;
  const std::string sender = AddressOf(mail.from);
  AddHeader(out, "From", mail.from, HeaderValue::kAddress);
  AddHeader(out, "Organization", CwiToUtf8(settings.ORGANIZATION.view()), HeaderValue::kText);
  if (IsListMessage(mail.to)) {
    AddHeader(out, "To", CwiToUtf8(settings.MULTI_TO.view()) + "<" + sender + ">",
              HeaderValue::kAddress);
  } else {
    AddHeader(out, "To", mail.to, HeaderValue::kAddress);
  }
  // A book named in Cc, like one in To, keeps its members to the envelope.
  if (!mail.cc.empty() && !IsListMessage(mail.cc)) {
    AddHeader(out, "Cc", mail.cc, HeaderValue::kAddressList);
  }
  // The outbox file has no envelope: the gateway takes the Bcc from this
  // header, and drops the header before it sends the message.
  if (SendModeOf(settings) == SendMode::kOutboxFile && !mail.bcc.empty()) {
    std::string hidden;
    for (const std::string& address : recipe.hiddenRecipients) {
      hidden += (hidden.empty() ? "" : ", ") + address;
    }
    if (!hidden.empty()) AddHeader(out, "Bcc", hidden, HeaderValue::kAddressList);
  }
  AddHeader(out, "Subject", mail.subject, HeaderValue::kText);
  out.Line("Date: " + mail.date.str());
  out.Line(kMailer);
  out.Line("Reply-To: " + sender);
  out.Line("Message-ID: " + MessageIdOf(recipe, sender));
  if (!state.ReplyMessageId.empty()) {
    // References beside In-Reply-To lets every reader thread the answer.
    out.Line("In-Reply-To:" + AfterColon(state.ReplyMessageId));
    // The thread before the answered message, then its own id (RFC 5322
    // 3.6.4), folded between ids.
    for (const std::string& line :
         ReferencesLines(state.replyReferences, AfterColon(state.ReplyMessageId))) {
      out.Line(line);
    }
  }
  out.Line("MIME-Version: 1.0");
  if (!recipe.boundary.empty()) {
    out.Line("Content-Type: multipart/mixed; boundary=\"" + recipe.boundary + "\"");
  } else {
    for (const std::string& line :
         PartHeaderLines(mail, 0, declared.charsets[0], declared.mediaTypes[0])) {
      out.Line(line);
    }
  }
  out.Line("");
}

void WriteParts(OutgoingText& out, Platform& platform, const OutgoingMail& mail,
                std::string_view boundary, const PartDeclarations& declared) {
  for (int i = 0; i <= mail.attachmentCount; ++i) {
    const std::string& charset = declared.charsets[static_cast<std::size_t>(i)];
    const std::string& mediaType = declared.mediaTypes[static_cast<std::size_t>(i)];
    // A part's header ends with an empty line; in a message of one part the
    // message's header is ended already, and the body begins as written. A
    // block after the body (uuencode, Code91) stands after an empty line.
    if (!boundary.empty()) {
      out.Line("--" + std::string(boundary));
      for (const std::string& line : PartHeaderLines(mail, i, charset, mediaType)) out.Line(line);
    }
    if (!boundary.empty() || i > 0) out.Line("");
    const MailPart& part = mail.parts[static_cast<std::size_t>(i)];
    if (!WritePartContent(platform.files, platform.console, out, part.path, part.choice, i == 0,
                          charset)) {
      out.Line(kMissingPart);
    }
  }
  if (!boundary.empty()) out.Line("--" + std::string(boundary) + "--");
}

// In a mailbox a line beginning "From " would start another message.
std::string QuoteFromLines(std::string text) {
  // This is the end of the first line, not of the headers: the search starts there so that the
  // message's own "From - " separator stays unquoted. The header "From:" does not match, as the
  // pattern needs a blank after "From".
  const std::size_t bodyStart = text.find("\r\n");
  for (std::size_t at = text.find("\r\nFrom ", bodyStart); at != std::string::npos;
       at = text.find("\r\nFrom ", at + 3)) {
    // The ">" goes between the line break and "From", so "From here" becomes ">From here". The
    // next search starts at + 3, just behind the inserted character.
    text.insert(at + 2, ">");
  }
  return text;
}

// --- Sending ----------------------------------------------------------------

// The Bcc's addresses that To and Cc do not name already.
std::vector<std::string> HiddenRecipients(const Platform& platform, const Settings& settings,
                                          const OutgoingMail& mail) {
  std::vector<std::string> hidden;
  if (mail.bcc.empty()) return hidden;
  OutgoingMail open = mail;
  open.bcc = "";
  std::vector<std::string> shown;
  std::string unreadable;
  std::vector<std::string> bcc;
  if (!ReadAllRecipients(platform, settings, open, shown, unreadable) ||
      !ReadRecipients(platform, settings, mail.bcc, bcc)) {
    return hidden;
  }
  for (const std::string& address : bcc) {
    const bool shownAlready = std::any_of(shown.begin(), shown.end(), [&](const std::string& had) {
      return SameAddress(had, address);
    });
    if (!shownAlready) AddNewAddresses({address}, hidden);
  }
  return hidden;
}

bool Refuse(Platform& platform, std::string_view reason) {
  MessageBox2(platform.console, "Nothing sent:", reason, colour::kRed, colour::kWhite);
  GetKey(platform);
  return false;
}

// The reason the settings name no place to send to; empty when they do.
std::string NoPlaceToSend(const Settings& settings) {
  const std::optional<SendMode> mode = SendModeOf(settings);
  if (!mode)
    return "SENDMAIL=" + std::to_string(settings.SENDMAIL) + " is no send mode (1, 3 or 8)";
  if (mode == SendMode::kOutboxFile && settings.OUTBOX.empty()) {
    return "SENDMAIL=3 needs an OUTBOX file";
  }
  return {};
}

std::string TargetDirectory(const Settings& settings) {
  return SendModeOf(settings) == SendMode::kMsgDirFile ? settings.MSG_DIR.str()
                                                       : settings.SMTPMAIL.str();
}

// The directory the message goes into; empty when it is there.
std::string MissingDirectory(const Platform& platform, const Settings& settings) {
  std::string directory = TargetDirectory(settings);
  if (SendModeOf(settings) == SendMode::kOutboxFile) {
    const std::string_view outbox = settings.OUTBOX;
    const std::size_t cut = outbox.find_last_of("\\/");
    directory =
        cut == std::string_view::npos ? std::string() : std::string(outbox.substr(0, cut + 1));
  }
  if (directory.empty() || ResolveExisting(platform.files, directory)) return {};
  return directory;
}

// SMTP takes no line over 998 characters (RFC 5321 4.5.3.1.6): a text sent
// as it is (7bit, 8bit) with a longer line goes quoted-printable in the
// same charset instead, whose soft line breaks keep every line short.
bool HasOverlongLine(const FileSystem& files, std::string_view path) {
  Result<File> file = TryOpenFile(files, path, OpenMode::kRead);
  if (!file) return false;
  char block[64 * 1024];
  std::size_t run = 0;
  while (const std::size_t got = file->ReadSome(block, sizeof block)) {
    for (std::size_t i = 0; i < got; ++i) {
      if (block[i] == '\n') {
        run = 0;
      } else if (block[i] != '\r' && ++run > 998) {
        return true;
      }
    }
  }
  return false;
}

int QuotedFormOf(int choice) {
  switch (choice) {
    case transfer::kAscii7:
    case transfer::kAscii8:
      return transfer::kAsciiQuoted;
    case transfer::kIso8:
      return transfer::kIsoQuoted;
    case transfer::kUtf8Bit:
      return transfer::kUtf8Quoted;
    default:
      return choice;
  }
}

SendingState WithShortLines(const FileSystem& files, const SendingState& state) {
  SendingState sent = state;
  for (int i = 0; i <= sent.mail.attachmentCount; ++i) {
    MailPart& part = sent.mail.parts[static_cast<std::size_t>(i)];
    if (QuotedFormOf(part.choice) != part.choice && HasOverlongLine(files, part.path)) {
      part.choice = QuotedFormOf(part.choice);
    }
  }
  return sent;
}

bool SendMessage(Platform& platform, const Settings& settings, const SendingState& original) {
  const SendingState state = WithShortLines(platform.files, original);
  const std::string reason = NoPlaceToSend(settings);
  if (!reason.empty()) return Refuse(platform, reason);
  const std::string missing = MissingDirectory(platform, settings);
  if (!missing.empty()) return Refuse(platform, "the directory " + missing + " is missing");
  OutgoingRecipe recipe;
  std::string unreadable;
  if (!ReadAllRecipients(platform, settings, state.mail, recipe.recipients, unreadable)) {
    return Refuse(platform, "address book " + BookPath(settings, unreadable) + " not found");
  }
  recipe.hiddenRecipients = HiddenRecipients(platform, settings, state.mail);
  const std::optional<SendMode> mode = SendModeOf(settings);
  const bool multipart = IsMultipart(state.mail);
  for (;;) {
    recipe.messageNumber = RandomDigits(platform.random, 8);
    recipe.uniquePart = UniquePart(platform, recipe.messageNumber);
    recipe.boundary = multipart ? "----=_NextPart_" + recipe.messageNumber + "." +
                                      RandomDigits(platform.random, 10)
                                : std::string();
    if (mode == SendMode::kOutboxFile) {
      MessageBox(platform.console, "Sending mail...", colour::kCyan, colour::kYellow);
      const std::string text = BuildOutgoingText(platform, settings, state, recipe);
      AppendUnderLock(platform.files, settings.OUTBOX, QuoteFromLines(text));
      return true;
    }
    // The status line goes inside the box, under the first line.
    MessageBox2(platform.console, "Sending mail...",
                "Ok open!  " + std::to_string(settings.SENDMAIL) + "  8", colour::kCyan,
                colour::kYellow);
    const std::string directory = TargetDirectory(settings);
    const std::string finalName =
        directory + recipe.messageNumber + (mode == SendMode::kMsgDirFile ? ".msg" : ".101");
    const std::string workingName = directory + recipe.messageNumber + ".tmp";
    const std::string text = BuildOutgoingText(platform, settings, state, recipe);
    if (PublishNewFile(platform.files, finalName, workingName, text) ==
        PublishOutcome::kPublished) {
      return true;
    }
  }
}

// --- The copy ---------------------------------------------------------------

void AddSelfCopyLine(std::string& copy, std::string_view text) {
  // Lines of the copy end in a bare LF, unlike the CR LF of the outgoing text.
  copy.append(text);
  copy += '\n';
}

std::string SelfCopyText(const Platform& platform, const Settings& settings,
                         const OutgoingMail& mail) {
  std::string copy;
  const bool list = IsListMessage(mail.to);
  AddSelfCopyLine(copy, "From: " + mail.from.str());
  if (!list) AddSelfCopyLine(copy, "To: " + mail.to.str());
  // The writer's own copy keeps the Bcc: it tells whom the message went to.
  if (!mail.cc.empty()) AddSelfCopyLine(copy, "Cc: " + mail.cc.str());
  if (!mail.bcc.empty()) AddSelfCopyLine(copy, "Bcc: " + mail.bcc.str());
  AddSelfCopyLine(copy, "Subject: " + mail.subject.str());
  AddSelfCopyLine(copy, "Date: " + mail.date.str());
  if (list) {
    AddSelfCopyLine(copy, "To: LIST " + mail.to.str());
    AddSelfCopyLine(copy, "List-members:");
    for (const std::string& line :
         BookLines(platform, settings, mail.to).value_or(std::vector<std::string>{})) {
      AddSelfCopyLine(copy, "   " + line);
    }
  }
  if (mail.attachmentCount > 0) {
    AddSelfCopyLine(copy, "Attachments:");
    for (int i = 1; i <= mail.attachmentCount; ++i) {
      const MailPart& part = mail.parts[static_cast<std::size_t>(i)];
      // A forwarded attachment's file is gone once the message is sent: its name says what it was.
      AddSelfCopyLine(copy, "   " + OneLineText(part.fileName.empty() ? part.path : part.fileName));
    }
  }
  AddSelfCopyLine(copy, "");
  if (Result<File> body = TryOpenFile(platform.files, mail.parts[0].path, OpenMode::kRead)) {
    TextReader reader(std::move(*body));
    while (!reader.AtEnd()) AddSelfCopyLine(copy, reader.ReadLine(kLongestLine));
  }
  copy += '\x1A';
  return copy;
}

void KeepSelfCopy(Platform& platform, const Settings& settings, const OutgoingMail& mail) {
  Result<File> folder = TryOpenFile(platform.files, settings.COPYSELF1, OpenMode::kReadWrite);
  if (!folder && !settings.COPYSELF2.empty()) {
    folder = TryOpenFile(platform.files, settings.COPYSELF2, OpenMode::kReadWrite);
  }
  if (!folder) return;
  const std::string copy = SelfCopyText(platform, settings, mail);
  const std::int64_t end = folder->Size();
  try {
    folder->Seek(end);
    folder->Write(copy);
    folder->Sync();
  } catch (const RuntimeError&) {
    // Half a copy would be listed as a message cut short: the folder goes
    // back to where it ended, and the write error ends the program.
    folder->Seek(end);
    folder->Truncate();
    throw;
  }
  folder->Close();
}

}  // namespace

bool IsListMessage(std::string_view to) {
  return to.size() >= 4 && UpperCopy(to.substr(to.size() - 4)) == ".ADR";
}

bool ReadRecipients(const Platform& platform, const Settings& settings, std::string_view to,
                    std::vector<std::string>& recipients) {
  recipients.clear();
  if (!IsListMessage(to)) {
    AddRecipientsOf(to, recipients);
    return true;
  }
  const std::optional<std::vector<std::string>> lines = BookLines(platform, settings, to);
  if (!lines) return false;
  for (const std::string& line : *lines) AddRecipientsOf(line, recipients);
  return true;
}

bool ReadAllRecipients(const Platform& platform, const Settings& settings, const OutgoingMail& mail,
                       std::vector<std::string>& recipients, std::string& unreadable) {
  recipients.clear();
  for (const ShortText<255>* field : {&mail.to, &mail.cc, &mail.bcc}) {
    if (field != &mail.to && field->empty()) continue;
    std::vector<std::string> more;
    if (!ReadRecipients(platform, settings, *field, more)) {
      unreadable = field->str();
      return false;
    }
    AddNewAddresses(more, recipients);
  }
  return true;
}

// The loop starts at 1, so the body's choice has no say, and a mail without attachments is not
// multipart. Uuencode and Code91 files can follow the body as plain text because they bring their
// own begin and end lines. One attachment of another kind makes the whole message multipart, and
// then the uuencoded files get part headers as well.
bool IsMultipart(const OutgoingMail& mail) {
  for (int i = 1; i <= mail.attachmentCount; ++i) {
    const int choice = mail.parts[static_cast<std::size_t>(i)].choice;
    if (choice != transfer::kUuencode && choice != transfer::kCode91) return true;
  }
  return false;
}

std::vector<std::string> PartHeaderLines(const OutgoingMail& mail, int i, std::string_view charset,
                                         std::string_view mediaType) {
  const MailPart& part = mail.parts[static_cast<std::size_t>(i)];
  const std::string name =
      part.fileName.empty() ? PartName(part.path, i == 0) : part.fileName.str();
  auto text = [](std::string_view charset, std::string_view encoding) {
    return std::vector<std::string>{"Content-Type: text/plain; charset=" + std::string(charset),
                                    "Content-Transfer-Encoding: " + std::string(encoding)};
  };
  // A forwarded attachment keeps the type it came with; a file takes the
  // type its name implies.
  const std::string type = !part.mediaType.empty() ? part.mediaType.str()
                           : mediaType.empty()     ? std::string(kOctetStream)
                                                   : std::string(mediaType);
  auto file = [&name, &type](std::string_view encoding) {
    std::vector<std::string> lines = HeaderWithFileName("Content-Type: " + type, "name", name);
    lines.push_back("Content-Transfer-Encoding: " + std::string(encoding));
    for (std::string& line :
         HeaderWithFileName("Content-Disposition: attachment", "filename", name)) {
      lines.push_back(std::move(line));
    }
    return lines;
  };
  // ASCII 8-bit and ASCII quoted send the text as it is: US-ASCII only
  // when it is 7-bit (TextCharset says what its bytes are).
  const std::string_view asIs = charset.empty() ? "us-ascii" : charset;
  switch (part.choice) {
    case transfer::kAscii7:
      return text("us-ascii", "7bit");
    case transfer::kAscii8:
      return text(asIs, "8bit");
    case transfer::kAsciiQuoted:
      return text(asIs, "quoted-printable");
    case transfer::kUuencode:
      return file("x-uuencode");
    case transfer::kBase64:
      return file("base64");
    case transfer::kCode91:
      return file("7bit");
    case transfer::kXxencode:
      return file("x-xxencode");
    case transfer::kIso8:
      return text(charset.empty() ? "iso-8859-1" : charset, "8bit");
    case transfer::kIsoQuoted:
      return text(charset.empty() ? "iso-8859-1" : charset, "quoted-printable");
    case transfer::kUtf8Quoted:
      return text("utf-8", "quoted-printable");
    case transfer::kUtf8Bit:
      return text("utf-8", "8bit");
    default:
      return {};
  }
}

std::string BuildOutgoingText(Platform& platform, const Settings& settings,
                              const SendingState& state, const OutgoingRecipe& recipe) {
  OutgoingText out;
  const std::optional<SendMode> mode = SendModeOf(settings);
  WriteEnvelope(out, mode, AddressOf(state.mail.from), state.mail.date, recipe.recipients);
  const PartDeclarations declared = DeclarationsOf(platform.files, state.mail);
  WriteHeaderBlock(out, settings, state, recipe, declared);
  WriteParts(out, platform, state.mail, recipe.boundary, declared);
  out.Line("");
  if (mode == SendMode::kMsgDirFile) out.Line("");
  return out.bytes;
}

WriteResult WriteOutgoingMessageOnFullDisk(Platform& platform, const Settings& settings,
                                           const SendingState& state, bool send, bool copyToSelf) {
  WriteResult result;
  try {
    result.sent = send && SendMessage(platform, settings, state);
  } catch (const RuntimeError& error) {
    if (error.code != dos_error::kDiskWrite) throw;
    result.sendingFailed = true;
  }
  if (copyToSelf && !result.sendingFailed) {
    try {
      KeepSelfCopy(platform, settings, state.mail);
    } catch (const RuntimeError& error) {
      if (error.code != dos_error::kDiskWrite) throw;
      result.copyFailed = true;
    }
  }
  platform.terminal.Pause(platform.console, kSendPauseMs);
  return result;
}

bool WriteOutgoingMessage(Platform& platform, const Settings& settings, const SendingState& state,
                          bool send, bool copyToSelf) {
  const bool sent = send && SendMessage(platform, settings, state);
  if (copyToSelf) KeepSelfCopy(platform, settings, state.mail);
  platform.terminal.Pause(platform.console, kSendPauseMs);
  return sent;
}

}  // namespace tarnwick
