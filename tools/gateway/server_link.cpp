/*
 * Drives one libcurl handle for a mail session, in two ways. Perform runs a whole transfer while
 * libcurl calls back into the object: Collect takes the body, Watch notes traffic and the server's
 * lines, Progress ends overlong waits. After a connect-only Perform, Send and ReceiveLine talk
 * over the open connection themselves, with AwaitSocket doing the waiting. Both ways measure
 * silence from the shared lastTraffic_. Perform clears what the transfer before it left, so
 * results must be read before the next one.
 */
#include "gateway/server_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "gateway/message_text.h"
#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

// The most of an answer that is held whole (the server's list of
// messages, its search results); a message goes to its file instead.
constexpr std::size_t kAnswerLimit = 64u << 20;

// Upper case, so that schemes compare in any letter case. Without "://" the result is empty, which
// CheckServerUrl turns down as unknown.
std::string SchemeOf(std::string_view url) {
  const std::size_t colon = url.find("://");
  return colon == std::string_view::npos ? std::string() : UpperCopy(url.substr(0, colon));
}

// The user information part ("user:password@") of the URL, if any.
std::string_view UserInfo(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  const std::string_view rest = url.substr(start + 3);
  // Cutting at the path first keeps an "@" in the path or query from passing for the end of a
  // login.
  const std::size_t hostEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, hostEnd);
  // The last "@" counts: "a@b@host" gives "a@b@". Keeping the "@" in the result lets ShownUrl cut
  // out the whole part in one piece.
  const std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? std::string_view() : authority.substr(0, at + 1);
}

// The host of the URL, lower case, without its brackets, port and user.
std::string HostOf(std::string_view url) {
  const std::size_t start = url.find("://");
  if (start == std::string_view::npos) return {};
  std::string_view authority = url.substr(start + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string host;
  // A bracketed IPv6 address has colons of its own, so it ends at "]": "[::1]:993" gives "::1",
  // where a cut at the first colon would leave only "[".
  if (!authority.empty() && authority.front() == '[') {
    host = std::string(authority.substr(1, authority.find(']') - 1));
  } else {
    host = std::string(authority.substr(0, authority.find(':')));
  }
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host;
}

// An answer that refuses: SMTP 4xx and 5xx, IMAP "tag NO" or "tag BAD",
// POP3 "-ERR".
bool IsRefusal(std::string_view line) {
  if (line.size() >= 3 && (line[0] == '4' || line[0] == '5') && line[1] >= '0' && line[1] <= '9') {
    return true;
  }
  if (line.starts_with("-ERR")) return true;
  const std::size_t blank = line.find(' ');
  // An untagged "* NO" is a warning from an IMAP server, not the outcome of a command, so it is no
  // refusal. In "A003 NO text" the status is what follows the first blank.
  if (blank == std::string_view::npos || line.starts_with("* ")) return false;
  const std::string_view status = line.substr(blank + 1);
  return status.starts_with("NO") || status.starts_with("BAD");
}

void InitialiseLibraryOnce() {
  // The global setup must come before the first handle, and call_once makes links created in
  // several threads wait until it is done.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string ShownUrl(std::string_view url) {
  const std::string_view info = UserInfo(url);
  if (info.empty()) return std::string(url);
  const std::size_t at = url.find(info);
  return std::string(url.substr(0, at)) + std::string(url.substr(at + info.size()));
}

bool IsLoopbackUrl(std::string_view url) {
  const std::string host = HostOf(url);
  if (host == "localhost" || host == "::1") return true;
  // Four numbers of 0-255 parted by dots, the first 127.
  int parts[4] = {};
  char tail = 0;
  if (std::sscanf(host.c_str(), "%d.%d.%d.%d%c", &parts[0], &parts[1], &parts[2], &parts[3],
                  &tail) != 4) {
    return false;
  }
  for (const int part : parts) {
    if (part < 0 || part > 255) return false;
  }
  // %d also takes signs and leading blanks, so the characters themselves are checked as well.
  return parts[0] == 127 && host.find_first_not_of("0123456789.") == std::string::npos;
}

Status CheckServerUrl(std::string_view url, std::string_view purpose) {
  const std::string scheme = SchemeOf(url);
  // The setting's name picks the schemes: "SMTP_URL" takes the sending ones, any other name the
  // fetching ones.
  const bool sending = purpose == "SMTP_URL";
  const bool known =
      sending ? (scheme == "SMTP" || scheme == "SMTPS")
              : (scheme == "IMAP" || scheme == "IMAPS" || scheme == "POP3" || scheme == "POP3S");
  if (!known) {
    return FailedStatus(std::string(purpose),
                        ShownUrl(url) + ": give " +
                            (sending ? "an smtp:// or smtps:// URL"
                                     : "an imap://, imaps://, pop3:// or pop3s:// URL"));
  }
  if (UserInfo(url).find(':') != std::string_view::npos) {
    return FailedStatus(std::string(purpose),
                        "the URL holds a password; keep passwords in the netrc file only");
  }
  return {};
}

ServerLink::ServerLink(const GatewayKeys& keys, bool loginRequired, const ServerWaits& waits,
                       std::function<bool()> stop)
    : waits_(waits), stop_(std::move(stop)) {
  InitialiseLibraryOnce();
  handle_ = curl_easy_init();
  // A link without a handle can still be used: Perform then answers CURLE_FAILED_INIT, which
  // IsServerTrouble counts as trouble with the server.
  if (handle_ == nullptr) return;
  curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
  // libcurl keeps this pointer and the ones to the object itself, not copies, so the link must
  // stay where it is while the handle lives; it cannot be copied for that reason.
  curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, error_);
  curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &ServerLink::Collect);
  curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
  // The debug hook only keeps what the server says (never what is sent,
  // which holds the login) and when bytes last went either way; nothing is
  // printed.
  curl_easy_setopt(handle_, CURLOPT_DEBUGFUNCTION, &ServerLink::Watch);
  curl_easy_setopt(handle_, CURLOPT_DEBUGDATA, this);
  // libcurl calls the debug hook only while verbose is on. Without it lastTraffic_ would stand
  // still during a transfer and Progress would give up transfers that are moving.
  curl_easy_setopt(handle_, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(handle_, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, keys.TLS_VERIFY ? 1L : 0L);
  curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, keys.TLS_VERIFY ? 2L : 0L);
  if (!keys.TLS_CA_FILE.empty())
    curl_easy_setopt(handle_, CURLOPT_CAINFO, keys.TLS_CA_FILE.c_str());
  const std::string netrc = NetrcPath(keys);
  curl_easy_setopt(handle_, CURLOPT_NETRC_FILE, netrc.c_str());
  curl_easy_setopt(handle_, CURLOPT_NETRC,
                   static_cast<long>(loginRequired ? CURL_NETRC_REQUIRED : CURL_NETRC_OPTIONAL));
  // Only the name goes into the URL; it is escaped because an "@" or "/" in it would shift the
  // host: "me@x" becomes "me%40x".
  if (!keys.MAIL_USER.empty()) {
    char* escaped =
        curl_easy_escape(handle_, keys.MAIL_USER.c_str(), static_cast<int>(keys.MAIL_USER.size()));
    if (escaped != nullptr) login_ = escaped;
    curl_free(escaped);
  }
  SetWaits();
}

