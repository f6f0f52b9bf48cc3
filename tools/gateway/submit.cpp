#include "gateway/submit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gateway/message_text.h"
#include "gateway/server_link.h"
#include "gateway/seven_bit.h"
#include "store/header_fields.h"

extern char** environ;

namespace tarnwick::gateway {
namespace {

SubmitStatus StatusOfSmtpCode(long code) {
  // Answers about the login (530 authentication required, 534, 535, 538)
  // say nothing about the message: it waits until the settings are mended.
  // 421 is the server closing the connection.
  if (code == 421 || code == 530 || code == 534 || code == 535 || code == 538) {
    return SubmitStatus::kServerTrouble;
  }
  if (code >= 500 && code < 600) return SubmitStatus::kPermanent;
  return SubmitStatus::kTemporary;
}

SubmitStatus StatusOfSendmailExit(int waitStatus) {
  // A program killed by a signal has no exit code to judge by, so the message is to be tried
  // again.
  if (!WIFEXITED(waitStatus)) return SubmitStatus::kTemporary;
  const int code = WEXITSTATUS(waitStatus);
  if (code == EX_OK) return SubmitStatus::kAccepted;
  if (code == EX_TEMPFAIL) return SubmitStatus::kTemporary;
  // The program that could not be run, or a broken mail system.
  if (code == 126 || code == 127 || code == EX_OSERR || code == EX_OSFILE || code == EX_CONFIG ||
      code == EX_SOFTWARE || code == EX_CANTCREAT || code == EX_IOERR) {
    return SubmitStatus::kServerTrouble;
  }
  // What is left of the sysexits range (64 to 78) is about the message, such as EX_NOUSER (67).
  // The range also contains EX_TEMPFAIL and the trouble codes, so those must be tested before it.
  if (code >= EX__BASE && code <= EX__MAX) return SubmitStatus::kPermanent;
  return SubmitStatus::kTemporary;
}

// The check for a regular file is needed because access() with X_OK also succeeds for a directory
// that may be searched.
bool IsExecutable(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The sendmail program: the first "sendmail" on PATH, else the usual places.
std::string FindSendmail() {
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty()) {
        std::string candidate = std::string(dir) + "/sendmail";
        if (IsExecutable(candidate)) return candidate;
      }
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  for (const char* candidate : {"/usr/sbin/sendmail", "/usr/lib/sendmail"}) {
    if (IsExecutable(candidate)) return candidate;
  }
  return {};
}

bool SchemeIs(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

// The message as the DATA command sends it: a "." put before every line
// that begins with one, a line end after the last line, and the "." line.
std::string DataText(std::string_view message) {
  std::string data;
  data.reserve(message.size() + message.size() / 64 + 8);
  bool lineStart = true;
  for (const char c : message) {
    if (lineStart && c == '.') data += '.';
    data += c;
    lineStart = c == '\n';
  }
  if (!data.empty() && !data.ends_with("\r\n")) data += "\r\n";
  data += ".\r\n";
  return data;
}

// One answer of the server: its code and its lines (" / " between them).
struct SmtpAnswer {
  long code = 0;
  std::string text;
  bool Positive() const { return code >= 200 && code < 300; }
};

// Speaks SMTP itself on the connection libcurl makes and logs in to, so
// that each recipient's answer is its own (a refused one does not hold back
// the others) and MAIL FROM can announce an 8-bit body.
class SmtpSubmitter : public Submitter {
 public:
  SmtpSubmitter(const GatewayKeys& keys, std::function<bool()> stop)
      : keys_(keys), link_(keys, false, Waits(keys), std::move(stop)) {}
  // The session ends with QUIT; its answer is not awaited, which could
  // hold the run's end up for as long as the server takes.
  ~SmtpSubmitter() override {
    if (connected_) link_.Send("QUIT\r\n");
    link_.Drop();
  }
  SmtpSubmitter(const SmtpSubmitter&) = delete;
  SmtpSubmitter& operator=(const SmtpSubmitter&) = delete;

  SubmitResult Submit(const std::string& sender, const OutgoingMessage& message) override {
    // A connection kept from the message before may have been closed by
    // the server meanwhile; before anything of this message is taken,
    // one new connection is tried.
    const bool reused = connected_;
    if (!connected_ && !Connect()) return {SubmitStatus::kServerTrouble, trouble_};
    SubmitResult result = Transact(sender, message);
    if (reused && !connected_ && beforeAnyRecipient_) {
      if (!Connect()) return {SubmitStatus::kServerTrouble, trouble_};
      result = Transact(sender, message);
    }
    return result;
  }

  std::string Where() const override { return ShownUrl(keys_.SMTP_URL); }

 private:
  // Every answer gets SMTP_WAIT, the one to the final dot SMTP_DOT_WAIT;
  // the login holds at most six answers (the greeting, EHLO, STARTTLS,
  // EHLO again and the two of AUTH LOGIN).
  static ServerWaits Waits(const GatewayKeys& keys) {
    return {6 * keys.SMTP_WAIT, keys.SMTP_WAIT, keys.SMTP_DOT_WAIT};
  }

  // Connects and logs in; false with trouble_ set when that fails.
  bool Connect() {
    CURL* handle = link_.handle();
    const std::string url = link_.WithLogin(keys_.SMTP_URL);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECT_ONLY, 1L);
    // To this machine itself plain smtp:// may go without TLS (a local
    // relay, a tunnel); STARTTLS is still used where the server offers it.
    if (SchemeIs(keys_.SMTP_URL, "smtp://") && IsLoopbackUrl(keys_.SMTP_URL)) {
      curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    const CURLcode code = link_.Perform();
    if (code != CURLE_OK) {
      trouble_ = link_.Answer(code);
      return false;
    }
    // The extensions are those of the last EHLO answer: the one after
    // STARTTLS's "220" where TLS was begun.
    offers8Bit_ = offersUtf8_ = offersSize_ = false;
    for (const std::string& line : link_.Heard()) {
      if (line.starts_with("220")) offers8Bit_ = offersUtf8_ = offersSize_ = false;
      if (line.size() < 4 || !line.starts_with("250")) continue;
      const std::string keyword = UpperCopy(line.substr(4, line.find(' ', 4) - 4));
      offers8Bit_ = offers8Bit_ || keyword == "8BITMIME";
      offersUtf8_ = offersUtf8_ || keyword == "SMTPUTF8";
      offersSize_ = offersSize_ || keyword == "SIZE";
    }
    connected_ = true;
    return true;
  }

  // The connection can no longer be spoken on: it goes, and the reason
  // is the message's answer.
  SubmitResult Trouble(const std::string& reason) {
    link_.Drop();
    connected_ = false;
    return {SubmitStatus::kServerTrouble, reason};
  }

  // Sends one command line and reads its answer; fails when the server
  // could not be heard.
  Status Command(const std::string& line, SmtpAnswer& answer, bool afterUpload = false) {
    Status sent = link_.Send(line);
    if (!sent.ok()) return sent;
    return ReadAnswer(afterUpload, answer);
  }

  // The whole answer, however its bytes trickle, comes within its wait
  // (SMTP_WAIT, or SMTP_DOT_WAIT after a message's end).
  Status ReadAnswer(bool afterUpload, SmtpAnswer& answer) {
    answer = {};
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::seconds(afterUpload ? keys_.SMTP_DOT_WAIT : keys_.SMTP_WAIT);
    for (int lines = 0; lines < 100; ++lines) {
      std::string line;
      if (Status heard = link_.ReceiveLine(afterUpload, line, deadline); !heard.ok()) return heard;
      if (line.size() < 3 || !std::isdigit(static_cast<unsigned char>(line[0])) ||
          !std::isdigit(static_cast<unsigned char>(line[1])) ||
          !std::isdigit(static_cast<unsigned char>(line[2]))) {
        return FailedStatus("",
                            "the server's answer is not SMTP: " + VisibleText(line.substr(0, 200)));
      }
      if (!answer.text.empty()) answer.text += " / ";
      answer.text += VisibleText(line.substr(0, 400));
      answer.code = std::stol(line.substr(0, 3));
      if (line.size() == 3 || line[3] != '-') return {};
    }
    return FailedStatus("", "the server's answer does not end");
  }

  // Ends a transaction that did not come to its end, so that the next
  // message begins from scratch; a connection that cannot do that goes.
  void Reset() {
    SmtpAnswer answer;
    if (!Command("RSET\r\n", answer).ok() || !answer.Positive()) {
      link_.Drop();
      connected_ = false;
    }
  }

  // The parameters of MAIL FROM for the body as it goes, which an 8-bit
  // body makes 7-bit first when the server takes no 8-bit mail.
  std::string MailParameters(const std::string& sender, const OutgoingMessage& message,
                             std::string& body) const {
    std::string parameters;
    if (HasEightBitBytes(message.message)) {
      if (offers8Bit_) {
        parameters += " BODY=8BITMIME";
      } else {
        body = SevenBitMessage(message.message);
      }
    }
    bool asciiAddresses = !HasEightBitBytes(sender);
    for (const std::string& rcpt : message.envelope.recipients) {
      asciiAddresses = asciiAddresses && !HasEightBitBytes(rcpt);
    }
    if (!asciiAddresses && offersUtf8_) parameters += " SMTPUTF8";
    // The size lets a server refuse a message too large before it comes.
    if (offersSize_) parameters += " SIZE=" + std::to_string(body.size());
    return parameters;
  }

  SubmitResult Transact(const std::string& sender, const OutgoingMessage& message) {
    beforeAnyRecipient_ = true;
    std::string body = message.message;
    const std::string parameters = MailParameters(sender, message, body);
    SmtpAnswer answer;
    if (Status heard = Command("MAIL FROM:<" + sender + ">" + parameters + "\r\n", answer);
        !heard.ok()) {
      return Trouble(heard.reason);
    }
    if (!answer.Positive()) return Refused(answer, "MAIL FROM");
    beforeAnyRecipient_ = false;

    SubmitResult result;
    std::size_t accepted = 0;
    for (const std::string& rcpt : message.envelope.recipients) {
      if (Status heard = Command("RCPT TO:<" + rcpt + ">\r\n", answer); !heard.ok()) {
        return Trouble(heard.reason);
      }
      if (answer.Positive()) {
        ++accepted;
        continue;
      }
      const SubmitStatus status = StatusOfSmtpCode(answer.code);
      if (status == SubmitStatus::kServerTrouble) return Refused(answer, "RCPT TO");
      result.refusals.push_back({rcpt, status, answer.text});
    }
    if (accepted == 0) {
      Reset();
      // Every recipient has its own answer; the message as a whole none.
      result.status = SubmitStatus::kTemporary;
      return result;
    }
    if (Status heard = Command("DATA\r\n", answer); !heard.ok()) return Trouble(heard.reason);
    if (answer.code != 354) {
      SubmitResult refused = Refused(answer, "DATA");
      refused.refusals = std::move(result.refusals);
      return refused;
    }
    Status heard = link_.Send(DataText(body));
    if (heard.ok()) heard = ReadAnswer(true, answer);
    if (!heard.ok()) return Trouble(heard.reason);
    if (!answer.Positive()) {
      result.status = StatusOfSmtpCode(answer.code);
      result.answer = "the server answered the message's end: " + answer.text;
      if (result.status == SubmitStatus::kServerTrouble) {
        link_.Drop();
        connected_ = false;
      }
    }
    return result;
  }

  // A refusal of the whole message at the command; the transaction is
  // ended (or the connection, when the server is closing it).
  SubmitResult Refused(const SmtpAnswer& answer, const char* command) {
    const SubmitStatus status = StatusOfSmtpCode(answer.code);
    const std::string text = "the server answered " + std::string(command) + ": " + answer.text;
    if (status == SubmitStatus::kServerTrouble) return Trouble(text);
    Reset();
    return {status, text};
  }

  const GatewayKeys& keys_;
  ServerLink link_;
  bool connected_ = false;
  bool beforeAnyRecipient_ = true;  // the last transaction failed before it named anyone
  bool offers8Bit_ = false;
  bool offersUtf8_ = false;
  bool offersSize_ = false;
  std::string trouble_;  // why the last connection failed
};

// CR LF lines become LF lines: the sendmail program takes text in the
// system's own line ends and puts CR LF back on the wire.
std::string UnixLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a CR directly before LF is dropped; a CR standing alone stays in the text.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    lines += text[i];
  }
  return lines;
}

class SendmailSubmitter : public Submitter {
 public:
  explicit SendmailSubmitter(std::string program) : program_(std::move(program)) {}

