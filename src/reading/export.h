#pragma once
// Message export: one stored message turned into lines of readable text in
// an open text file, for the Save command, forwarding and copying into the
// new-mail directory. The line services here (quoted-printable decoding,
// wrapping, the reply header capture) serve the part viewer and replies too.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "store/copying.h"
#include "store/store.h"

namespace tarnwick {

// --- Quoted-printable ----------------------------------------------------------

// ConversionMode: how quoted-printable escapes are decoded.
// The escapes' bytes are read by the charset the text declares; the mode
// says how text that declares none is read.
namespace conversion {
constexpr int kNone = 0;  // lines pass unchanged
constexpr int kDos = 1;   // an escape decodes to its byte, a byte of CWI-2
constexpr int kWin = 2;   // an escape decodes to its byte, a byte of Windows-1250
constexpr int kUtf8 = 3;  // as Dos, and the saved text keeps every character in UTF-8
}  // namespace conversion

struct DecodedLine {
  std::string text;
  bool complete = true;  // false after a soft line break: the next line joins it
};
// Decodes one quoted-printable line, however long: with kWin the escapes
// decode to their bytes through the letter table, with kDos and kUtf8 to
// the bytes themselves.
DecodedLine DecodeQuotedPrintableLine(std::string_view line, int conversionMode);

// "Convert PQ->ASCII ?" / "No   Dos   Win   UTF-8": N sets 0, D 1, U 3, any
// other key 2.
void AskConversionMode(Platform& platform, Store& store);

// --- Text in its charset -----------------------------------------------------------

// How text is read that declares no charset iconv knows (or declares UTF-8
// or US-ASCII): as UTF-8 when it is well-formed UTF-8, else as these bytes.
enum class Undeclared {
  kCwi,          // each byte the CWI-2 character it is
  kLetterTable,  // the Hungarian letters of ISO-8859-2 through the letter table, else CWI-2
  kWindows1250,
};

// Turns the bytes of a text, arriving in pieces (lines, or the halves of a
// line that a soft line break or the reader's line limit cut), into UTF-8.
// A character cut by the end of a piece waits for the rest of it.
struct TextDecoder {
  std::string charset;  // as declared, lower case; empty when none
  Undeclared undeclared = Undeclared::kCwi;
  std::string carry;
  std::string Take(std::string_view bytes, bool endOfText, CharsetConverter& charsets);
  // The same, appended to out: ASCII text with nothing waiting, the usual
  // line, is copied once.
  void TakeInto(std::string_view bytes, bool endOfText, CharsetConverter& charsets,
                std::string& out);
};

// The charset parameter of a Content-Type line (or of the folded line after
// one), lower case; empty when it has none.
std::string CharsetParameter(std::string_view line);

// --- Reading whole lines ------------------------------------------------------------

// Reads the next line of the message into line whole, however long: the
// folder reader returns a longer line in pieces of 255 bytes, each piece
// after the first coming as the next line, so the pieces are joined here.
void ReadWholeLine(FolderReader& reader, std::string& line);

// --- The export of lines -----------------------------------------------------------

// What the export file gets: CWI-2 text (a message file in the new-mail
// directory; saved text when asked for it), or UTF-8 text that keeps every
// character (the viewer's copy, the body of a reply or forward).
enum class TextForm { kCwi, kUtf8 };

// One export under way: the text file written, the quote put before every
// line, the line being built (UTF-8) and the wrapping state of the current
// message (or part).
struct ExportState {
  ExportState(Platform& platform, TextWriter& exportFile, std::string_view quotePrefix,
              TextForm form = TextForm::kCwi)
      : platform(platform),
        ExportFile(exportFile),
        QuotePrefix(CwiToUtf8(quotePrefix)),
        form(form) {
    OutputLine = QuotePrefix;
  }
  Platform& platform;
  TextWriter& ExportFile;
  ShortText<255> QuotePrefix;  // the CWI-2 quote as UTF-8
  std::string OutputLine;      // any length: a long line is kept whole
  bool WrapAsked = false;
  bool WrapEnabled = false;
  bool wrapNever = false;  // lines are never wrapped nor asked about (HTML source)
  TextForm form;
  CharsetConverter charsets;
  // How each line ends: CR LF as DOS text files, LF for the viewer's copy,
  // which the viewer then reads as it stands.
  std::string_view lineEnd = "\r\n";
  // Asks whether to wrap, and returns the answer; empty: AskToWrapLines on
  // the screen here. An export on a thread of its own passes the question
  // to the thread that owns the screen.
  std::function<bool()> askToWrap;
};

// Appends UTF-8 text to OutputLine.
void AppendToOutputLine(ExportState& state, std::string_view text);
// Writes OutputLine as one line and starts it again with the quote.
void WriteOutputLine(ExportState& state);
// Writes one line of UTF-8 text in the export's form. Control characters
// other than the tab and the form feed are written as their code page
// glyphs, as the viewer and the editor got them before, so that no text
// of a message reaches a terminal as a control sequence.
void WriteExportLine(ExportState& state, std::string_view text);
// Asks "Tordeljem a sorokat?" in a box and waits for the key: true for yes.
bool AskToWrapLines(Platform& platform);
// Asks "Tordeljem a sorokat?" once, when a line of 86 or more characters
// first appears (through askToWrap when it is set); once wrapping is on,
// writes leading pieces of at most 71 characters while OutputLine has 76
// or more, carrying the leading quote marks and blanks over to the rest.
void WrapOutputLine(ExportState& state);

// The recipient and the Message-ID a reply takes from the replied message;
// the Message-ID is kept whole, as long as the line that carries it.
struct ReplyCapture {
  ReplyCapture(ShortText<255>& recipient, ShortText<255>& messageId)
      : to(recipient), ReplyMessageId(messageId) {}
  ShortText<255>& to;
  ShortText<255>& ReplyMessageId;
  // The "Message-ID:" line held no value: it stands on the folded line after it.
  bool messageIdFolded = false;
  // The field the answer goes to, as the message's header has it (its
  // folded lines joined): the first From, or the Reply-To the user took.
  std::string answeredField;
  bool replyToTaken = false;
  // The message's References, folded lines joined: the reply's References
  // are these and its Message-ID.
  std::string references;
  // The message's Subject as its header has it, folded lines joined: the
  // list's record holds only its first 80 characters.
  std::string subjectField;
  // The message's To and Cc as its header has them, folded lines joined:
  // a reply to all sends its copies to them.
  std::string toField;
  std::string ccField;
  // Which field a folded line goes on with: 0 none, 1 From, 2 Reply-To,
  // 3 References, 4 Subject, 5 To, 6 Cc.
  int folding = 0;
  // The message's own header has ended: fields of parts and of a message
  // forwarded inside are not the answered message's.
  bool headerEnded = false;
};
// Looks at one line for "From:", "Reply-To:" (asking before it replaces the
// recipient) and "Message-ID:".
void CaptureReplyHeaders(Platform& platform, std::string_view line, ReplyCapture& capture);

// Where an export of a whole message goes, which says its form.
enum class ExportTarget {
  kMessageFile,  // CWI-2: a message file of the new-mail directory
  kWorkFile,     // UTF-8: the body of a forward
  // UTF-8, or CWI-2 with EXTERNAL_CHARSET=CWI-2; a message whose
  // quoted-printable question is answered No, Dos or Win is written in
  // CWI-2 from there on, one answered UTF-8 in UTF-8.
  kSaveFile,
};

// Exports the message of the record (of the shown list): every line, header
// included, in its order; quoted-printable decoded from the first line that
// mentions it on, after asking how; text read by the charset it declares.
void ExportMessage(Platform& platform, Store& store, const IndexRecord& record,
                   TextWriter& exportFile, std::string_view quotePrefix,
                   ReplyCapture* capture = nullptr,
                   ExportTarget target = ExportTarget::kMessageFile);

// The export with an empty quote, as copying into the new-mail directory
// wants it.
MessageExporter PlainMessageExporter(Platform& platform, Store& store);

// --- Saving ------------------------------------------------------------------------

enum class SaveFileOutcome {
  kOpened,
  kSkipped,       // the file exists and the user chose to skip
  kCannotCreate,  // a new file could not be made
};
// Opens a file to save into: a new file is created; for an existing one,
// or a link, "File exists!" / "Append / Overwrite / Skip ?" is asked (A or
// P appends, O replaces the file or the link, any other key skips). Nothing
// is ever written through a link.
SaveFileOutcome OpenSaveFile(Platform& platform, std::string_view path,
                             std::optional<TextWriter>& file);

// The Save command: asks for the file name (saveFileName keeps it), then
// exports the message at the cursor, or every selected message, skipping
// messages marked deleted, in list order. Selections are kept.
void SaveMessagesAsText(Platform& platform, Store& store, std::int32_t cursor,
                        ShortText<255>& saveFileName);

}  // namespace tarnwick
