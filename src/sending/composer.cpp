#include "sending/composer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/codepage.h"
#include "platform/outgoing_files.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/runtime_error.h"
#include "reading/export.h"
#include "reading/message_text.h"
#include "reading/part_header.h"
#include "reading/parts.h"
#include "screen/boxes.h"
#include "screen/pick_list.h"
#include "sending/address_list.h"
#include "sending/encoders.h"
#include "sending/outgoing_headers.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

constexpr int kFieldWidth = 70;
// The address and subject fields hold more than they show: they scroll.
constexpr int kLongestField = 255;
// A value of the summary ends at the box's right edge: the label starts at
// column 5 and takes 9 of the box's 74 inner columns.
constexpr std::size_t kSummaryWidth = 64;
constexpr std::size_t kLongestLine = 64 * 1024;

// The rows of the encoding list: the nine forms in their fixed order, then
// the UTF-8 forms for text.
struct TransferRow {
  std::string_view name;
  // The transfer constant stored in a part's choice; it is not the row number.
  int choice;
};
// The order is tied to the fixed rows in kTransferHotkeys of the pick list: "P" picks row 6, ASCII
// quoted, and "I" row 8, ISO quoted. A row inserted before those would make the letters pick the
// wrong encoding, so additions belong at the end.
constexpr std::array<TransferRow, 11> kTransferRows = {{
    {"Base64", transfer::kBase64},
    {"UUEncode", transfer::kUuencode},
    {"XXEncode", transfer::kXxencode},
    {"Code91", transfer::kCode91},
    {"ASCII 7-bit", transfer::kAscii7},
    {"ASCII 8-bit", transfer::kAscii8},
    {"ASCII quoted", transfer::kAsciiQuoted},
    {"ISO 8-bit", transfer::kIso8},
    {"ISO quoted", transfer::kIsoQuoted},
    {"UTF-8 quoted", transfer::kUtf8Quoted},
    {"UTF-8 8-bit", transfer::kUtf8Bit},
}};

// Hundredths of a second since midnight: 01:02:03.04 gives ((1 * 60 + 2) * 60 + 3) * 100 + 4 =
// 372304.
std::uint32_t TimeOfDaySeed(const CivilTime& now) {
  return static_cast<std::uint32_t>(((now.hour * 60 + now.minute) * 60 + now.second) * 100 +
                                    now.hundredths);
}

OutgoingMail& Mail(Composer& composer) {
  return composer.state.mail;
}

// The UTF-8 text cut to at most capacity bytes, never inside a character.
std::string WholeCharacters(std::string_view text, std::size_t capacity) {
  return std::string(CutUtf8(text, capacity));
}

// The sender of a list record. A digest article's record holds the address
// first, "<feri@example.hu> Kiss Ferenc" (the index puts the address of the
// "E-mail : " line before the "Felado : " name): the name is what follows
// the address, and the mailbox is written name first.
Mailbox RecordMailbox(std::string_view recordFrom) {
  const std::string from = CwiToUtf8(recordFrom);
  const std::size_t close = from.find('>');
  if (!from.empty() && from.front() == '<' && close != std::string::npos &&
      from.find('@') < close) {
    std::string name = from.substr(close + 1);
    name.erase(0, name.find_first_not_of(' '));
    return {name, from.substr(1, close - 1)};
  }
  return {CwiToUtf8(DisplayNameOf(recordFrom, false)), CwiToUtf8(AddressOf(recordFrom))};
}

// The one mailbox a reply goes to: the first of the From (or Reply-To)
// field as the message's header has it, read as an address list before its
// encoded words are decoded, so that a display name stays a name ("an
// address written into a name", plainly or encoded, is no recipient) and a
// long address is whole. Without the field, the record's sender.
Mailbox AnsweredMailbox(std::string_view field, std::string_view recordFrom) {
  for (const Mailbox& mailbox : ParseAddressList(field)) {
    if (mailbox.address.find('@') == std::string::npos) continue;
    return {EncodedWordsToUtf8(mailbox.name), mailbox.address};
  }
  return RecordMailbox(recordFrom);
}

// The subject with the prefix in front, unless it begins with it already
// (in any letter case): "Re: Re:" is no subject.
std::string Prefixed(std::string_view prefix, std::string_view subject) {
  std::string_view bare = prefix;
  while (!bare.empty() && bare.back() == ' ') bare.remove_suffix(1);
  if (!bare.empty() && UpperCopy(subject.substr(0, bare.size())) == UpperCopy(bare)) {
    return std::string(subject);
  }
  return std::string(prefix) + std::string(subject);
}

