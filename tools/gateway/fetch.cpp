#include "gateway/fetch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <sstream>
#include <vector>

#include "gateway/incoming.h"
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

struct Failure {
  std::string reason;
};

class Fetcher {
 public:
  Fetcher(const GatewayConfig& config, const std::string& directory, FetchCounts& counts,
          const std::function<bool()>& stop)
      : config_(config),
        directory_(directory),
        counts_(counts),
        stop_(stop),
        link_(config.keys, true, ServerWaits{}) {}

  std::string Run() {
    const std::string scheme = UpperCopy(config_.keys.FETCH_URL.substr(0, 4));
    try {
      if (scheme == "IMAP") {
        FetchImap();
      } else {
        FetchPop3();
      }
    } catch (const Failure& failure) {
      return failure.reason;
    }
    return {};
  }

 private:
  // Runs one command on the server; a failure stops the fetch.
  std::string& Command(const std::string& url, const char* custom, bool noBody = false) {
    const CURLcode code = Perform(url, custom, noBody);
    if (code != CURLE_OK) {
      throw Failure{ShownUrl(config_.keys.FETCH_URL) + ": " +
                    (custom != nullptr ? std::string(custom).substr(0, 40) + ": " : "") +
                    link_.Answer(code)};
    }
    return link_.body();
  }

  // Runs a command whose refusal the fetch can do without.
  bool TryCommand(const std::string& url, const char* custom) {
    return Perform(url, custom, false) == CURLE_OK;
  }

  CURLcode Perform(const std::string& url, const char* custom, bool noBody) {
    CURL* handle = link_.handle();
    const std::string withLogin = link_.WithLogin(url);
    curl_easy_setopt(handle, CURLOPT_URL, withLogin.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, custom);
    curl_easy_setopt(handle, CURLOPT_NOBODY, noBody ? 1L : 0L);
    return link_.Perform();
  }

  // Writes one fetched message; false when it is no message at all.
  bool Keep(const std::string& raw, const std::string& serverName) {
    const Delivery delivery = DeliverMessage(directory_, raw);
    if (delivery.status == DeliveryStatus::kNotAMessage) {
      ++counts_.refused;
      return false;
    }
    if (delivery.status != DeliveryStatus::kDelivered) {
      throw Failure{directory_ + ": cannot write the message " + serverName + ": " +
                    delivery.reason};
    }
    ++counts_.fetched;
    return true;
  }

  // IMAP: the unseen messages by UID. A fetch in a mailbox opened read-only
  // (EXAMINE) leaves the message unseen; only once its file is in place is
  // the mailbox opened for writing and the message marked seen or deleted.
  void FetchImap() {
    const SplitUrl split = SplitServerUrl(config_.keys.FETCH_URL);
    const std::string mailboxPath = split.path.empty() ? "INBOX" : split.path;
    const std::string mailboxUrl = split.server + "/" + mailboxPath;
    int length = 0;
    char* decoded = curl_easy_unescape(link_.handle(), mailboxPath.c_str(),
                                       static_cast<int>(mailboxPath.size()), &length);
    const std::string mailbox =
        QuotedMailbox(std::string(decoded, static_cast<std::size_t>(length)));
    curl_free(decoded);

    std::vector<std::string> uids;
    std::istringstream found(Command(mailboxUrl, "UID SEARCH UNSEEN"));
    for (std::string word; found >> word;) {
      if (word != "*" && word != "SEARCH") uids.push_back(word);
    }
    const std::string examine = "EXAMINE " + mailbox;
    const std::string select = "SELECT " + mailbox;
    for (const std::string& uid : uids) {
      if (stop_()) return;
      Command(mailboxUrl, examine.c_str());
      const std::string raw = Command(mailboxUrl + "/;UID=" + uid, nullptr);
      if (!Keep(raw, "UID " + uid)) continue;
      Command(mailboxUrl, select.c_str());
      if (config_.keys.FETCH_DELETE) {
        // Seen as well, so that a message the server cannot expunge now is
        // not fetched again; a server without UID EXPUNGE expunges all.
        Command(mailboxUrl, ("UID STORE " + uid + " +FLAGS.SILENT (\\Seen \\Deleted)").c_str());
        if (!TryCommand(mailboxUrl, ("UID EXPUNGE " + uid).c_str())) Command(mailboxUrl, "EXPUNGE");
      } else {
        Command(mailboxUrl, ("UID STORE " + uid + " +FLAGS.SILENT (\\Seen)").c_str());
      }
    }
  }

  // POP3 keeps no flags: the server's names (UIDL) of the messages fetched
  // are kept in a file beside the settings. Deleted messages go when the
  // session ends with QUIT, which closing the handle sends.
  void FetchPop3() {
    const std::string server = SplitServerUrl(config_.keys.FETCH_URL).server;
    SeenList seen(kPopSeenFile);
    struct Listed {
      std::string number;
      std::string name;
    };
    std::vector<Listed> listed;
    std::set<std::string> onServer;
    std::istringstream lines(Command(server + "/", "UIDL"));
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      Listed entry;
      if (words >> entry.number >> entry.name) {
        listed.push_back(entry);
        onServer.insert(entry.name);
      }
    }
    for (const Listed& entry : listed) {
      if (seen.Has(entry.name)) continue;
      if (stop_()) break;
      const std::string raw = Command(server + "/" + entry.number, nullptr);
      if (!Keep(raw, "message " + entry.number)) continue;
      if (!seen.Add(entry.name)) {
        throw Failure{seen.path() + ": " + std::strerror(errno)};
      }
      if (config_.keys.FETCH_DELETE) Command(server + "/" + entry.number, "DELE", true);
    }
    // Names of messages no longer on the server are not needed any more.
    if (!seen.KeepOnly(onServer)) throw Failure{seen.path() + ": " + std::strerror(errno)};
  }

  const GatewayConfig& config_;
  const std::string& directory_;
  FetchCounts& counts_;
  const std::function<bool()>& stop_;
  ServerLink link_;
};

}  // namespace

std::string FetchNewMail(const GatewayConfig& config, const std::string& newMailDirectory,
                         FetchCounts& counts, const std::function<bool()>& stop) {
  if (std::string problem = CheckServerUrl(config.keys.FETCH_URL, "FETCH_URL"); !problem.empty()) {
    return problem;
  }
  const std::string netrc = NetrcPath(config.keys);
  if (::access(netrc.c_str(), R_OK) != 0) {
    return "NETRC: " + netrc + ": " + std::strerror(errno) + " (the password for " +
           ShownUrl(config.keys.FETCH_URL) + " is read from it)";
  }
  return Fetcher(config, newMailDirectory, counts, stop).Run();
}

}  // namespace tarnwick::gateway
