#pragma once
// Fetching new mail from an IMAP or POP3 server (FETCH_URL) into the
// new-mail directory. A message is marked seen (IMAP) or remembered (POP3)
// or deleted on the server only after its file is safely in place, so a
// crash in between at worst fetches it twice.

#include <functional>
#include <string>

#include "gateway/config.h"

namespace tarnwick::gateway {

struct FetchCounts {
  int fetched = 0;
  int refused = 0;  // not a message: left on the server as it was
};

// The file of the POP3 server's names of messages already fetched.
inline constexpr const char* kPopSeenFile = "POP3SEEN.LST";

// Fetches what is new; gives the reason of the error that stopped it
// (naming the server or the file), empty when all went well. stop is asked
// between messages: a message in hand is always finished.
std::string FetchNewMail(const GatewayConfig& config, const std::string& newMailDirectory,
                         FetchCounts& counts, const std::function<bool()>& stop);

}  // namespace tarnwick::gateway