// A text of the code page (an index record's, a setting's) into a field.
void SetFromCodePage(ShortText<255>& field, std::string_view cwi) {
  field = WholeCharacters(CwiToUtf8(cwi), field.capacity);
}

void StartSending(Composer& composer) {
  if (composer.state.fromLoaded) return;
  SetFromCodePage(Mail(composer).from, composer.settings.FROM.view());
  composer.state.fromLoaded = true;
}

TextWriter CreateWorkFile(Composer& composer) {
  StartSending(composer);
  composer.state.ReplyMessageId = "";
  composer.state.replyReferences.clear();
  return TextWriter(OpenFile(composer.platform.files, composer.workFile, OpenMode::kCreatePrivate));
}

void Ask(Composer& composer, std::string_view question, int background, int foreground) {
  MessageBox(composer.platform.console, question, background, foreground);
  GetKey(composer.platform);
}

// The list and the summary as they were before the last dialog or list
// (the encoding list) was drawn over them.
void Redraw(Composer& composer) {
  if (composer.drawList) composer.drawList();
  ShowMailSummary(composer.platform.console, Mail(composer));
}

// Asks until the answer is Y or N; true for Y.
bool AskYesOrNo(Composer& composer, std::string_view question) {
  Redraw(composer);
  for (;;) {
    Ask(composer, question, colour::kCyan, colour::kYellow);
    if (composer.platform.key.ch == 'Y') return true;
    if (composer.platform.key.ch == 'N') return false;
  }
}

// One of the three dialogs; false on Escape.
bool AskField(Composer& composer, std::string_view prompt, ShortText<255>& field) {
  ShowMailSummary(composer.platform.console, Mail(composer));
  std::string text = field.str();
  const bool accepted =
      InputDialog(composer.platform, "Compose", prompt, FieldWidth{kFieldWidth, kLongestField},
                  text, composer.pickAddress);
  if (accepted) field = WholeCharacters(text, field.capacity);
  return accepted;
}

// Cc and then Bcc, each left empty with Enter; false on Escape. A text
// given is completed as the To is.
bool AskCopies(Composer& composer) {
  OutgoingMail& mail = Mail(composer);
  for (const auto& [prompt, field] : {std::pair{"Cc:", &mail.cc}, std::pair{"Bcc:", &mail.bcc}}) {
    if (!AskField(composer, prompt, *field)) return false;
    if (!field->empty()) {
      *field = WholeCharacters(CompleteAddress(composer.platform.files, composer.settings, *field),
                               field->capacity);
    }
  }
  return true;
}

// The box of a message that the disk had no space for.
void TellNotSent(Composer& composer, std::string_view what, std::string_view kept) {
  const std::string where = kept.empty() ? "The text is only in " + composer.workFile
                                         : "The text is kept in " + std::string(kept);
  MessageBox2(composer.platform.console, std::string(what) + ": the disk is full.", where,
              colour::kRed, colour::kWhite);
  GetKey(composer.platform);
}

// False when the edited text could not be written back into the work file
// (a full disk): the editor's own copy keeps it, and the user is shown where.
bool RunEditor(Composer& composer) {
  const Settings& settings = composer.settings;
  const ChildProgramSettings programs{settings.COMMAND.str(), settings.VIEWER.str(),
                                      settings.EDITOR.str()};
  std::string kept;
  if (RunChildProgram(composer.platform, programs, ChildUse::kEdit, composer.workFile,
                      FileText::kUtf8, &kept) != ChildOutcome::kNotSaved) {
    return true;
  }
  TellNotSent(composer, "The message was not sent", kept);
  return false;
}

std::string MakeDate(Composer& composer) {
  return MakeDateText(composer.platform.clock.Now());
}

// The encoding list for the file at path, until the user picks a form that
// can carry it or leaves the list (-1): a text form is refused for a file
// holding NUL or 0x1A bytes, which would end or break its text.
int ChooseTransferFor(Composer& composer, std::string_view path) {
  for (;;) {
    const int choice = ChooseTransfer(composer.platform);
    if (choice < 0 || !IsTextChoice(choice) || !HasBinaryBytes(composer.platform.files, path)) {
      return choice;
    }
    MessageBox2(composer.platform.console, "Not a text file (NUL or 0x1A bytes)!",
                "Choose Base64, UUEncode, XXEncode or Code91.", colour::kRed, colour::kWhite);
    GetKey(composer.platform);
    if (composer.drawList) composer.drawList();
    ShowMailSummary(composer.platform.console, Mail(composer));
  }
}

