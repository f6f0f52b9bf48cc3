#pragma once
// The message being composed and the writer of the outgoing files: the
// envelope that tells the gateway sender and recipients, the header block,
// the MIME structure with the parts in their transfer forms, and the copy
// kept in the user's copy-to-self folder.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace tarnwick {

constexpr int kMaxAttachments = 20;

struct MailPart {
  MailPart() = default;
  MailPart(std::string_view path, int choice) : path(path), choice(choice) {}
  ShortText<255> path;  // the file whose content becomes the part
  int choice = 0;       // its TransferChoice
  // What the part is declared as when it is sent as a file; empty means
  // application/octet-stream and the name of the path. A forwarded
  // attachment keeps the type (a text's with its charset parameter,
  // "text/plain; charset=iso-8859-2") and the name it came with.
  ShortText<255> mediaType;
  ShortText<255> fileName;
};

// The texts are UTF-8, as typed and as the editor wrote them, until the
// writer encodes them.
struct OutgoingMail {
  ShortText<255> from;
  ShortText<255> to;  // ending in ".ADR": an address book, every address in it
  // Address lists, empty when not wanted; ".ADR" names a book as in to.
  // The Cc stands in the header; the Bcc only in the envelope (and in the
  // copy-to-self, for the writer's own record).
  ShortText<255> cc;
  ShortText<255> bcc;
  ShortText<255> subject;
  ShortText<255> date;
  ShortText<255> attachmentText;                    // the attached paths joined by ","
  std::array<MailPart, kMaxAttachments + 1> parts;  // 0 the body, then the attachments
  int attachmentCount = 0;
};

// What the composer keeps for the whole run.
struct SendingState {
  OutgoingMail mail;
  // The Message-ID value of the message being answered, with the blank
  // that followed the colon in its header; empty when not a reply.
  ShortText<255> ReplyMessageId;
  // The References of the message being answered (the ids of the thread
  // before it); empty when not a reply or when it had none.
  std::string replyReferences;
  bool fromLoaded = false;  // mail.from has been taken from the FROM setting
  // The files a forward carries over from the forwarded message, in the
  // composer's work area; attached by the dialog, erased when it ends.
  std::vector<MailPart> forwardedFiles;
};

// True when the To text names an address book (its last four characters,
// upper-cased, are ".ADR").
bool IsListMessage(std::string_view to);

// The recipients' bare addresses: those of every line of the address book
// that is not empty after cleaning, in book order, or the one recipient.
// False when the book cannot be read.
bool ReadRecipients(const Platform& platform, const Settings& settings, std::string_view to,
                    std::vector<std::string>& recipients);

// The envelope's recipients of the whole message: those of To, Cc and Bcc
// in that order, each address once (letter case aside). False when a book
// named in one of them cannot be read; unreadable is then its text.
bool ReadAllRecipients(const Platform& platform, const Settings& settings, const OutgoingMail& mail,
                       std::vector<std::string>& recipients, std::string& unreadable);

// The header lines of part i (without line ends); a text part declares the
// charset it is written in (TextCharset; ISO-8859-1 for an ISO form when
// none is given), a file part the media type given (with its parameters,
// "text/plain; charset=utf-8"; application/octet-stream when none is) and
// its name.
std::vector<std::string> PartHeaderLines(const OutgoingMail& mail, int i,
                                         std::string_view charset = {},
                                         std::string_view mediaType = {});

// Writes the outgoing file (send) and appends the copy to the copy-to-self
// folder (copyToSelf), send first; then pauses 200 ms. A send mode other
// than 1, 3 and 8, an empty OUTBOX in mode 3, a missing target directory
// and an unreadable address book are reported and nothing is sent; the copy
// is kept all the same. True when the message was sent (written for the
// gateway).
bool WriteOutgoingMessage(Platform& platform, const Settings& settings, const SendingState& state,
                          bool send, bool copyToSelf);

// As WriteOutgoingMessage, but a full disk (a disk write error) does not end
// the program: what could not be written is left out whole (no half
// message for the gateway, no half copy in the folder) and the result says
// so. A message that could not be sent gets no copy.
struct WriteResult {
  bool sent = false;
  bool sendingFailed = false;  // the disk filled up while the message was written
  bool copyFailed = false;     // sent (or not asked to), but the copy did not fit
};
WriteResult WriteOutgoingMessageOnFullDisk(Platform& platform, const Settings& settings,
                                           const SendingState& state, bool send, bool copyToSelf);

// The outgoing message as the writer would write it, for the given number
// and boundary (empty when single-part): exposed for tests.
struct OutgoingRecipe {
  std::string messageNumber;  // the outgoing file's name
  std::string uniquePart;     // of the Message-ID, before the "@"
  std::string boundary;
  std::vector<std::string> recipients;
  // The Bcc's own addresses: in the outbox form (no envelope) they go into
  // a "Bcc:" header, which the gateway takes off before sending.
  std::vector<std::string> hiddenRecipients;
};
std::string BuildOutgoingText(Platform& platform, const Settings& settings,
                              const SendingState& state, const OutgoingRecipe& recipe);
bool IsMultipart(const OutgoingMail& mail);

}  // namespace tarnwick
