#include "gateway/submit.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gateway/server_link.h"

extern char** environ;

namespace tarnwick::gateway {
namespace {

SubmitStatus StatusOfSmtpCode(long code) {
  // Answers about the login (530 authentication required, 534, 535, 538)
  // say nothing about the message: it waits until the settings are mended.
  if (code == 530 || code == 534 || code == 535 || code == 538) return SubmitStatus::kServerTrouble;
  if (code >= 500 && code < 600) return SubmitStatus::kPermanent;
  return SubmitStatus::kTemporary;
}

SubmitStatus StatusOfSendmailExit(int waitStatus) {
  if (!WIFEXITED(waitStatus)) return SubmitStatus::kTemporary;
  const int code = WEXITSTATUS(waitStatus);
  if (code == EX_OK) return SubmitStatus::kAccepted;
  if (code == EX_TEMPFAIL) return SubmitStatus::kTemporary;
  // The program that could not be run, or a broken mail system.
  if (code == 126 || code == 127 || code == EX_OSERR || code == EX_OSFILE || code == EX_CONFIG ||
      code == EX_SOFTWARE || code == EX_CANTCREAT || code == EX_IOERR) {
    return SubmitStatus::kServerTrouble;
  }
  if (code >= EX__BASE && code <= EX__MAX) return SubmitStatus::kPermanent;
  return SubmitStatus::kTemporary;
}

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
        const std::string candidate = std::string(dir) + "/sendmail";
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

struct Upload {
  std::string_view rest;
};

std::size_t ReadUpload(char* buffer, std::size_t size, std::size_t count, void* data) {
  auto* upload = static_cast<Upload*>(data);
  const std::size_t n = std::min(size * count, upload->rest.size());
  std::memcpy(buffer, upload->rest.data(), n);
  upload->rest.remove_prefix(n);
  return n;
}

bool SchemeIs(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  }
  return true;
}

class SmtpSubmitter : public Submitter {
 public:
  explicit SmtpSubmitter(const GatewayKeys& keys) : keys_(keys), link_(keys, false, Waits(keys)) {}

  SubmitResult Submit(const std::string& sender, const OutgoingMessage& message) override {
    CURL* handle = link_.handle();
    const std::string url = link_.WithLogin(keys_.SMTP_URL);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // To this machine itself plain smtp:// may go without TLS (a local
    // relay, a tunnel); STARTTLS is still used where the server offers it.
    if (SchemeIs(keys_.SMTP_URL, "smtp://") && IsLoopbackUrl(keys_.SMTP_URL)) {
      curl_easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    }
    const std::string from = "<" + sender + ">";
    curl_easy_setopt(handle, CURLOPT_MAIL_FROM, from.c_str());
    curl_slist* recipients = nullptr;
    for (const std::string& rcpt : message.envelope.recipients) {
      recipients = curl_slist_append(recipients, ("<" + rcpt + ">").c_str());
    }
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
    Upload upload{message.message};
    curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(handle, CURLOPT_READDATA, &upload);
    curl_easy_setopt(handle, CURLOPT_INFILESIZE_LARGE,
                     static_cast<curl_off_t>(message.message.size()));
    const CURLcode code = link_.Perform();
    curl_easy_setopt(handle, CURLOPT_MAIL_RCPT, nullptr);
    curl_slist_free_all(recipients);

    SubmitResult result;
    if (code == CURLE_OK) return result;
    result.answer = link_.Answer(code);
    const long reply = link_.ResponseCode();
    result.status = IsServerTrouble(code) || reply == 0 ? SubmitStatus::kServerTrouble
                                                        : StatusOfSmtpCode(reply);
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

  const GatewayKeys& keys_;
  ServerLink link_;
};

// CR LF lines become LF lines: the sendmail program takes text in the
// system's own line ends and puts CR LF back on the wire.
std::string UnixLines(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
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
    std::vector<std::string> args = {program_, "-i", "-f", sender, "--"};
    for (const std::string& rcpt : message.envelope.recipients) args.push_back(rcpt);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int input[2];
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
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    result.answer = ReadAnswer(said);
    ::close(said);
    result.status = StatusOfSendmailExit(status);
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
    return answer;
  }

  std::string program_;
};

}  // namespace

std::unique_ptr<Submitter> MakeSubmitter(const GatewayKeys& keys, std::string& reason) {
  if (keys.SMTP_URL.empty()) {
    std::string program = FindSendmail();
    if (program.empty()) {
      reason = "SMTP_URL names no server and no sendmail program was found";
      return nullptr;
    }
    return std::make_unique<SendmailSubmitter>(std::move(program));
  }
  reason = CheckServerUrl(keys.SMTP_URL, "SMTP_URL");
  if (!reason.empty()) return nullptr;
  return std::make_unique<SmtpSubmitter>(keys);
}

}  // namespace tarnwick::gateway