void AddAttachment(Composer& composer) {
  OutgoingMail& mail = Mail(composer);
  if (mail.attachmentCount >= kMaxAttachments) {
    Ask(composer, "Too many attacs!", colour::kRed, colour::kWhite);
    return;
  }
  std::string path;
  if (!PickAttachmentFile(composer, path)) return;
  const int choice = ChooseTransferFor(composer, path);
  if (choice < 0) return;
  const int n = ++mail.attachmentCount;
  mail.parts[static_cast<std::size_t>(n)] = {path, choice};
  mail.attachmentText = mail.attachmentText.empty() ? path : mail.attachmentText.str() + "," + path;
}

// A byte outside 0x20..0x7F anywhere in the body (a tab too) asks how the
// body is to be sent; so does a 0x1A, where a text reading of it ends.
bool BodyNeedsEncoding(Composer& composer) {
  if (HasBinaryBytes(composer.platform.files, composer.workFile)) return true;
  Result<File> file = TryOpenFile(composer.platform.files, composer.workFile, OpenMode::kRead);
  if (!file) return false;
  TextReader reader(std::move(*file));
  while (!reader.AtEnd()) {
    for (const char c : reader.ReadLine(kLongestLine)) {
      const auto byte = static_cast<std::uint8_t>(c);
      if (byte < 0x20 || byte > 0x7F) return true;
    }
  }
  return false;
}

// The body's transfer once the body has been checked against its charset:
// when the charset lacks characters of the body, the user is shown which and
// may take UTF-8 quoted-printable (Enter and every other key), UTF-8 8-bit
// (8), keep the choice and lose them (K), or choose again (Esc, -1).
int CheckBodyCharset(Composer& composer, int choice) {
  const std::string missing = MissingCharacters(composer.platform.files, composer.workFile, choice);
  if (missing.empty()) return choice;
  const std::string charset = TextCharset(composer.platform.files, composer.workFile, choice);
  std::string shown = Utf8ToCwi(missing);
  if (shown.size() > 20) shown = shown.substr(0, 20) + "...";
  MessageBox2(composer.platform.console, UpperCopy(charset) + " lacks: " + shown,
              "Enter: UTF-8 quoted  8: UTF-8 8-bit  K: keep  Esc: back", colour::kRed,
              colour::kWhite);
  GetKey(composer.platform);
  if (composer.platform.key.ch == ch::kEsc) return -1;
  if (composer.platform.key.ch == 'K') return choice;
  if (composer.platform.key.ch == '8') return transfer::kUtf8Bit;
  return transfer::kUtf8Quoted;
}

// What ComposeMessage does next: kCancel ends with nothing written, kBack returns to the From
// dialog, kLeave may still store a copy, and kSend writes the message.
enum class SendAnswer { kCancel, kBack, kLeave, kSend };

SendAnswer AskToSend(Composer& composer) {
  for (;;) {
    if (composer.drawList) composer.drawList();
    ShowMailSummary(composer.platform.console, Mail(composer));
    Ask(composer, "Are you sure?", colour::kCyan, colour::kYellow);
    const std::uint8_t answer = composer.platform.key.ch;
    if (answer == ch::kCtrlC) return SendAnswer::kCancel;
    if (answer == 'A') {
      AddAttachment(composer);
      continue;
    }
    if (answer == 'N') return SendAnswer::kBack;
    if (answer != 'Y' && answer != ch::kEnter) return SendAnswer::kLeave;
    if (BodyNeedsEncoding(composer)) {
      int choice = ChooseTransferFor(composer, composer.workFile);
      if (choice >= 0) choice = CheckBodyCharset(composer, choice);
      if (choice < 0) continue;
      Mail(composer).parts[0].choice = choice;
    }
    return SendAnswer::kSend;
  }
}

// A uniquely named file in the mail directory (FOLDER_DIR) that no later
// compose overwrites: the message's fields, an empty line and the body.
// Returns its name, or empty when it could not be written either.
std::string KeepDeadLetter(Composer& composer);

void ReportFullDisk(Composer& composer, std::string_view what) {
  TellNotSent(composer, what, KeepDeadLetter(composer));
}

// Writes the message (send) and the copy; a full disk is reported in a box and
// the text kept, and the composer goes back to the list.
bool Write(Composer& composer, bool send, bool copy) {
  const WriteResult result = WriteOutgoingMessageOnFullDisk(composer.platform, composer.settings,
                                                            composer.state, send, copy);
  if (result.sendingFailed) ReportFullDisk(composer, "The message was not sent");
  if (result.copyFailed) ReportFullDisk(composer, "No copy was kept");
  return result.sent;
}

