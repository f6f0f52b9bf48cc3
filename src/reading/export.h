#pragma once
// Message export: one stored message turned into lines of readable text in
// an open text file, for the Save command, forwarding and copying into the
// new-mail directory. The line services here (quoted-printable decoding,
// wrapping, the reply header capture) serve the part viewer and replies too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "store/copying.h"
#include "store/store.h"

namespace tarnwick {

// --- Quoted-printable ----------------------------------------------------------

// 0-15 for "0"-"9", "a"-"f", "A"-"F"; 255 for any other character.
std::uint8_t HexDigitValue(char c);

// ConversionMode: how quoted-printable escapes are decoded.
namespace conversion {
constexpr int kNone = 0;  // lines pass unchanged
constexpr int kDos = 1;   // an escape gives its byte
constexpr int kWin = 2;   // an escape gives its byte through the letter table
}  // namespace conversion

struct DecodedLine {
  std::string text;
  bool complete = true;  // false after a soft line break: the next line joins it
};
// Decodes one quoted-printable line. A decoded line of more than 253
// characters counts as continued, as it cannot be held with its line end.
DecodedLine DecodeQuotedPrintableLine(std::string_view line, int conversionMode);

// "Convert PQ->ASCII ?" / "No   Dos   Win": N gives 0, D 1, any other key 2.
void AskConversionMode(Platform& platform, KeyState& key, Store& store);

// --- UTF-8 text ------------------------------------------------------------------

// Turns UTF-8 text, arriving in pieces, into CWI-2 letters. A letter cut
// by the end of a piece (a soft line break in the middle of an encoded
// letter) waits for the rest of it in the next piece.
struct Utf8Letters {
  std::string carry;
  std::string Take(std::string_view bytes, bool endOfText);
};

// --- The export of lines -----------------------------------------------------------

// One export under way: the text file written, the quote put before every
// line, the line being built and the wrapping state of the current message
// (or part).
struct ExportState {
  ExportState(Platform& platform, KeyState& key, TextWriter& exportFile,
              std::string_view quotePrefix)
      : platform(platform), key(key), ExportFile(exportFile), QuotePrefix(quotePrefix) {
    OutputLine = QuotePrefix;
  }
  Platform& platform;
  KeyState& key;
  TextWriter& ExportFile;
  ShortText<255> QuotePrefix;
  std::string OutputLine;
  bool WrapAsked = false;
  bool WrapEnabled = false;
};

// Appends text to OutputLine, which holds at most 255 characters.
void AppendToOutputLine(ExportState& state, std::string_view text);
// Writes OutputLine as one line and starts it again with the quote.
void WriteOutputLine(ExportState& state);
// Asks "Tordeljem a sorokat?" once, when a line of 86 or more characters
// first appears; once wrapping is on, writes leading pieces of at most 71
// characters while OutputLine has 76 or more, carrying the leading quote
// marks and blanks over to the rest.
void WrapOutputLine(ExportState& state);

// The recipient and the Message-ID a reply takes from the replied message;
// the Message-ID is kept whole, as long as the line that carries it.
struct ReplyCapture {
  ShortText<255>& to;
  ShortText<255>& ReplyMessageId;
  // The "Message-ID:" line held no value: it stands on the folded line after it.
  bool messageIdFolded = false;
};
// Looks at one line for "Reply-To:" (asking before it replaces the
// recipient) and "Message-ID:".
void CaptureReplyHeaders(Platform& platform, KeyState& key, std::string_view line,
                         ReplyCapture& capture);

// Exports the message of CurrentRecord: every line, header included, in its
// order; quoted-printable decoded from the first line that mentions it on,
// after asking how; text declared UTF-8 as the CWI-2 letters it holds.
void ExportMessage(Platform& platform, KeyState& key, Store& store, TextWriter& exportFile,
                   std::string_view quotePrefix, ReplyCapture* capture = nullptr);

// The export with an empty quote, as copying into the new-mail directory
// wants it.
MessageExporter PlainMessageExporter(Platform& platform, KeyState& key, Store& store);

// --- Saving ------------------------------------------------------------------------

enum class SaveFileOutcome {
  kOpened,
  kSkipped,       // the file exists and the user chose to skip
  kCannotCreate,  // a new file could not be made
};
// Opens a file to save into: a new file is created; for an existing one
// "File exists!" / "Append / Overwrite / Skip ?" is asked (A or P appends,
// O overwrites, any other key skips).
SaveFileOutcome OpenSaveFile(Platform& platform, KeyState& key, std::string_view path,
                             std::optional<TextWriter>& file);

// The Save command: asks for the file name (saveFileName keeps it), then
// exports the message at the cursor, or every selected message, skipping
// messages marked deleted, in list order. Selections are kept.
void SaveMessagesAsText(Platform& platform, KeyState& key, Store& store, std::int32_t cursor,
                        ShortText<255>& saveFileName);

}  // namespace tarnwick
