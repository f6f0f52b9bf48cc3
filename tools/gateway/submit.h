#pragma once
// Handing one message to the mail system: over SMTP (SMTP_URL) with
// libcurl, or, when SMTP_URL names no server, to the system's sendmail
// program as "sendmail -i -f SENDER -- RECIPIENTS...".

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/config.h"
#include "gateway/outgoing.h"
#include "platform/status.h"

namespace tarnwick::gateway {

enum class SubmitStatus {
  kAccepted,
  kTemporary,      // try this message again on the next run
  kPermanent,      // this message will never be taken: moved aside
  kServerTrouble,  // the server cannot be used now: every message waits
};

// A recipient the server answered on its own (SMTP's RCPT TO) with a
// refusal: for good (kPermanent) or for now (kTemporary).
struct RecipientRefusal {
  std::string address;
  SubmitStatus status = SubmitStatus::kPermanent;
  std::string answer;
};

// status and answer hold for every recipient not among the refusals: a
// message sent to some recipients and refused to others is kAccepted with
// the others' refusals.
struct SubmitResult {
  SubmitResult() = default;
  SubmitResult(SubmitStatus status, std::string answer)
      : status(status), answer(std::move(answer)) {}

  SubmitStatus status = SubmitStatus::kAccepted;
  // The server's (or sendmail's) answer, for the failed file, its control
  // characters made visible.
  std::string answer;
  std::vector<RecipientRefusal> refusals;
};

class Submitter {
 public:
  virtual ~Submitter() = default;
  virtual SubmitResult Submit(const std::string& sender, const OutgoingMessage& message) = 0;
  // Where messages go, for messages: the URL or the sendmail program.
  virtual std::string Where() const = 0;
};

// The submitter SMTP_URL asks for, or why it cannot be made. stop is asked
// while an SMTP server is awaited: a message not yet sent whole is then
// left for the next run (the answer to its end is awaited).
Result<std::unique_ptr<Submitter>> MakeSubmitter(const GatewayKeys& keys,
                                                 std::function<bool()> stop = {});

}  // namespace tarnwick::gateway
