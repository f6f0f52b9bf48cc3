#pragma once
// Fetching new mail from an IMAP or POP3 server (FETCH_URL) into the
// new-mail directory. A message is kept only when it came whole: its
// transfer ended as the protocol ends it (POP3's "." line, IMAP's literal
// and tagged answer) and its size is the one the server announced (POP3's
// LIST, IMAP's RFC822.SIZE); else nothing of it is kept or recorded,
// nothing is deleted and the fetch stops. A message is marked seen (IMAP)
// or remembered (POP3) or deleted on the server only after its file is
// safely in place, so a crash in between at worst fetches it twice; what
// a lost connection left undone is done the next time the server is
// reached.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/config.h"
#include "platform/status.h"

namespace tarnwick::gateway {

struct FetchCounts {
  int fetched = 0;
  int refused = 0;  // not a message: left on the server as it was
  // The messages larger than MAX_MESSAGE_MB, left on the server as they
  // were: a line for each naming it and its size.
  std::vector<std::string> tooLarge;
};

// The file of the POP3 server's names of messages already fetched.
inline constexpr const char* kPopSeenFile = "POP3SEEN.LST";
// The file of the IMAP messages fetched but not yet marked seen (or
// deleted) on the server, each named by its IMAP URL with UIDVALIDITY.
inline constexpr const char* kImapSeenFile = "IMAPSEEN.LST";

// Fetches what is new, each message into its file as it comes; returns
// the error that stopped it (naming the server, the setting or the file),
// ok when all went well. stop is asked between messages and while the
// server is awaited: a message not yet in its file then stays on the
// server for the next run.
Status FetchNewMail(const GatewayConfig& config, const std::string& newMailDirectory,
                    FetchCounts& counts, const std::function<bool()>& stop);

// Whether a message fetched over POP3, as libcurl hands it over, is the
// whole message of the size its LIST line gave. libcurl takes the doubled
// dots off, hands over the line end before the "." line only once that
// line has come, and holds back every other line end until it knows no
// "." line follows it: a transfer cut anywhere ends without a line end.
// Besides RFC 1939's size (CR LF line ends, a doubled dot counted once)
// the size counted with the doubled dots is taken, and one without the
// line end a server puts after a message that has none (dovecot does so).
bool IsWholePop3Message(std::string_view body, std::uint64_t listedSize);
// The same of a message seen only as it went by: whether it ended with
// CR LF, its size and the lines of it that begin with a dot.
bool IsWholePop3Message(bool endsWithCrLf, std::uint64_t size, std::uint64_t dotLines,
                        std::uint64_t listedSize);

}  // namespace tarnwick::gateway