// libcurl's own limits are set to the longest wait, so that they never
// cut a wait short; the progress hook gives up each wait at its own
// length. libcurl counts the login in its connection time, waits for one
// answer at a time, and ends a transfer slower than a byte a second.
void ServerLink::SetWaits() {
  // With answer 120 and uploadAnswer 600, libcurl gets 600 for both limits, and Progress still
  // ends an ordinary wait at 120.
  const long longest = std::max(waits_.answer, waits_.uploadAnswer);
  curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, waits_.login);
  curl_easy_setopt(handle_, CURLOPT_SERVER_RESPONSE_TIMEOUT, longest);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle_, CURLOPT_LOW_SPEED_TIME, longest);
  curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &ServerLink::Progress);
  curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
  // The progress hook is called only when this is 0.
  curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
}

ServerLink::~ServerLink() {
  if (handle_ != nullptr) curl_easy_cleanup(handle_);
}

std::string ServerLink::WithLogin(const std::string& url) const {
  const std::size_t start = url.find("://");
  if (login_.empty() || start == std::string::npos || !UserInfo(url).empty()) return url;
  return url.substr(0, start + 3) + login_ + "@" + url.substr(start + 3);
}

// The sink is held by pointer for the length of the call only. The handle's options are left
// alone, so the caller sets URL and command before.
CURLcode ServerLink::Perform(const BodySink& sink) {
  body_.clear();
  sink_ = sink ? &sink : nullptr;
  bodyTooLarge_ = false;
  stopped_ = false;
  error_[0] = '\0';
  answer_.clear();
  refusal_.clear();
  answerEnded_ = true;
  gaveUp_.clear();
  heard_.clear();
  received_.clear();
  // Silence is counted from here; otherwise a pause since the last transfer would count as waiting
  // for the server.
  lastTraffic_ = std::chrono::steady_clock::now();
  if (handle_ == nullptr) return CURLE_FAILED_INIT;
  const CURLcode code = curl_easy_perform(handle_);
  sink_ = nullptr;
  // Collect ended this transfer by taking too little, so the code stays libcurl's write error; the
  // text gives Answer the real reason.
  if (bodyTooLarge_) {
    gaveUp_ = "the server's answer is larger than " + std::to_string(kAnswerLimit >> 20) + " MB";
  }
  // Progress aborts both for a stop and for a wait given up. Only the latter fills gaveUp_, and
  // that tells the two apart.
  return code == CURLE_ABORTED_BY_CALLBACK && !gaveUp_.empty() ? CURLE_OPERATION_TIMEDOUT : code;
}