bool Send(Composer& composer) {
  const bool forward =
      Mail(composer).subject.view().substr(0, 5) == composer.settings.ForwardPrefix;
  const bool copy = forward ? AskYesOrNo(composer, "Copy to COPYSELF?") : true;
  // The question's box (or the encoding list) is not left under the
  // sending box.
  Redraw(composer);
  return Write(composer, true, copy);
}

// Returns false: nothing was sent.
bool LeaveUnsent(Composer& composer, bool editorRan) {
  if (!editorRan) return false;
  if (AskYesOrNo(composer, "Copy to COPYSELF?")) Write(composer, false, true);
  return false;
}

// --- Aliases ---------------------------------------------------------------------

std::optional<std::string> LookUpAlias(const FileSystem& files, const Settings& settings,
                                       std::string_view name) {
  if (settings.ALIASFILE.empty()) return std::nullopt;
  Result<File> file = TryOpenFile(files, settings.ALIASFILE, OpenMode::kRead);
  if (!file) return std::nullopt;
  TextReader reader(std::move(*file));
  const std::string wanted = UpperCopy(name);
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine();
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos) continue;
    if (UpperCopy(std::string_view(line).substr(0, blank)) == wanted) {
      return TextLineToUtf8(std::string_view(line).substr(blank + 1));
    }
  }
  return std::nullopt;
}

// A line of the signature or tagline file for the UTF-8 body: a line of
// well-formed UTF-8 as it is, any other as CWI-2.
std::string AsUtf8Line(const std::string& line) {
  return IsValidUtf8(line) ? line : CwiToUtf8(line);
}

IndexRecord ReadRecordAt(Composer& composer, std::int32_t cursor) {
  return ReadRecord(composer.store.list, cursor);
}

// --- Quoting a reply ----------------------------------------------------------------

bool QuotesEveryPart(const Settings& settings) {
  return UpperCopy(settings.REPLY_QUOTE.view()) == "ALL";
}

// "On DATE, NAME wrote:": the date as the Date field writes it, the
// sender's display name, or the address when there is none.
std::string Attribution(const MessageContent& content, const IndexRecord& record) {
  const std::string date = content.dateField.empty() ? CwiToUtf8(record.dateText.view())
                                                     : TextLineToUtf8(content.dateField);
  const Mailbox sender = AnsweredMailbox(content.fromField, record.from.view());
  std::string name = sender.name.empty() ? sender.address : sender.name;
  if (name.empty()) name = CwiToUtf8(record.from.view());
  return date.empty() ? name + " wrote:" : "On " + date + ", " + name + " wrote:";
}

// The quote of the reply, as REPLY_QUOTE asks: the attribution line and the
// message's text, or every part as the viewer has it. Either way the scan
// of the parts captures the header fields the reply takes (with the
// Reply-To question).
void QuoteTheMessage(Composer& composer, const IndexRecord& record, TextWriter& work,
                     ReplyCapture& capture) {
  Platform& platform = composer.platform;
  const std::string_view quote = composer.settings.REPLY_STR;
  if (QuotesEveryPart(composer.settings)) {
    QuoteMessageParts(platform, composer.store, record, work, quote, &capture);
    return;
  }
  ScanMessageParts(platform, composer.store, record, &capture);
  composer.store.reader.file.Close();
  const MessageContent content = ReadMessageContent(platform, composer.store, record, false);
  ExportState state(platform, work, quote, TextForm::kUtf8);
  WriteExportLine(state, Attribution(content, record));
  ExportTextLines(state, content.textLines);
}

// --- Forwarding -----------------------------------------------------------------------

// A field of the forwarded message's header with its encoded words read,
// or the list record's text when the header has none.
std::string ForwardedField(std::string_view field, std::string_view recordText) {
  return field.empty() ? CwiToUtf8(recordText) : EncodedWordsToUtf8(field);
}

void WriteForwardHeading(ExportState& state, const IndexRecord& record,
                         const MessageContent& content) {
  WriteExportLine(state, "---- FORWARDED MESSAGE ----");
  WriteExportLine(state, "Original to: " + ForwardedField(content.toField, record.to.view()));
  WriteExportLine(state, "Original from: " + ForwardedField(content.fromField, record.from.view()));
  WriteExportLine(
      state, "Original subject: " + ForwardedField(content.subjectField, record.subject.view()));
  WriteExportLine(state,
                  "Original date: " + ForwardedField(content.dateField, record.dateText.view()));
  WriteExportLine(state, "");
}

// A media type's or charset's name as the composer sends it: lower-case
// letters, digits and a few marks (a stricter rule than the token of
// RFC 2045 that media_types.cpp takes from the table).
bool IsLowerCaseToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$&^_.+-").find(c) != std::string_view::npos;
  });
}

