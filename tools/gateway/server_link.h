#pragma once
// One libcurl handle to a mail server, set up the one way the gateway
// talks to servers: TLS always (from the start, or STARTTLS required),
// the certificate checked unless TLS_VERIFY says no, the login and
// password from the netrc file. Nothing of what is sent is recorded; of
// what the server says, the last lines are kept for error messages.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "gateway/config.h"

namespace tarnwick::gateway {

// The URL as it may be shown: without a user name or password in it.
std::string ShownUrl(std::string_view url);

// Why a server URL cannot be used (a password in it, no TLS possible, a
// scheme of another kind); empty when it can.
std::string CheckServerUrl(std::string_view url, std::string_view purpose);

class ServerLink {
 public:
  // loginRequired: the server is logged in to (fetching); otherwise a
  // netrc entry is used when there is one (sending).
  ServerLink(const GatewayKeys& keys, bool loginRequired);
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  CURL* handle() { return handle_; }
  // The URL with MAIL_USER as its login, by which the netrc entry is found
  // (a URL that names its own login keeps it).
  std::string WithLogin(const std::string& url) const;
  // Runs the transfer set up on the handle; the body lands in body().
  CURLcode Perform();
  std::string& body() { return body_; }
  // The server's last answer lines, or libcurl's reason, for messages.
  std::string Answer(CURLcode code) const;
  long ResponseCode();

 private:
  static std::size_t Collect(char* data, std::size_t size, std::size_t count, void* self);
  static int Watch(CURL*, curl_infotype type, char* data, std::size_t size, void* self);

  CURL* handle_ = nullptr;
  std::string login_;  // MAIL_USER, escaped for a URL
  std::string body_;
  std::string answer_;   // the server's answer in hand
  std::string refusal_;  // its last answer that refused something
  bool answerEnded_ = true;
  char error_[CURL_ERROR_SIZE] = {};
};

// True for the libcurl outcomes that say the server could not be reached,
// spoken to safely or logged in to: nothing is wrong with the message.
bool IsServerTrouble(CURLcode code);

}  // namespace tarnwick::gateway
