#pragma once
// The text of the message being answered or passed on, written into the
// work file: quoted line by line for a reply, which also takes the
// message's Reply-To and Message-ID, or as it stands for a forward.

#include <string_view>

#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/text.h"
#include "store/store.h"

namespace tarnwick {

// The message of CurrentRecord.
void QuoteForReply(Platform& platform, KeyState& key, Store& store, TextWriter& work,
                   std::string_view quotePrefix, ShortText<255>& to,
                   ShortText<255>& replyMessageId);
void ExportForForward(Platform& platform, KeyState& key, Store& store, TextWriter& work);

}  // namespace tarnwick