  SubmitResult Submit(const std::string& sender, const OutgoingMessage& message) override {
    SubmitResult result;
    // -i keeps a line with a single dot from ending the message, -f sets the envelope sender, and
    // "--" keeps a recipient that begins with '-' from being taken for an option.
    std::vector<std::string> args = {program_, "-i", "-f", sender, "--"};
    for (const std::string& rcpt : message.envelope.recipients) args.push_back(rcpt);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the program is
    // started.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int input[2];
    // Close-on-exec matters for the write end: if the child kept a copy, it would never see the
    // end of its input. The dup2 actions below give it descriptors 0, 1 and 2, which stay open.
    if (::pipe2(input, O_CLOEXEC) != 0) return Trouble(std::strerror(errno));
    // What sendmail says goes into an anonymous file, read once it ends, so
    // that neither side can block the other.
    const int said = ::memfd_create("sendmail-answer", MFD_CLOEXEC);
    if (said < 0) {
      ::close(input[0]);
      ::close(input[1]);
      return Trouble(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, said, 1);
    posix_spawn_file_actions_adddup2(&actions, said, 2);
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    // posix_spawn returns the error number itself and does not report it through errno.
    if (spawned != 0) {
      ::close(input[1]);
      ::close(said);
      return Trouble(program_ + ": " + std::strerror(spawned));
    }
    const std::string text = UnixLines(message.message);
    std::string_view rest = text;
    while (!rest.empty()) {
      const ssize_t n = ::write(input[1], rest.data(), rest.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // sendmail stopped reading; its exit code tells why
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(input[1]);
    int status = 0;
    // Waiting starts only after the write end is closed, since the program reads its input to the
    // end before it finishes.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.answer = ReadAnswer(said);
    ::close(said);
    result.status = StatusOfSendmailExit(status);
    // A silent failure still gets a reason, such as "exit code 67".
    if (result.status != SubmitStatus::kAccepted && result.answer.empty()) {
      result.answer = program_ + " ended with " +
                      (WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                         : "signal " + std::to_string(WTERMSIG(status)));
    }
    return result;
  }

  std::string Where() const override { return program_; }

 private:
  static SubmitResult Trouble(std::string answer) {
    return {SubmitStatus::kServerTrouble, std::move(answer)};
  }

  static std::string ReadAnswer(int fd) {
    std::string answer;
    ::lseek(fd, 0, SEEK_SET);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && answer.size() < 16384) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    // Its lines stay lines; what else it holds of control characters is
    // made visible.
    std::string shown;
    std::size_t pos = 0;
    while (pos < answer.size()) {
      if (!shown.empty()) shown += '\n';
      shown += VisibleText(NextLine(answer, pos));
    }
    return shown;
  }

  std::string program_;
};

}  // namespace

Result<std::unique_ptr<Submitter>> MakeSubmitter(const GatewayKeys& keys,
                                                 std::function<bool()> stop) {
  if (keys.SMTP_URL.empty()) {
    std::string program = FindSendmail();
    if (program.empty()) {
      return FailedStatus("", "SMTP_URL names no server and no sendmail program was found");
    }
    return std::unique_ptr<Submitter>(std::make_unique<SendmailSubmitter>(std::move(program)));
  }
  if (Status problem = CheckServerUrl(keys.SMTP_URL, "SMTP_URL"); !problem.ok()) return problem;
  return std::unique_ptr<Submitter>(std::make_unique<SmtpSubmitter>(keys, std::move(stop)));
}

}  // namespace tarnwick::gateway
