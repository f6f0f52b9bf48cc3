#pragma once
// Saving a MIME part as the file it carries: decoded into the attachment
// directory under a safe base name, never over an existing file unasked.

#include <string>
#include <string_view>

#include "platform/platform.h"
#include "reading/parts.h"
#include "store/store.h"

namespace tarnwick {

// The name a part is saved under in the attachment directory: the base name
// of the file it carries, in UTF-8 with the letters of any script, without
// directories, "..", control, formatting or shell characters; a part
// without one is named by its number.
std::string SafePartFileName(const MessagePart& part, int index);

// Saves part index decoded (base64, uuencode, xxencode, quoted-printable,
// Code91, or as it stands) into attachDir under SafePartFileName; an existing file
// is replaced or added to only after the "File exists!" question. Tells the
// user where it went. The message's file is open in store.reader.
void SavePart(Platform& platform, Store& store, const PartTable& table, int index,
              std::string_view attachDir);

// Enter on a part that is no text: offers to open it with the program the
// mailcap names for its media type, saved into a file of its own beside
// the viewer's copy (messageFile) that only the user can read and that is
// erased afterwards; a program whose output is text (copiousoutput) shows
// it in the viewer. Without a mailcap entry a box says so and that F2
// saves the part.
void OpenPartWithMailcap(Platform& platform, Store& store, const PartTable& table, int index,
                         const ViewSettings& settings, std::string_view messageFile);

}  // namespace tarnwick