// A media type fit for the part's header: type/subtype of token
// characters, a text with the charset its bytes are in. A message/... part
// cannot be sent in base64, so it goes as bytes.
std::string SendableMediaType(std::string_view type, std::string_view charset) {
  const std::size_t slash = type.find('/');
  const bool valid = slash != std::string_view::npos && IsLowerCaseToken(type.substr(0, slash)) &&
                     IsLowerCaseToken(type.substr(slash + 1)) && type.substr(0, slash) != "message";
  if (!valid) return "application/octet-stream";
  std::string sendable(type);
  if (type.substr(0, slash) == "text" && IsLowerCaseToken(charset)) {
    sendable += "; charset=" + std::string(charset);
  }
  return sendable;
}

// The name a forwarded file is sent under: its own without directories, or
// one made of its number when it has none.
std::string ForwardedFileName(std::string_view name, std::size_t number) {
  const std::size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  if (name.empty()) return "attachment-" + std::to_string(number);
  return WholeCharacters(name, 255);
}

// The composer's work area: the directory of the work file.
std::string WorkArea(const Composer& composer) {
  const std::size_t cut = composer.workFile.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : composer.workFile.substr(0, cut + 1);
}

// Each file the forwarded message carries, decoded into a file of the
// work area that only the user can read, becomes an attachment in base64
// with the type and name it came with. Space for kMaxAttachments.
void KeepForwardedFiles(Composer& composer, const std::vector<CarriedFile>& files) {
  std::vector<MailPart>& kept = composer.state.forwardedFiles;
  for (const CarriedFile& file : files) {
    if (kept.size() >= static_cast<std::size_t>(kMaxAttachments)) break;
    const std::size_t number = kept.size() + 1;
    MailPart part;
    part.path =
        WorkArea(composer) + "$fwd-" + (number < 10 ? "0" : "") + std::to_string(number) + ".tmp";
    part.choice = transfer::kBase64;
    part.mediaType = SendableMediaType(file.mediaType, file.charset);
    part.fileName = ForwardedFileName(file.fileName, number);
    WritePrivateFile(composer.platform.files, part.path, file.bytes);
    kept.push_back(part);
  }
}

void AttachForwardedFiles(Composer& composer) {
  OutgoingMail& mail = Mail(composer);
  for (const MailPart& part : composer.state.forwardedFiles) {
    mail.parts[static_cast<std::size_t>(++mail.attachmentCount)] = part;
    const std::string shown = part.fileName.str();
    mail.attachmentText = WholeCharacters(
        mail.attachmentText.empty() ? shown : mail.attachmentText.str() + "," + shown,
        mail.attachmentText.capacity);
  }
}

// The forwarded files are erased once the forward is sent or left, however
// it is left.
struct ForwardedFilesGuard {
  Composer& composer;
  ~ForwardedFilesGuard() {
    for (const MailPart& part : composer.state.forwardedFiles) {
      EraseFile(composer.platform.files, part.path);
    }
    composer.state.forwardedFiles.clear();
  }
};

// --- Reply to all ------------------------------------------------------------

// The To and Cc fields of the answered message as its header has them.
struct AnsweredCopies {
  std::string to;
  std::string cc;
};

bool IsAddressIn(const std::vector<std::string>& addresses, std::string_view address) {
  const std::string wanted = UpperCopy(address);
  return std::any_of(addresses.begin(), addresses.end(),
                     [&](const std::string& had) { return UpperCopy(had) == wanted; });
}

// The answered message's other recipients as an address list: every
// mailbox of its To and Cc once, without the writer's own address (the
// FROM setting's, and the From of this reply) and the one the reply goes
// to. Whole mailboxes only: one that would not fit in the field is left out.
std::string OtherRecipients(Composer& composer, const AnsweredCopies& copies) {
  const OutgoingMail& mail = Mail(composer);
  std::vector<std::string> leftOut = {
      CwiToUtf8(AddressOf(composer.settings.FROM.view())), AddressOf(mail.from.view()),
      ParseAddressList(mail.to.view()).empty() ? AddressOf(mail.to.view())
                                               : ParseAddressList(mail.to.view()).front().address};
  std::string list;
  for (const Mailbox& mailbox : ParseAddressList(copies.to + ", " + copies.cc)) {
    if (mailbox.address.find('@') == std::string::npos) continue;
    if (IsAddressIn(leftOut, mailbox.address)) continue;
    leftOut.push_back(mailbox.address);
    const std::string shown = FormatMailbox({EncodedWordsToUtf8(mailbox.name), mailbox.address});
    const std::string longer = list.empty() ? shown : list + ", " + shown;
    if (longer.size() <= mail.cc.capacity) list = longer;
  }
  return list;
}