// libcurl counts the connections made for the last transfer; 0 means that an open one was used
// again.
bool ServerLink::Reconnected() {
  long connections = 0;
  if (handle_ != nullptr) curl_easy_getinfo(handle_, CURLINFO_NUM_CONNECTS, &connections);
  return connections > 0;
}

long ServerLink::ResponseCode() {
  long code = 0;
  if (handle_ != nullptr) curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// The most telling reason wins: a stop, then a wait given up, then libcurl's detailed text, then
// its general text for the code. A refusal by the server is added to whichever was chosen.
std::string ServerLink::Answer(CURLcode code) const {
  std::string reason = stopped_            ? std::string("stopped")
                       : !gaveUp_.empty()  ? gaveUp_
                       : error_[0] != '\0' ? std::string(error_)
                                           : std::string(curl_easy_strerror(code));
  if (!refusal_.empty()) reason += "; the server said: " + refusal_;
  return VisibleText(reason);
}

std::size_t ServerLink::Collect(char* data, std::size_t size, std::size_t count, void* self) {
  auto* link = static_cast<ServerLink*>(self);
  const std::string_view chunk(data, size * count);
  // Returning fewer bytes than were offered makes libcurl end the transfer with a write error.
  if (link->sink_ != nullptr) return (*link->sink_)(chunk) ? chunk.size() : 0;
  // An answer held whole (a list of messages) has a bound of its own.
  if (link->body_.size() + chunk.size() > kAnswerLimit) {
    link->bodyTooLarge_ = true;
    return 0;
  }
  link->body_.append(chunk);
  return chunk.size();
}

int ServerLink::Progress(void* self, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow) {
  auto* link = static_cast<ServerLink*>(self);
  // An upload of 5000 bytes counts as done at 5000, not at 4999. A download has no upload total,
  // so it stays stoppable and uses the ordinary wait.
  const bool uploaded = upTotal > 0 && upNow >= upTotal;
  if (!uploaded && link->stop_ && link->stop_()) {
    link->stopped_ = true;
    return 1;
  }
  const auto now = std::chrono::steady_clock::now();
  // Counted from the making of the link, not from this transfer, so all its transfers share the
  // one allowance. It holds after an upload's end too.
  if (link->waits_.operation > 0 &&
      now - link->made_ >= std::chrono::seconds(link->waits_.operation)) {
    link->gaveUp_ = "not done in " + std::to_string(link->waits_.operation) + " seconds (" +
                    link->waits_.operationSetting + ")";
    return 1;
  }
  const long wait = uploaded ? link->waits_.uploadAnswer : link->waits_.answer;
  const auto waited = now - link->lastTraffic_;
  if (waited < std::chrono::seconds(wait)) return 0;
  link->gaveUp_ = "no answer from the server in " + std::to_string(wait) + " seconds" +
                  (uploaded ? " after the end of the message" : "");
  return 1;  // ends the transfer
}

int ServerLink::Watch(CURL*, curl_infotype type, char* data, std::size_t size, void* self) {
  auto* link = static_cast<ServerLink*>(self);
  // Text entries are libcurl's own remarks; counting them as traffic would lengthen the wait for a
  // silent server.
  if (type != CURLINFO_TEXT) link->lastTraffic_ = std::chrono::steady_clock::now();
  if (type != CURLINFO_HEADER_IN) return 0;
  std::string_view line(data, size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // The lines of one answer are kept together; SMTP continues an answer
  // with "NNN-", and a line "NNN " ends it.
  if (link->answerEnded_) link->answer_.clear();
  if (!link->answer_.empty()) link->answer_ += " / ";
  link->answer_.append(line.substr(0, 400));
  if (link->answer_.size() > 2000) link->answer_.resize(2000);
  link->answerEnded_ = !(line.size() > 3 && line[3] == '-');
  // What the server refused is kept, not the farewell that follows it.
  if (IsRefusal(line)) link->refusal_ = link->answer_;
  if (link->heard_.size() < 200) link->heard_.emplace_back(line.substr(0, 400));
  return 0;
}

// Ready means only that the caller should try again: poll also reports a broken connection that
// way, and the next send or receive then gives the error.
Status ServerLink::AwaitSocket(short events, long seconds, const char* late, bool stoppable,
                               std::chrono::steady_clock::time_point deadline) {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (curl_easy_getinfo(handle_, CURLINFO_ACTIVESOCKET, &socket) != CURLE_OK ||
      socket == CURL_SOCKET_BAD) {
    return FailedStatus("", "the connection to the server is gone");
  }
  while (true) {
    const auto now = std::chrono::steady_clock::now();
    const auto quiet = lastTraffic_ + std::chrono::seconds(seconds);
    if (quiet <= now) return FailedStatus("", late + std::to_string(seconds) + " seconds");
    if (deadline <= now) {
      return FailedStatus("", "the server's answer, coming slowly, did not end in " +
                                  std::to_string(seconds) + " seconds");
    }
    // With less than a millisecond left this is 0; poll returns at once and the loop goes round
    // until the limit has passed.
    const long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::min(quiet, deadline) - now)
            .count();
    // A stop asked for ends every wait but the one for the answer to a
    // message's end: that message in hand is finished.
    if (stoppable && stop_ && stop_()) {
      stopped_ = true;
      return FailedStatus("", "stopped");
    }
    pollfd ready{socket, events, 0};
    // Slices of at most a second, so that a stop is noticed soon even in a wait of 120 seconds.
    const int n = ::poll(&ready, 1, static_cast<int>(std::min(ms, 1000L)));
    if (n > 0) return {};
    if (n < 0 && errno != EINTR) {
      // Saved first, as building the text may change errno.
      const int error = errno;
      return Status{error, "", std::string("poll: ") + std::strerror(error)};
    }
  }
}

// libcurl may take only part of the bytes, and each part taken starts the wait afresh. After a
// failure some bytes may already be with the server.
Status ServerLink::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t sent = 0;
    const CURLcode code = curl_easy_send(handle_, bytes.data(), bytes.size(), &sent);
    if (code == CURLE_OK) {
      bytes.remove_prefix(sent);
      lastTraffic_ = std::chrono::steady_clock::now();
      continue;
    }
    if (code != CURLE_AGAIN) return FailedStatus("", curl_easy_strerror(code));
    Status late = AwaitSocket(POLLOUT, waits_.answer, "the server took nothing more in ", true);
    if (!late.ok()) return late;
  }
  return {};
}

