#pragma once
// The composer: compose (C), reply (R) and forward (F) prepare the body in
// the work file and run the dialog that asks for sender, recipient and
// subject, runs the editor on the body, takes attachments with their
// transfer forms and finally asks whether to send.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "screen/line_editor.h"
#include "sending/outgoing.h"
#include "store/store.h"

namespace tarnwick {

// What the composer works with. The address picker lives above this layer
// and comes in as a callback; so does the redrawing of the message list.
struct Composer {
  Platform& platform;
  const Settings& settings;
  Store& store;
  SendingState& state;
  std::string workFile;            // WorkFile: the body, which becomes MessageFile
  std::function<void()> drawList;  // DrawMessageList
  AddressPicker pickAddress;       // true when an address was picked
};

// Whom a reply goes to: the sender, or the sender with the other
// recipients of the answered message (its To and Cc) as Cc.
enum class ReplyScope { kSender, kAll };

// The three commands; each creates the work file anew. Reply and forward
// take the message at the list position cursor; reply sets its replied bit.
void ComposeNewMessage(Composer& composer);
void ReplyToMessage(Composer& composer, std::int32_t cursor,
                    ReplyScope scope = ReplyScope::kSender);
void ForwardMessage(Composer& composer, std::int32_t cursor);

// The dialog on the work file as the commands left it; true when the
// message was sent.
bool ComposeMessage(Composer& composer);

// The summary box of the message being composed.
void ShowMailSummary(Console& console, const OutgoingMail& mail);
// "Filename/filemask:" and the list of the files it finds; true with the
// picked file's path.
bool PickAttachmentFile(Composer& composer, std::string& path);
// The encoding list: the TransferChoice of the chosen row, or -1.
int ChooseTransfer(Platform& platform);

// Appends the SIGNFILE file, a "%tagline" line replaced by one tagline.
void AppendSignature(Platform& platform, const Settings& settings, TextWriter& work);
// Appends one line of the TAGLINES file, each non-empty line with equal
// chance (an empty line when the file has none).
void AppendTagline(Platform& platform, const Settings& settings, TextWriter& work);

// Completes an address from the alias file (ALIASFILE) and SERVER and
// DOMAIN; a text ending in ".ADR" names an address book and stays.
std::string CompleteAddress(const FileSystem& files, const Settings& settings,
                            std::string_view address);

}  // namespace tarnwick