// A reply goes to the sender alone, its Cc and Bcc empty; a reply to all
// sends copies to the other recipients.
void SetReplyCopies(Composer& composer, ReplyScope scope, const AnsweredCopies& copies) {
  OutgoingMail& mail = Mail(composer);
  mail.bcc = "";
  mail.cc = scope == ReplyScope::kAll ? OtherRecipients(composer, copies) : std::string();
}

// --- Dead letters ----------------------------------------------------------------

constexpr int kMostDeadLetters = 9999;

std::string DeadLetterName(const Settings& settings, int number) {
  char name[16];
  std::snprintf(name, sizeof name, "DEAD%04d.TXT", number);
  return settings.FOLDER_DIR.str() + name;
}

std::string DeadLetterHead(const OutgoingMail& mail) {
  std::string head = "From: " + mail.from.str() + "\r\nTo: " + mail.to.str() + "\r\n";
  if (!mail.cc.empty()) head += "Cc: " + mail.cc.str() + "\r\n";
  if (!mail.bcc.empty()) head += "Bcc: " + mail.bcc.str() + "\r\n";
  return head + "Subject: " + mail.subject.str() + "\r\n\r\n";
}

// Writes the dead letter under a new name; false when the disk had no space
// for it (nothing of it is left then).
bool WriteDeadLetter(Composer& composer, const std::string& name) {
  const FileSystem& files = composer.platform.files;
  Result<File> file = TryOpenFile(files, name, OpenMode::kCreateNewPrivate);
  if (!file) return false;
  try {
    file->Write(DeadLetterHead(Mail(composer)));
    if (Result<File> body = TryOpenFile(files, composer.workFile, OpenMode::kRead)) {
      char block[16 * 1024];
      while (const std::size_t got = body->ReadSome(block, sizeof block)) file->Write(block, got);
    }
    file->Sync();
    file->Close();
    return true;
  } catch (const RuntimeError&) {
    *file = File();  // closed before it is erased
    EraseFile(files, name);
    return false;
  }
}

// The first free name, DEAD0001.TXT on.
std::string FreeDeadLetterName(Composer& composer) {
  for (int number = 1; number <= kMostDeadLetters; ++number) {
    std::string name = DeadLetterName(composer.settings, number);
    if (!FileExists(composer.platform.files, name)) return name;
  }
  return {};
}

std::string KeepDeadLetter(Composer& composer) {
  std::string name = FreeDeadLetterName(composer);
  if (name.empty()) return {};
  if (WriteDeadLetter(composer, name)) return name;
  // A full disk may still take a rename: the work file itself becomes the
  // dead letter, without the fields.
  try {
    RenameFile(composer.platform.files, composer.workFile, name);
    return name;
  } catch (const RuntimeError&) {
    return {};
  }
}

}  // namespace

// --- The three commands ----------------------------------------------------------

void ComposeNewMessage(Composer& composer) {
  // To and Subject are not reset, so their dialogs open with whatever the mail already holds.
  TextWriter work = CreateWorkFile(composer);
  AppendSignature(composer.platform, composer.settings, work);
  work.Close();
  ComposeMessage(composer);
}

void ReplyToMessage(Composer& composer, std::int32_t cursor, ReplyScope scope) {
  TextWriter work = CreateWorkFile(composer);
  const IndexRecord record = ReadRecordAt(composer, cursor);
  OutgoingMail& mail = Mail(composer);
  // The record and a Reply-To found in the message hold code page text.
  ShortText<255> replyTo = record.from.view();
  SetFromCodePage(mail.subject,
                  Prefixed(composer.settings.REPLY_PREFIX.view(), record.subject.view()));
  std::string answeredField;
  AnsweredCopies copies;
  if (!record.deleted) {
    ShortText<255> messageId;
    ReplyCapture capture{replyTo, messageId};
    QuoteTheMessage(composer, record, work, capture);
    composer.state.ReplyMessageId = messageId;
    composer.state.replyReferences = capture.references;
    answeredField = capture.answeredField;
    copies = {capture.toField, capture.ccField};
    // The whole subject, as the header has it, every character.
    if (!capture.subjectField.empty()) {
      mail.subject = WholeCharacters(Prefixed(CwiToUtf8(composer.settings.REPLY_PREFIX.view()),
                                              EncodedWordsToUtf8(capture.subjectField)),
                                     mail.subject.capacity);
    }
  }
  mail.to = WholeCharacters(FormatMailbox(AnsweredMailbox(answeredField, replyTo.view())),
                            mail.to.capacity);
  SetReplyCopies(composer, scope, copies);
  AppendSignature(composer.platform, composer.settings, work);
  work.Close();
  // Marked replied once the reply is written, not when it is begun: a
  // reply left at the last question answered nothing.
  if (!ComposeMessage(composer)) return;
  IndexRecord replied = ReadRecordAt(composer, cursor);
  MarkReplied(replied);
  WriteRecord(composer.store.list, cursor, replied);
}