Status ServerLink::ReceiveLine(bool afterUpload, std::string& line,
                               std::chrono::steady_clock::time_point deadline) {
  const long wait = afterUpload ? waits_.uploadAnswer : waits_.answer;
  const std::string late = std::string("no answer from the server in ");
  while (true) {
    // Lines already received are served before anything is read: if "250-A" and "250 B" arrive
    // together, the second call returns without touching the connection.
    const std::size_t end = received_.find('\n');
    if (end != std::string::npos) {
      line = received_.substr(0, end > 0 && received_[end - 1] == '\r' ? end - 1 : end);
      received_.erase(0, end + 1);
      return {};
    }
    if (received_.size() > 65536) return FailedStatus("", "the server's answer has no line end");
    char buffer[4096];
    std::size_t got = 0;
    // Reading comes before waiting because the TLS layer may hold decrypted bytes that poll on the
    // socket does not show.
    const CURLcode code = curl_easy_recv(handle_, buffer, sizeof buffer, &got);
    if (code == CURLE_OK && got == 0) return FailedStatus("", "the server closed the connection");
    if (code == CURLE_OK) {
      received_.append(buffer, got);
      lastTraffic_ = std::chrono::steady_clock::now();
      continue;
    }
    if (code != CURLE_AGAIN) return FailedStatus("", curl_easy_strerror(code));
    Status waited = AwaitSocket(POLLIN, wait, late.c_str(), !afterUpload, deadline);
    if (waited.ok()) continue;
    if (afterUpload) waited.reason += " after the end of the message";
    return waited;
  }
}

// The socket is shut down but not closed, since the descriptor belongs to libcurl.
void ServerLink::Drop() {
  curl_socket_t socket = CURL_SOCKET_BAD;
  if (handle_ != nullptr &&
      curl_easy_getinfo(handle_, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
      socket != CURL_SOCKET_BAD) {
    ::shutdown(socket, SHUT_RDWR);
  }
  // Lines left over from the old connection must not be taken for answers on the next one.
  received_.clear();
}

// A wait given up counts here, because Perform reports it as CURLE_OPERATION_TIMEDOUT; a stop
// asked for or a body cut off by its taker does not.
bool IsServerTrouble(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
      return true;
    default:
      return false;
  }
}

}  // namespace tarnwick::gateway
