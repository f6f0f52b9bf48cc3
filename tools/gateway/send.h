#pragma once
// The send run: every complete outgoing file (".101" in SMTPMAIL, ".msg" in
// MSG_DIR, the messages of the OUTBOX file) handed to the mail system. A
// message leaves the outbox only once it was accepted; a temporary failure
// keeps it for the next run; a permanent one moves it into the directory
// "failed" beside it, with the answer in a file of the same name and
// ".answer" added.
//
// The reader writes an outgoing file under a name that does not end in
// ".101" or ".msg" and renames it when it is complete; the gateway takes
// only files whose names end so (in any letter case) and never begin with
// ".". The OUTBOX file is appended to under the fcntl write lock of the
// whole file; the gateway takes its messages under the same lock, moving
// them into the file beside it whose name ends in ".sending", and empties it.

#include <functional>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/submit.h"

namespace tarnwick::gateway {

struct SendCounts {
  int sent = 0;
  int kept = 0;
  int failed = 0;
};

// Sends what is complete; each problem is reported through report (one line
// naming the file and the reason). stop is asked between messages.
void SendOutgoingMail(const GatewayConfig& config, Submitter& submitter, SendCounts& counts,
                      const std::function<void(const std::string&)>& report,
                      const std::function<bool()>& stop);

}  // namespace tarnwick::gateway