void ForwardMessage(Composer& composer, std::int32_t cursor) {
  TextWriter work = CreateWorkFile(composer);
  const IndexRecord record = ReadRecordAt(composer, cursor);
  OutgoingMail& mail = Mail(composer);
  SetReplyCopies(composer, ReplyScope::kSender, {});
  SetFromCodePage(mail.to, record.to.view());
  SetFromCodePage(mail.subject,
                  Prefixed(composer.settings.ForwardPrefix.view(), record.subject.view()));
  const ForwardedFilesGuard guard{composer};
  ExportState state(composer.platform, work, "", TextForm::kUtf8);
  if (record.deleted) {
    WriteForwardHeading(state, record, MessageContent{});
  } else {
    const MessageContent content =
        ReadMessageContent(composer.platform, composer.store, record, true);
    WriteForwardHeading(state, record, content);
    // The whole subject, as the header has it: the record holds 80 characters.
    if (!content.subjectField.empty()) {
      mail.subject = WholeCharacters(Prefixed(composer.settings.ForwardPrefix.view(),
                                              EncodedWordsToUtf8(content.subjectField)),
                                     mail.subject.capacity);
    }
    ExportTextLines(state, content.textLines);
    KeepForwardedFiles(composer, content.files);
  }
  work.Close();
  composer.state.ReplyMessageId = "";
  ComposeMessage(composer);
}

// --- The dialog ------------------------------------------------------------------

bool ComposeMessage(Composer& composer) {
  OutgoingMail& mail = Mail(composer);
  const FileSystem& files = composer.platform.files;
  bool editorRan = false;
  mail.date = MakeDate(composer);
  mail.attachmentText = "";
  mail.attachmentCount = 0;
  mail.parts[0] = {composer.workFile, transfer::kAscii7};
  AttachForwardedFiles(composer);
  for (;;) {
    if (!AskField(composer, "From:", mail.from)) return LeaveUnsent(composer, editorRan);
    mail.from = CompleteAddress(files, composer.settings, mail.from);
    if (!AskField(composer, "To:", mail.to)) return LeaveUnsent(composer, editorRan);
    if (mail.to.empty()) {
      std::string picked;
      if (!composer.pickAddress || !composer.pickAddress(picked)) return false;
      mail.to = WholeCharacters(picked, mail.to.capacity);
      if (composer.drawList) composer.drawList();
    }
    mail.to = CompleteAddress(files, composer.settings, mail.to);
    if (!AskCopies(composer)) return LeaveUnsent(composer, editorRan);
    if (!AskField(composer, "Subject:", mail.subject)) return LeaveUnsent(composer, editorRan);
    if (!RunEditor(composer)) return false;
    editorRan = true;
    mail.date = MakeDate(composer);
    switch (AskToSend(composer)) {
      case SendAnswer::kCancel:
        return false;
      case SendAnswer::kBack:
        continue;
      case SendAnswer::kLeave:
        return LeaveUnsent(composer, editorRan);
      case SendAnswer::kSend:
        return Send(composer);
    }
  }
}

namespace {

// As much of the UTF-8 text as fits in the cells.
std::string CellsOf(std::string_view text, int cells) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    char32_t ch = 0;
    if (!ReadUtf8(text, pos, ch)) ++pos;
    cells -= TextCells(text.substr(start, pos - start));
    if (cells < 0) break;
    out.append(text.substr(start, pos - start));
  }
  return out;
}

}  // namespace

void ShowMailSummary(Console& console, const OutgoingMail& mail) {
  const ScreenOffset offset = CentredOffset(console);
  DrawBox(console, offset.column + 2, offset.row + 2, 74, 6, colour::kCyan, colour::kWhite);
  std::string copies = mail.cc.str();
  if (!mail.bcc.empty()) copies += (copies.empty() ? "Bcc: " : "  Bcc: ") + mail.bcc.str();
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"From:    ", mail.from},    {"To:      ", mail.to},   {"Cc:      ", copies},
      {"Subject: ", mail.subject}, {"Date:    ", mail.date}, {"Attacs:  ", mail.attachmentText},
  };
  int row = offset.row + 4;
  for (const auto& [label, value] : rows) {
    GotoXY(console, offset.column + 5, row++);
    WriteText(console, label);
    WriteUtf8(console, CellsOf(value, static_cast<int>(kSummaryWidth)));
  }
}

