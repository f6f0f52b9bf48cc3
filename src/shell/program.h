#pragma once
// The running program: the platform and the program-wide state of every
// subsystem, in one record that start-up fills and the main loop works on.
// A test builds a fresh one over its own scripted platform.

#include <cstdint>
#include <string>

#include "addressbook/address_book.h"
#include "platform/platform.h"
#include "platform/settings.h"
#include "platform/text.h"
#include "screen/store_notices.h"
#include "sending/outgoing.h"
#include "store/list_model.h"
#include "store/store.h"

namespace tarnwick {

// Where the program stands with a digest. One level of digest can be
// entered and left.
enum class DigestState {
  kOrdinaryList,  // no digest is shown
  kShown,         // a digest's articles are the shown list
  kLeft,          // the digest has been left: the saved list is opened again
};

struct Program {
  explicit Program(Platform& platform) : platform(platform) {}
  // One program runs over a platform: a copy would share its screen and
  // its key read last with the original.
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The outside world, and in it the key read last (platform.key).
  Platform& platform;
  // What the store reports, shown as boxes and progress lines; the key that
  // answers an alert is read into platform.key.
  ScreenNotices notices{platform};
  Settings settings;
  TempFiles temps;
  Store store;

  ListView view;

  // The list to open next, or the folder picked as a copy or move target.
  ShortText<255> TargetPath;
  FolderKind TargetKind = FolderKind::kNewMail;

  // The way back from a digest to the list it was entered from.
  struct DigestReturn {
    DigestState state = DigestState::kOrdinaryList;
    FolderKind SavedKind = FolderKind::kNewMail;
    ShortText<100> SavedPath;
    std::int32_t SavedCursor = 0;
    std::int32_t SavedTop = 0;
    std::int32_t SavedColumn = 1;
    // The message the digest was entered from, found again by its own file
    // (the directory kinds) or its offset, and the order the list had.
    ShortText<15> savedFileName;
    std::int32_t savedOffset = -1;
    bool savedDateOrder = true;
    // What the digest's list is called on its top frame: the subject of
    // the message it was opened from.
    std::string digestName;
  } digest;

  // WorkFile1 outside a digest, WorkFile2 inside one; MessageFile is the
  // file handed to the viewer, the editor and the composer. They hold whole
  // paths: a message's own file in a long NEWMAIL path must not be cut.
  ShortText<255> WorkFile;
  ShortText<255> MessageFile;

  // The message being composed, kept between composes.
  SendingState sending;

  // Remembered texts, kept for the whole run.
  ShortText<255> SaveFileName;
  ShortText<255> SearchText;
  // The text last typed in the search through the messages' texts, with
  // every character it was typed with (SearchText holds it in the code page).
  std::string textSearchTyped;

  // The text last picked from an address book.
  PickedAddress LastPickedAddress;

  // The farewell that stays on the terminal once the program has ended.
  std::string farewell;
};

// Runs the program from start-up to quit; returns the exit code.
int RunProgram(Program& program);

// The start-up steps before the main loop (exposed for tests).
void StartUp(Program& program);

}  // namespace tarnwick
