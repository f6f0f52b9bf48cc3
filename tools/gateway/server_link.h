#pragma once
// One libcurl handle to a mail server, set up the one way the gateway
// talks to servers: TLS always (from the start, or STARTTLS required),
// the certificate checked unless TLS_VERIFY says no, the login and
// password from the netrc file. Nothing of what is sent is recorded; of
// what the server says, the last lines are kept for error messages.

#include <curl/curl.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gateway/config.h"
#include "platform/status.h"

namespace tarnwick::gateway {

// The URL as it may be shown: without a user name or password in it.
std::string ShownUrl(std::string_view url);

// The URL's host is this machine itself by name or number: "localhost", an
// address of 127.0.0.0/8, or ::1. Plain smtp:// may go there without TLS
// (a local relay, a tunnel); everywhere else TLS is required.
bool IsLoopbackUrl(std::string_view url);

// Ok, or why a server URL cannot be used (a password in it, no TLS
// possible, a scheme of another kind), naming the setting (purpose).
Status CheckServerUrl(std::string_view url, std::string_view purpose);

// How long the gateway waits for a server, in seconds. Each answer is
// awaited `answer` seconds from the last bytes that went to or came from
// the server (the greeting from the connection, an answer from its
// command; sending that stalls as long is given up too), except the answer
// after the last byte of an upload (SMTP's final dot), which is awaited
// `uploadAnswer` seconds. The connection with its login as a whole is given
// at most `login` seconds, so that a server answering each step just in
// time still comes to an end.
// Besides, all the transfers of the link (a fetch run's commands with their
// whole answers and the messages) may be given an overall limit of
// `operation` seconds from the link's making (0: none), so that a server
// that trickles its bytes still comes to an end; the reason names the
// setting `operationSetting`.
struct ServerWaits {
  long login = 30;
  long answer = 120;
  long uploadAnswer = 120;
  long operation = 0;
  const char* operationSetting = "";
};

// Takes the body of a transfer chunk by chunk; false ends the transfer.
using BodySink = std::function<bool(std::string_view chunk)>;

class ServerLink {
 public:
  // loginRequired: the server is logged in to (fetching); otherwise a
  // netrc entry is used when there is one (sending).
  // stop is asked while waiting: once it says yes, the transfer in hand is
  // given up (but not the wait for the answer after an upload's end).
  ServerLink(const GatewayKeys& keys, bool loginRequired, const ServerWaits& waits,
             std::function<bool()> stop = {});
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  CURL* handle() { return handle_; }
  // The URL with MAIL_USER as its login, by which the netrc entry is found
  // (a URL that names its own login keeps it).
  std::string WithLogin(const std::string& url) const;
  // Runs the transfer set up on the handle; the body lands in body(), or,
  // with a sink, goes to the sink as it comes. A wait given up is
  // CURLE_OPERATION_TIMEDOUT; a transfer ended by the stop asked for is
  // CURLE_ABORTED_BY_CALLBACK with Stopped().
  CURLcode Perform(const BodySink& sink = {});
  bool Stopped() const { return stopped_; }
  // True when the last transfer needed a new connection: a session of its
  // own, not the one the transfers before it spoke in.
  bool Reconnected();
  std::string& body() { return body_; }
  // The server's last answer lines, or libcurl's reason, for messages;
  // control characters shown as VisibleText shows them.
  std::string Answer(CURLcode code) const;
  long ResponseCode();

  // A conversation of the caller's own on the connection that a Perform
  // with CURLOPT_CONNECT_ONLY left logged in. Every line the server said
  // while connecting (its greeting, its EHLO answers) is in Heard().
  const std::vector<std::string>& Heard() const { return heard_; }
  // Sends the bytes; ok when they went, else why not (the reason is the
  // message's answer, naming no file). Sending that stalls for the answer
  // wait is given up.
  Status Send(std::string_view bytes);
  // One line from the server without its line end, awaited as an answer
  // (afterUpload: the answer after the last byte of a message); ok when it
  // came, else why not.
  // The line must come before the deadline too, however the bytes trickle.
  Status ReceiveLine(bool afterUpload, std::string& line,
                     std::chrono::steady_clock::time_point deadline =
                         std::chrono::steady_clock::time_point::max());
  // Ends the connection at once: nothing more is said on it, not even a
  // farewell, and the next Perform makes a new one.
  void Drop();

 private:
  void SetWaits();
  // Waits until the socket is ready for events (POLLIN, POLLOUT), at most
  // the seconds from the last traffic; ok when ready, else why not.
  Status AwaitSocket(short events, long seconds, const char* late, bool stoppable,
                     std::chrono::steady_clock::time_point deadline =
                         std::chrono::steady_clock::time_point::max());
  static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* self);
  static int Watch(CURL*, curl_infotype type, char* data, std::size_t size, void* self);
  static int Progress(void* self, curl_off_t, curl_off_t, curl_off_t upTotal, curl_off_t upNow);

  CURL* handle_ = nullptr;
  ServerWaits waits_;
  std::function<bool()> stop_;
  bool stopped_ = false;
  const BodySink* sink_ = nullptr;
  bool bodyTooLarge_ = false;
  std::chrono::steady_clock::time_point lastTraffic_;
  std::chrono::steady_clock::time_point made_ = std::chrono::steady_clock::now();
  std::string login_;  // MAIL_USER, escaped for a URL
  std::string body_;
  std::string answer_;              // the server's answer in hand
  std::string refusal_;             // its last answer that refused something
  std::string gaveUp_;              // why a wait was given up
  std::vector<std::string> heard_;  // every line the server said in the last Perform
  std::string received_;            // bytes of the own conversation not yet taken as lines
  bool answerEnded_ = true;
  char error_[CURL_ERROR_SIZE] = {};
};

// True for the libcurl outcomes that say the server could not be reached,
// spoken to safely or logged in to: nothing is wrong with the message.
bool IsServerTrouble(CURLcode code);

}  // namespace tarnwick::gateway
