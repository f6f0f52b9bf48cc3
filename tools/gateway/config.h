#pragma once
// The gateway's view of "darazo3.ini": the reader's settings (directories,
// send mode, FROM), read by the reader's own loader rules, and the keys
// that only the gateway reads. The reader skips the gateway's keys
// as it does every key it does not know.

#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/settings.h"
#include "platform/status.h"

namespace tarnwick::gateway {

struct GatewayKeys {
  std::string SMTP_URL;     // empty: hand outgoing mail to the system's sendmail
  std::string FETCH_URL;    // imap://, imaps://, pop3:// or pop3s://
  std::string MAIL_USER;    // login looked up in the netrc file
  std::string NETRC;        // empty: ~/.netrc
  std::string TLS_CA_FILE;  // empty: the system's certificate store
  bool TLS_VERIFY = true;
  bool FETCH_DELETE = false;  // fetched mail is deleted on the server, not marked seen
  // Seconds an SMTP server is given for its greeting and each answer, and
  // for the answer to the final "." of a message (RFC 5321, 4.5.3.2).
  long SMTP_WAIT = 300;
  long SMTP_DOT_WAIT = 600;
  // Seconds a fetch run (each round of watch) may take in all, however the
  // server trickles its bytes.
  long FETCH_TIMEOUT = 900;
  // The largest message taken in (fetched, delivered, imported), in MB of
  // 1048576 bytes; a larger one is refused and left where it was.
  long MAX_MESSAGE_MB = 100;
  // Seconds send waits for the writer's lock on OUTBOX before it leaves the
  // file for the next run; 0 tries once.
  long OUTBOX_LOCK_WAIT = 5;
};

struct GatewayConfig {
  Settings settings;
  GatewayKeys keys;
  FileSystem files;
};

// Reads "darazo3.ini" from the current directory. Fails, naming the file,
// when it cannot be read or a gateway key holds a value it cannot take.
Status LoadGatewayConfig(GatewayConfig& config);

// The host path of a directory setting such as NEWMAIL ("CNM\"); nothing
// when it does not exist. An empty setting is the current directory.
std::optional<std::string> HostDirectory(const GatewayConfig& config, std::string_view dosDir);

// The netrc file in use: NETRC, else ~/.netrc.
std::string NetrcPath(const GatewayKeys& keys);

// A warning when the netrc file may be read or changed by others than its
// owner (its group or other users have any right to it); empty when not,
// or when there is no such file.
std::string NetrcWarning(const GatewayKeys& keys);

}  // namespace tarnwick::gateway