bool PickAttachmentFile(Composer& composer, std::string& path) {
  Platform& platform = composer.platform;
  // File names on disk are UTF-8, as the dialog returns them.
  std::string mask = CwiToUtf8(composer.settings.ATTACH_DIR.view()) + "*.*";
  // F3 offers no addresses for a file name.
  const AddressPicker noAddresses = [](std::string&) { return false; };
  if (!InputDialog(platform, "Attachment", "Filename/filemask:", kFieldWidth, mask, noAddresses)) {
    return false;
  }
  const std::size_t cut = mask.find_last_of("\\/");
  const std::string directory = cut == std::string::npos ? std::string() : mask.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? mask : mask.substr(cut + 1);
  // Only the names are listed: an ATTACH_DIR of thousands of files opens
  // within a screen refresh without a lookup of every file's size.
  const std::vector<std::string> found = FindFileNames(platform.files, directory + name);
  if (found.empty()) {
    Ask(composer, "No files found!", colour::kRed, colour::kYellow);
    return false;
  }
  PickTable table;
  table.PickColumn1.reserve(found.size());
  for (const std::string& fileName : found) table.PickColumn1.emplace_back(fileName);
  const PickResult result =
      PickList(platform, table, static_cast<int>(found.size()), PickListKind::kAttachmentFile);
  if (result.outcome != PickOutcome::kChosen) return false;
  path = directory + found[static_cast<std::size_t>(result.row)];
  return true;
}

int ChooseTransfer(Platform& platform) {
  PickTable table;
  for (const TransferRow& row : kTransferRows) table.PickColumn1.emplace_back(row.name);
  const PickResult result =
      PickList(platform, table, static_cast<int>(kTransferRows.size()), PickListKind::kTransfer);
  if (result.outcome != PickOutcome::kChosen || result.row < 0 ||
      result.row >= static_cast<int>(kTransferRows.size())) {
    return -1;
  }
  return kTransferRows[static_cast<std::size_t>(result.row)].choice;
}

void AppendSignature(Platform& platform, const Settings& settings, TextWriter& work) {
  if (settings.SIGNFILE.empty()) return;
  Result<File> file = TryOpenFile(platform.files, settings.SIGNFILE, OpenMode::kRead);
  if (!file) return;
  TextReader reader(std::move(*file));
  while (!reader.AtEnd()) {
    const std::string line = reader.ReadLine(kLongestLine);
    if (line == "%tagline") {
      AppendTagline(platform, settings, work);
    } else {
      work.WriteLine(AsUtf8Line(line));
    }
  }
}

void AppendTagline(Platform& platform, const Settings& settings, TextWriter& work) {
  if (settings.TAGLINES.empty()) return;
  Result<File> file = TryOpenFile(platform.files, settings.TAGLINES, OpenMode::kRead);
  if (!file) return;
  SeedRandom(platform.random, TimeOfDaySeed(platform.clock.Now()));
  TextReader reader(std::move(*file));
  std::string chosen;
  int seen = 0;
  while (!reader.AtEnd()) {
    std::string line = reader.ReadLine(kLongestLine);
    if (line.empty()) continue;
    // The k-th line replaces the choice with chance 1/k: every line ends up
    // chosen with the same chance, in one pass.
    if (NextRandom(platform.random, ++seen) == 0) chosen = std::move(line);
  }
  work.WriteLine(AsUtf8Line(chosen));
}

std::string CompleteAddress(const FileSystem& files, const Settings& settings,
                            std::string_view address) {
  const std::string local = settings.SERVER.str() + settings.DOMAIN.str();
  const std::size_t at = address.find('@');
  if (at == std::string_view::npos) {
    // An address book file name is kept as it is. The length test comes first because size() - 4
    // is unsigned and would wrap for shorter texts.
    if (address.size() >= 4 && UpperCopy(address.substr(address.size() - 4)) == ".ADR") {
      return std::string(address);
    }
    // An alias takes precedence over adding the local host, and its text is returned without
    // further completion.
    if (std::optional<std::string> alias = LookUpAlias(files, settings, address)) return *alias;
    return std::string(address) + "@" + local;
  }
  if (at + 1 == address.size()) return std::string(address) + local;
  // The search starts at the "@", so a dot in the part before it does not pass for a domain.
  if (address.substr(at).find('.') == std::string_view::npos) {
    return std::string(address) + settings.DOMAIN.str();
  }
  return std::string(address);
}

}  // namespace tarnwick
