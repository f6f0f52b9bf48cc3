#include "gateway/fetch.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "gateway/incoming.h"
#include "gateway/message_text.h"
#include "gateway/server_link.h"
#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

// The URL up to its host and port ("imaps://host:993") and the path after it.
struct SplitUrl {
  std::string server;
  std::string path;
};

SplitUrl SplitServerUrl(const std::string& url) {
  const std::size_t start = url.find("://");
  const std::size_t slash = url.find('/', start == std::string::npos ? 0 : start + 3);
  if (slash == std::string::npos) return {url, ""};
  std::string path = url.substr(slash + 1);
  while (!path.empty() && path.back() == '/') path.pop_back();
  return {url.substr(0, slash), path};
}

// The IMAP mailbox name as a quoted string.
std::string QuotedMailbox(const std::string& name) {
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// The digits after the word in a server's answer, such as the size in
// "* 2 FETCH (UID 7 RFC822.SIZE 4711)"; empty when the word is not there.
std::string NumberAfter(std::string_view answer, std::string_view word) {
  const std::string upper = UpperCopy(answer);
  const std::size_t at = upper.find(word);
  if (at == std::string::npos) return {};
  const std::size_t start = at + word.size();
  const std::size_t end = upper.find_first_not_of("0123456789", start);
  return upper.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::optional<std::uint64_t> ParseCount(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    return std::nullopt;
  }
  return value;
}

// The line of POP3SEEN.LST that says the message of the name, fetched
// while FETCH_DELETE was yes, is still to be deleted. A name (UIDL) holds
// no blank, so such a line is never taken for one, and a run of an older
// gateway reads it as a name no server lists.
std::string DeletionOwed(const std::string& name) {
  return "DELE " + name;
}

// The lines of the text that begin with a dot.
std::uint64_t DotLines(std::string_view text) {
  std::uint64_t count = text.starts_with('.') ? 1 : 0;
  for (std::size_t at = text.find("\n."); at != std::string_view::npos;
       at = text.find("\n.", at + 2)) {
    ++count;
  }
  return count;
}

std::string SizeMismatch(const std::string& message, std::uint64_t received,
                         std::optional<std::uint64_t> announced, const char* announcement) {
  return message + ": " + std::to_string(received) + " bytes came, " +
         (announced
              ? "the server's " + std::string(announcement) + " gave " + std::to_string(*announced)
              : "the server's " + std::string(announcement) + " gave no size") +
         " (the connection was cut, or the server is wrong); nothing of it is kept and it "
         "stays on the server";
}

// A failure that stops the fetch: the server or the file it concerns and
// why. Thrown within the fetch, returned as its Status.
struct FetchFailed : std::exception {
  explicit FetchFailed(Status failure) : status(std::move(failure)), message_(status.Message()) {}
  const char* what() const noexcept override { return message_.c_str(); }

  Status status;

 private:
  std::string message_;
};

// An IMAP UID is a number (1 to 4294967295); a word of a server's answer
// that is none must never reach a command or a URL.
bool IsUid(std::string_view word) {
  const auto value = ParseCount(word);
  return value && *value > 0 && *value <= 0xFFFFFFFFu && word.front() != '0';
}

// A POP3 message number, and a UIDL name: 1 to 70 printable characters.
bool IsPop3Number(std::string_view word) {
  const auto value = ParseCount(word);
  return value && *value > 0 && word.size() <= 10;
}

bool IsUidlName(std::string_view word) {
  if (word.empty() || word.size() > 70) return false;
  for (const char c : word) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// A message of the POP3 server: its number in this session, its name
// (UIDL) and its size (LIST).
struct Pop3Message {
  std::string number;
  std::string name;
  std::optional<std::uint64_t> size;
};

// A fetch allows the connection and login 30 seconds, each answer two
// minutes from the last bytes (the link's defaults) and the whole run
// FETCH_TIMEOUT seconds: what is not fetched by then waits for the next.
ServerWaits FetchWaits(const GatewayKeys& keys) {
  ServerWaits waits;
  waits.operation = keys.FETCH_TIMEOUT;
  waits.operationSetting = "FETCH_TIMEOUT";
  return waits;
}

// The stop asked for ended the transfer in hand.
struct Stopped : std::exception {
  const char* what() const noexcept override { return "stopped"; }
};

class Fetcher {
 public:
  Fetcher(const GatewayConfig& config, const std::string& directory, FetchCounts& counts,
          const std::function<bool()>& stop)
      : config_(config),
        directory_(directory),
        counts_(counts),
        stop_(stop),
        limit_(static_cast<std::uint64_t>(config.keys.MAX_MESSAGE_MB) << 20),
        link_(config.keys, true, FetchWaits(config.keys), stop) {}

  Status Run() {
    const std::string scheme = UpperCopy(config_.keys.FETCH_URL.substr(0, 4));
    try {
      if (scheme == "IMAP") {
        FetchImap();
      } else {
        FetchPop3();
      }
    } catch (const FetchFailed& failure) {
      return failure.status;
    } catch (const Stopped&) {
      return FailedStatus(
          ShownUrl(config_.keys.FETCH_URL),
          "stopped; what was not fetched whole stays on the server for the next run");
    }
    return {};
  }

 private:
  // Runs one command on the server; a failure stops the fetch.
  std::string& Command(const std::string& url, const char* custom, bool noBody = false) {
    const CURLcode code = Perform(url, custom, noBody);
    if (link_.Stopped()) throw Stopped{};
    if (code != CURLE_OK) {
      Fail((custom != nullptr ? std::string(custom).substr(0, 40) : Fetching(url)) + ": " +
           link_.Answer(code));
    }
    return link_.body();
  }

  // What a URL without a command fetches, for messages: "message 3" of
  // ".../3", "UID 7" of ".../INBOX/;UID=7".
  static std::string Fetching(const std::string& url) {
    const std::string last = url.substr(url.rfind('/') + 1);
    return last.starts_with(";UID=") ? "UID " + last.substr(5) : "message " + last;
  }

  // Stops the fetch for a reason that concerns the server.
  [[noreturn]] void Fail(std::string reason) const {
    throw FetchFailed(FailedStatus(ShownUrl(config_.keys.FETCH_URL), std::move(reason)));
  }

  // Stops the fetch for a file of the new-mail directory that cannot be
  // written, named in the reason.
  [[noreturn]] void FailToWrite(const std::string& message, const std::string& reason,
                                int errnoValue = 0) const {
    throw FetchFailed(
        Status{errnoValue, directory_, "cannot write the message " + message + ": " + reason});
  }

  // A word of the server's answer that the fetch cannot go on with.
  [[noreturn]] void ServerFault(const char* command, std::string_view word,
                                const char* what) const {
    Fail("the server answered " + std::string(command) + " with \"" +
         VisibleText(word.substr(0, 40)) + "\", which is " + what +
         " (a fault of the server); nothing more was fetched");
  }

  // Runs a command whose refusal the fetch can do without.
  bool TryCommand(const std::string& url, const char* custom) {
    return Perform(url, custom, false) == CURLE_OK;
  }

  CURLcode Perform(const std::string& url, const char* custom, bool noBody,
                   const BodySink& sink = {}) {
    CURL* handle = link_.handle();
    const std::string withLogin = link_.WithLogin(url);
    curl_easy_setopt(handle, CURLOPT_URL, withLogin.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, custom);
    curl_easy_setopt(handle, CURLOPT_NOBODY, noBody ? 1L : 0L);
    return link_.Perform(sink);
  }

  // Fetches one message straight into its file. false when it is larger
  // than MAX_MESSAGE_MB: the transfer was ended there and nothing kept.
  bool Download(const std::string& url, IncomingFile& file) {
    const BodySink sink = [&file](std::string_view chunk) { return file.Add(chunk); };
    const CURLcode code = Perform(url, nullptr, false, sink);
    if (link_.Stopped()) throw Stopped{};
    if (!file.writeStatus().ok()) {
      FailToWrite(Fetching(url), file.writeStatus().reason, file.writeStatus().errnoValue);
    }
    if (file.tooLarge()) return false;
    if (code != CURLE_OK) {
      Fail(Fetching(url) + ": " + link_.Answer(code));
    }
    return true;
  }

  // A message larger than MAX_MESSAGE_MB stays on the server, unmarked;
  // the size is the server's, or what came before the transfer was ended.
  bool FitsLimit(const std::string& serverName, std::optional<std::uint64_t> size,
                 bool announced = true) {
    if (size && *size <= limit_) return true;
    counts_.tooLarge.push_back(
        ShownUrl(config_.keys.FETCH_URL) + ": " + serverName + ": " +
        (announced ? std::to_string(size.value_or(0)) + " bytes"
                   : "more than " + std::to_string(limit_) + " bytes came") +
        ", larger than MAX_MESSAGE_MB=" + std::to_string(config_.keys.MAX_MESSAGE_MB) +
        "; left on the server");
    return false;
  }

  // Completes one fetched message's file; false when it is no message at all.
  bool Keep(IncomingFile& file, const std::string& serverName) {
    const Delivery delivery = file.Keep();
    if (delivery.status == DeliveryStatus::kNotAMessage) {
      ++counts_.refused;
      return false;
    }
    if (delivery.status != DeliveryStatus::kDelivered) {
      FailToWrite(serverName, delivery.reason);
    }
    ++counts_.fetched;
    return true;
  }

  void Record(SeenList& list, const std::vector<std::string>& keys) {
    if (Status added = list.Add(keys); !added.ok()) throw FetchFailed(std::move(added));
  }

  void KeepOnly(SeenList& list, const std::set<std::string>& wanted) {
    if (Status kept = list.KeepOnly(wanted); !kept.ok()) throw FetchFailed(std::move(kept));
  }

  // --- IMAP ------------------------------------------------------------------

  // The mailbox of FETCH_URL (INBOX when it names none): its URL and the
  // commands that open it read-only and for writing.
  struct ImapMailbox {
    std::string url;
    std::string examine;
    std::string select;
  };

  ImapMailbox MailboxOfUrl() {
    const SplitUrl split = SplitServerUrl(config_.keys.FETCH_URL);
    const std::string path = split.path.empty() ? "INBOX" : split.path;
    int length = 0;
    char* decoded =
        curl_easy_unescape(link_.handle(), path.c_str(), static_cast<int>(path.size()), &length);
    const std::string name = QuotedMailbox(std::string(decoded, static_cast<std::size_t>(length)));
    curl_free(decoded);
    return {split.server + "/" + path, "EXAMINE " + name, "SELECT " + name};
  }

  // IMAP: the unseen messages by UID. A fetch in a mailbox opened read-only
  // (EXAMINE) leaves the message unseen; only once its file is in place is
  // the mailbox opened for writing and the message marked seen or deleted.
  // Between the two the message is in IMAPSEEN.LST, so that one whose
  // marking a lost connection kept from the server is marked the next
  // time, not fetched again.
  void FetchImap() {
    const ImapMailbox mailbox = MailboxOfUrl();
    // Without UIDVALIDITY a UID names no message for sure: nothing is
    // recorded then, and a message may be fetched twice.
    const std::string validity =
        NumberAfter(Command(mailbox.url, mailbox.examine.c_str()), "[UIDVALIDITY ");
    const std::string ofMailbox = link_.WithLogin(mailbox.url) + ";UIDVALIDITY=";
    const std::string prefix = validity.empty() ? "" : ofMailbox + validity + "/;UID=";
    SeenList stored(kImapSeenFile);
    MarkStoredEarlier(stored, prefix, mailbox);
    KeepOnly(stored, KeysNotOf(stored, ofMailbox));

    std::vector<std::string> uids;
    std::istringstream found(Command(mailbox.url, "UID SEARCH UNSEEN"));
    for (std::string word; found >> word;) {
      if (word == "*" || UpperCopy(word) == "SEARCH") continue;
      if (!IsUid(word)) ServerFault("UID SEARCH", word, "no UID");
      uids.push_back(word);
    }
    for (const std::string& uid : uids) {
      if (stop_()) break;
      FetchImapMessage(mailbox, uid, stored, prefix);
    }
    KeepOnly(stored, KeysNotOf(stored, ofMailbox));
  }

  void FetchImapMessage(const ImapMailbox& mailbox, const std::string& uid, SeenList& stored,
                        const std::string& prefix) {
    Command(mailbox.url, mailbox.examine.c_str());
    const std::optional<std::uint64_t> size = AnnouncedSize(mailbox.url, uid);
    // Without a size the message is fetched and then refused below.
    if (size && !FitsLimit("UID " + uid, size)) return;
    IncomingFile file(directory_, limit_);
    if (!Download(mailbox.url + "/;UID=" + uid, file)) {
      FitsLimit("UID " + uid, std::nullopt, false);
      return;
    }
    if (!size || file.rawBytes() != *size) {
      Fail(SizeMismatch("UID " + uid, file.rawBytes(), size, "RFC822.SIZE"));
    }
    if (!Keep(file, "UID " + uid)) return;
    if (!prefix.empty()) Record(stored, {prefix + uid});
    Command(mailbox.url, mailbox.select.c_str());
    Mark(mailbox.url, uid);
  }

  // The size the server reports for the message (RFC822.SIZE).
  std::optional<std::uint64_t> AnnouncedSize(const std::string& mailboxUrl,
                                             const std::string& uid) {
    const std::string size = NumberAfter(
        Command(mailboxUrl, ("UID FETCH " + uid + " (RFC822.SIZE)").c_str()), "RFC822.SIZE ");
    return ParseCount(size);
  }

  // Marks the message seen, or deletes it with FETCH_DELETE, in the
  // mailbox opened for writing. Both are harmless for a message that is
  // already so, or gone.
  void Mark(const std::string& mailboxUrl, const std::string& uid) {
    if (config_.keys.FETCH_DELETE) {
      // Seen as well, so that a message the server cannot expunge now is
      // not fetched again; a server without UID EXPUNGE expunges all.
      Command(mailboxUrl, ("UID STORE " + uid + " +FLAGS.SILENT (\\Seen \\Deleted)").c_str());
      if (!TryCommand(mailboxUrl, ("UID EXPUNGE " + uid).c_str())) Command(mailboxUrl, "EXPUNGE");
    } else {
      Command(mailboxUrl, ("UID STORE " + uid + " +FLAGS.SILENT (\\Seen)").c_str());
    }
  }

  // The messages of this mailbox an earlier run stored but did not get
  // marked on the server.
  void MarkStoredEarlier(const SeenList& stored, const std::string& prefix,
                         const ImapMailbox& mailbox) {
    bool selected = false;
    for (const std::string& key : stored.keys()) {
      if (prefix.empty() || !key.starts_with(prefix)) continue;
      if (!selected) Command(mailbox.url, mailbox.select.c_str());
      selected = true;
      const std::string uid = key.substr(prefix.size());
      if (IsUid(uid)) Mark(mailbox.url, uid);
    }
  }

  // The keys of the list that are not of the mailbox: those of other
  // servers or mailboxes stay for when they are fetched again.
  static std::set<std::string> KeysNotOf(const SeenList& list, const std::string& ofMailbox) {
    std::set<std::string> others;
    for (const std::string& key : list.keys()) {
      if (!key.starts_with(ofMailbox)) others.insert(key);
    }
    return others;
  }

  // --- POP3 ------------------------------------------------------------------

  // POP3 keeps no flags: the server's names (UIDL) of the messages fetched
  // are kept in a file beside the settings. Deleted messages go only when
  // the session ends with QUIT, which closing the handle sends, and a
  // session cut before keeps them all: so a message fetched with
  // FETCH_DELETE has its deletion recorded as owed until the server no
  // longer lists it, and owed deletions are made first.
  void FetchPop3() {
    const std::string server = SplitServerUrl(config_.keys.FETCH_URL).server;
    SeenList seen(kPopSeenFile);
    std::vector<Pop3Message> listed = ListPop3(server);
    std::set<std::string> onServer;
    for (const Pop3Message& message : listed) {
      onServer.insert(message.name);
      onServer.insert(DeletionOwed(message.name));
    }
    if (config_.keys.FETCH_DELETE) {
      for (const Pop3Message& message : listed) {
        if (seen.Has(DeletionOwed(message.name))) Pop3Delete(server, message);
      }
    }
    // A message found too large only as it came ended its session: the
    // fetch goes on in a new one, with the numbers it reports.
    std::set<std::string> tooLarge;
    for (bool again = true; again && !stop_();) {
      again = false;
      for (const Pop3Message& message : listed) {
        if (seen.Has(message.name) || tooLarge.count(message.name) != 0) continue;
        if (stop_()) break;
        const Pop3Outcome outcome = FetchPop3Message(server, message, seen);
        if (outcome == Pop3Outcome::kKept) continue;
        tooLarge.insert(message.name);
        if (outcome == Pop3Outcome::kSessionEnded) {
          listed = ListPop3(server);
          again = true;
          break;
        }
      }
    }
    // Names of messages no longer on the server are not needed any more.
    KeepOnly(seen, onServer);
  }

  enum class Pop3Outcome { kKept, kTooLarge, kSessionEnded };

  Pop3Outcome FetchPop3Message(const std::string& server, const Pop3Message& message,
                               SeenList& seen) {
    const std::string shown = "message " + message.number;
    if (message.size && !FitsLimit(shown, message.size)) return Pop3Outcome::kTooLarge;
    IncomingFile file(directory_, limit_);
    if (!Download(server + "/" + message.number, file)) {
      FitsLimit(shown, std::nullopt, false);
      return Pop3Outcome::kSessionEnded;
    }
    if (link_.Reconnected()) SessionLost(server + "/" + message.number, nullptr);
    if (!message.size ||
        !IsWholePop3Message(file.endsWithCrLf(), file.rawBytes(), file.dotLines(), *message.size)) {
      Fail(SizeMismatch(shown, file.rawBytes(), message.size, "LIST"));
    }
    if (!Keep(file, shown)) return Pop3Outcome::kKept;
    if (config_.keys.FETCH_DELETE) {
      Record(seen, {message.name, DeletionOwed(message.name)});
      Pop3Delete(server, message);
    } else {
      Record(seen, {message.name});
    }
    return Pop3Outcome::kKept;
  }

  // The messages the server lists, by UIDL, with their LIST sizes.
  std::vector<Pop3Message> ListPop3(const std::string& server) {
    std::vector<Pop3Message> listed;
    std::istringstream names(Command(server + "/", "UIDL"));
    for (std::string line; std::getline(names, line);) {
      std::istringstream words(line);
      Pop3Message message;
      if (!(words >> message.number >> message.name)) continue;
      if (!IsPop3Number(message.number)) ServerFault("UIDL", message.number, "no number");
      if (!IsUidlName(message.name)) ServerFault("UIDL", message.name, "no message name");
      listed.push_back(message);
    }
    std::map<std::string, std::uint64_t> sizes;
    std::istringstream lines(SessionCommand(server + "/", "LIST"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::string number;
      std::uint64_t size = 0;
      if (words >> number >> size) sizes[number] = size;
    }
    for (Pop3Message& message : listed) {
      if (const auto size = sizes.find(message.number); size != sizes.end()) {
        message.size = size->second;
      }
    }
    return listed;
  }

  void Pop3Delete(const std::string& server, const Pop3Message& message) {
    SessionCommand(server + "/" + message.number, "DELE", true);
  }

  // A POP3 command in the session the messages were listed in. Message
  // numbers hold only within a session, and libcurl connects again by
  // itself when it finds the connection closed: a command that ran in a
  // new session ends the fetch, and a deletion it made there is taken
  // back (RSET) before that session ends.
  std::string& SessionCommand(const std::string& url, const char* custom, bool noBody = false) {
    std::string& body = Command(url, custom, noBody);
    if (!link_.Reconnected()) return body;
    SessionLost(url, custom);
  }

  [[noreturn]] void SessionLost(const std::string& url, const char* custom) {
    if (custom != nullptr && std::string_view(custom) == "DELE") {
      Perform(SplitServerUrl(url).server + "/", "RSET", true);
    }
    const std::string number = url.substr(url.rfind('/') + 1);
    Fail(std::string("the connection was lost and made again for ") +
         (custom != nullptr ? custom : "RETR") + (number.empty() ? "" : " " + number) +
         "; message numbers hold only within one session, so the fetch stops here");
  }

  const GatewayConfig& config_;
  const std::string& directory_;
  FetchCounts& counts_;
  const std::function<bool()>& stop_;
  std::uint64_t limit_;  // MAX_MESSAGE_MB in bytes
  ServerLink link_;
};

}  // namespace

bool IsWholePop3Message(std::string_view body, std::uint64_t listedSize) {
  return IsWholePop3Message(body.ends_with("\r\n"), body.size(), DotLines(body), listedSize);
}

bool IsWholePop3Message(bool endsWithCrLf, std::uint64_t size, std::uint64_t dotLines,
                        std::uint64_t listedSize) {
  if (!endsWithCrLf) return false;
  return size == listedSize || size + dotLines == listedSize || size == listedSize + 2;
}

Status FetchNewMail(const GatewayConfig& config, const std::string& newMailDirectory,
                    FetchCounts& counts, const std::function<bool()>& stop) {
  if (Status problem = CheckServerUrl(config.keys.FETCH_URL, "FETCH_URL"); !problem.ok()) {
    return problem;
  }
  const std::string netrc = NetrcPath(config.keys);
  if (::access(netrc.c_str(), R_OK) != 0) {
    const int error = errno;
    return Status{error, "NETRC",
                  netrc + ": " + std::strerror(error) + " (the password for " +
                      ShownUrl(config.keys.FETCH_URL) + " is read from it)"};
  }
  return Fetcher(config, newMailDirectory, counts, stop).Run();
}

}  // namespace tarnwick::gateway
