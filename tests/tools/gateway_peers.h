#pragma once
// The real peers of the gateway's tests, each started by the test on
// loopback and stopped with it: Debian's dovecot for IMAP and POP3 (an
// unprivileged process with its own configuration, a passwd-file user and
// a certificate made at test time), an SMTP server from aiosmtpd that
// records what it receives, a proxy in front of dovecot that cuts a
// connection at a chosen byte, and a runner for the gateway itself.

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::gateway_test {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct RunResult {
  int exitCode = -1;  // -1: killed after the time limit
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the most memory the program held (ru_maxrss)
  double seconds = 0;      // how long it ran
};

// Runs a program with the arguments in the directory, the bytes on its
// standard input and the environment changes; waits at most the seconds.
// A file size limit makes every write past it fail (as on a full disk).
inline RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& directory,
                            const std::string& input = "",
                            const std::map<std::string, std::string>& env = {},
                            rlim_t fileSizeLimit = RLIM_INFINITY, int seconds = 60) {
  char pattern[] = "/tmp/tarnwick-run-XXXXXX";
  const fs::path scratch = mkdtemp(pattern);
  WriteAll(scratch / "in", input);
  const pid_t child = fork();
  if (child == 0) {
    const int in = open((scratch / "in").c_str(), O_RDONLY);
    const int out = open((scratch / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((scratch / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(directory.c_str()) != 0) _exit(126);
    if (fileSizeLimit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  rusage usage{};
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(seconds);
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (status != -1 && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.peakKilobytes = usage.ru_maxrss;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.out = ReadAll(scratch / "out");
  result.err = ReadAll(scratch / "err");
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  return result;
}

// n TCP ports on 127.0.0.1, all different: each is held while the next is
// taken (ports taken one after the other may come back the same).
inline std::vector<int> FreePorts(int n) {
  std::vector<int> fds;
  std::vector<int> ports;
  for (int i = 0; i < n; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    fds.push_back(fd);
    ports.push_back(ntohs(address.sin_port));
  }
  for (const int fd : fds) close(fd);
  return ports;
}

// A TCP port on 127.0.0.1 that was free a moment ago.
inline int FreePort() {
  return FreePorts(1).front();
}

inline bool PortOpen(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool open = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return open;
}

inline bool WaitForPort(int port, int seconds = 15) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (PortOpen(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

inline bool Installed(const char* path) {
  return access(path, X_OK) == 0;
}

inline bool HaveAiosmtpd() {
  return Installed("/usr/bin/python3") &&
         std::system("/usr/bin/python3 -c 'import aiosmtpd' >/dev/null 2>&1") == 0;
}

// A self-signed certificate for 127.0.0.1 in dir/cert.pem and dir/key.pem.
inline bool MakeCertificate(const fs::path& dir) {
  const std::string command =
      "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
      (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A child process stopped (SIGTERM, then SIGKILL) when the object goes.
class Child {
 public:
  Child() = default;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { Stop(); }
  // Starts argv; as root, the child drops to the user (uid, gid) first.
  void Start(const std::vector<std::string>& argv, const fs::path& log, uid_t uid = 0,
             gid_t gid = 0) {
    pid_ = fork();
    if (pid_ == 0) {
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      dup2(out, 1);
      dup2(out, 2);
      setpgid(0, 0);
      if (uid != 0 && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
      }
      std::vector<char*> args;
      for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  pid_t pid() const { return pid_; }
  void Signal(int signal) const {
    if (pid_ > 0) kill(pid_, signal);
  }
  // Waits for the child to end by itself; its exit code, -1 after the time.
  int Wait(int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    if (Wait(10) == -1 && pid_ > 0) {
      kill(-pid_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// The user the servers run as: the test's own, or "nobody" when the test
// runs as root (dovecot does not run its login processes as root).
struct ServerUser {
  uid_t uid;
  gid_t gid;
  std::string name;
  std::string group;
};

inline ServerUser UnprivilegedUser() {
  const passwd* user = geteuid() == 0 ? getpwnam("nobody") : getpwuid(geteuid());
  const group* primary = getgrgid(user->pw_gid);
  return {user->pw_uid, user->pw_gid, user->pw_name, primary != nullptr ? primary->gr_name : ""};
}

inline void GiveTree(const fs::path& root, const ServerUser& user) {
  if (geteuid() != 0) return;
  chown(root.c_str(), user.uid, user.gid);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    lchown(entry.path().c_str(), user.uid, user.gid);
  }
}

// dovecot serving one passwd-file user over IMAP and POP3 on loopback (TLS
// from the start, or STARTTLS on the plain ports),
// with the mail in a Maildir, all in a directory of its own that the
// server's user may enter.
class Dovecot {
 public:
  static bool Available() {
    return Installed("/usr/sbin/dovecot") && Installed("/usr/lib/dovecot/imap") &&
           Installed("/usr/lib/dovecot/pop3");
  }

  Dovecot(const std::string& user, const std::string& password)
      : root_(MakeRoot()), server_(UnprivilegedUser()) {
    for (const char* dir : {"run", "state", "home", "Maildir/cur", "Maildir/new", "Maildir/tmp"}) {
      fs::create_directories(root_ / dir);
    }
    WriteAll(root_ / "passwd", user + ":{PLAIN}" + password + "\n");
  }

  // Leaves a message in the mailbox as a delivery would: new and unseen.
  void AddMessage(const std::string& name, const std::string& bytes) {
    WriteAll(root_ / "Maildir/new" / name, bytes);
  }
  // The messages of the mailbox and their Maildir flags ("" when unseen in new/).
  std::map<std::string, std::string> Messages() const {
    std::map<std::string, std::string> messages;
    for (const char* sub : {"new", "cur"}) {
      for (const auto& entry : fs::directory_iterator(root_ / "Maildir" / sub)) {
        const std::string name = entry.path().filename().string();
        const auto colon = name.find(':');
        messages[name.substr(0, colon)] = colon == std::string::npos ? "" : name.substr(colon + 3);
      }
    }
    return messages;
  }

  bool Start() {
    if (!MakeCertificate(root_)) return false;
    const std::vector<int> ports = FreePorts(4);
    imapsPort_ = ports[0];
    pop3sPort_ = ports[1];
    imapPort_ = ports[2];
    pop3Port_ = ports[3];
    const std::string r = root_.string();
    std::string conf = "base_dir = " + r + "/run\n" + "state_dir = " + r + "/state\n" +
                       "log_path = " + r + "/dovecot.log\n" +
                       "protocols = imap pop3\n"
                       "auth_verbose = yes\n"
                       "listen = 127.0.0.1\n"
                       "ssl = required\n"
                       "ssl_cert = <" +
                       r + "/cert.pem\n" + "ssl_key = <" + r + "/key.pem\n" +
                       "default_internal_user = " + server_.name + "\n" +
                       "default_internal_group = " + server_.group + "\n" +
                       "default_login_user = " + server_.name + "\n" +
                       "first_valid_uid = " + std::to_string(server_.uid) + "\n" +
                       "mail_location = maildir:" + r + "/Maildir\n" +
                       "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " + r +
                       "/passwd\n}\n" +
                       "userdb {\n  driver = static\n  args = uid=" + std::to_string(server_.uid) +
                       " gid=" + std::to_string(server_.gid) + " home=" + r + "/home\n}\n" +
                       "service imap-login {\n  chroot =\n  inet_listener imap {\n    port = " +
                       std::to_string(imapPort_) + "\n  }\n" +
                       "  inet_listener imaps {\n    port = " + std::to_string(imapsPort_) +
                       "\n    ssl = yes\n  }\n}\n"
                       "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    port = " +
                       std::to_string(pop3Port_) + "\n  }\n" +
                       "  inet_listener pop3s {\n    port = " + std::to_string(pop3sPort_) +
                       "\n    ssl = yes\n  }\n}\n"
                       "service anvil {\n  chroot =\n}\n";
    WriteAll(root_ / "dovecot.conf", conf);
    GiveTree(root_, server_);
    process_.Start({"/usr/sbin/dovecot", "-F", "-c", (root_ / "dovecot.conf").string()},
                   root_ / "dovecot.out", server_.uid, server_.gid);
    return WaitForPort(imapsPort_) && WaitForPort(pop3sPort_) && WaitForPort(imapPort_) &&
           WaitForPort(pop3Port_);
  }

  ~Dovecot() {
    process_.Stop();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Dovecot(const Dovecot&) = delete;
  Dovecot& operator=(const Dovecot&) = delete;

  // Hands the mailbox back to the server's user after the test changed it.
  void GiveBack() const { GiveTree(root_, server_); }

  int imapsPort() const { return imapsPort_; }
  int pop3sPort() const { return pop3sPort_; }
  // The plain ports, on which only STARTTLS leads to a login (ssl = required).
  int imapPort() const { return imapPort_; }
  int pop3Port() const { return pop3Port_; }
  fs::path certificate() const { return root_ / "cert.pem"; }
  std::string Log() const {
    return ReadAll(root_ / "dovecot.log") + ReadAll(root_ / "dovecot.out");
  }

 private:
  static fs::path MakeRoot() {
    char pattern[] = "/tmp/tarnwick-dovecot-XXXXXX";
    const fs::path root = mkdtemp(pattern);
    chmod(root.c_str(), 0755);
    return root;
  }

  fs::path root_;
  ServerUser server_;
  int imapsPort_ = 0;
  int pop3sPort_ = 0;
  int imapPort_ = 0;
  int pop3Port_ = 0;
  Child process_;
};

// The recording SMTP server of smtp_recorder.py: message N arrives as
// out/N.eml (the data as received), out/N.envelope (sender, recipients)
// and out/N.options (the parameters of MAIL FROM).
class SmtpRecorder {
 public:
  // delay: the seconds "slowrcpt" and "slowdot" wait for their answers;
  // sevenBit: the server offers no 8BITMIME and refuses 8-bit mail.
  SmtpRecorder(const fs::path& root, std::string mode, std::string user, std::string password,
               double delay = 0, bool sevenBit = false)
      : root_(root),
        mode_(std::move(mode)),
        user_(std::move(user)),
        password_(std::move(password)),
        delay_(delay),
        sevenBit_(sevenBit) {
    fs::create_directories(root_ / "out");
  }

  bool Start() {
    if (!MakeCertificate(root_)) return false;
    port_ = FreePort();
    process_.Start(
        {"/usr/bin/python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/tools/smtp_recorder.py",
         std::to_string(port_), (root_ / "cert.pem").string(), (root_ / "key.pem").string(), mode_,
         user_, password_, (root_ / "out").string(), std::to_string(delay_),
         sevenBit_ ? "7bit" : "8bit"},
        root_ / "smtp.log");
    return WaitForPort(port_);
  }

  struct Received {
    std::string sender;
    std::vector<std::string> recipients;
    std::string data;
    std::string mailOptions;  // "BODY=8BITMIME" and the like, blank between
  };
  // The messages received so far, in order.
  std::vector<Received> Messages() const {
    std::vector<Received> messages;
    for (int n = 1; fs::exists(root_ / "out" / (std::to_string(n) + ".eml")); ++n) {
      Received received;
      std::ifstream envelope(root_ / "out" / (std::to_string(n) + ".envelope"));
      std::getline(envelope, received.sender);
      for (std::string line; std::getline(envelope, line);) received.recipients.push_back(line);
      received.data = ReadAll(root_ / "out" / (std::to_string(n) + ".eml"));
      std::ifstream options(root_ / "out" / (std::to_string(n) + ".options"));
      std::getline(options, received.mailOptions);
      messages.push_back(std::move(received));
    }
    return messages;
  }
  bool WaitForMessages(std::size_t count, int seconds = 20) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Messages().size() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  int port() const { return port_; }
  fs::path certificate() const { return root_ / "cert.pem"; }
  std::string Log() const { return ReadAll(root_ / "smtp.log"); }

 private:
  fs::path root_;
  std::string mode_, user_, password_;
  double delay_;
  bool sevenBit_;
  int port_ = 0;
  Child process_;
};

// The TLS proxy of cut_proxy.py in front of a dovecot port: it cuts the
// answer to the NUMBER-th message fetch of its first connection at WHERE
// ("inside", "before-end", "in-end", "after"; see the script).
class CutProxy {
 public:
  explicit CutProxy(const fs::path& root) : root_(root) { fs::create_directories(root_); }

  bool Start(int targetPort, const fs::path& certificate, const std::string& protocol, int number,
             const std::string& where) {
    port_ = FreePort();
    const fs::path dir = certificate.parent_path();
    process_.Start(
        {"/usr/bin/python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/tools/cut_proxy.py",
         std::to_string(port_), std::to_string(targetPort), certificate.string(),
         (dir / "key.pem").string(), protocol, std::to_string(number), where},
        root_ / "proxy.log");
    return WaitForPort(port_);
  }

  int port() const { return port_; }
  std::string Log() const { return ReadAll(root_ / "proxy.log"); }

 private:
  fs::path root_;
  int port_ = 0;
  Child process_;
};

// The scripted server of hostile_server.py (IMAP or POP3 over TLS, see the
// script for its modes), with a certificate of its own in root.
class HostileServer {
 public:
  explicit HostileServer(const fs::path& root) : root_(root) { fs::create_directories(root_); }

  bool Start(const std::string& mode) {
    if (!MakeCertificate(root_)) return false;
    port_ = FreePort();
    process_.Start(
        {"/usr/bin/python3", std::string(TARNWICK_SOURCE_DIR) + "/tests/tools/hostile_server.py",
         std::to_string(port_), certificate().string(), (root_ / "key.pem").string(), mode},
        root_ / "server.log");
    return WaitForPort(port_);
  }

  int port() const { return port_; }
  fs::path certificate() const { return root_ / "cert.pem"; }
  // What the server received ("C: " lines) and wrote of its own.
  std::string Log() const { return ReadAll(root_ / "server.log"); }

 private:
  fs::path root_;
  int port_ = 0;
  Child process_;
};

}  // namespace tarnwick::gateway_test
