/*
 * Turns the command line into one run of deliver, import, fetch, send or watch and returns its
 * sysexits code. RunGateway applies the leading options, looks the command up in kCommands,
 * installs the signal handlers and calls the command's function. That function fills a Context
 * through Prepare, which must succeed before anything touches mail, then passes it to the
 * importing, fetching or sending code together with a counts object that is printed at the end.
 * Fetch, Send and Watch share FetchOnce and SendOnce, which take a RunLock for each run. The one
 * state shared by all commands is the stop flag, set by a signal and polled between steps.
 */
#include "gateway/commands.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sysexits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>

#include "gateway/config.h"
#include "gateway/fetch.h"
#include "gateway/import.h"
#include "gateway/incoming.h"
#include "gateway/message_text.h"
#include "gateway/send.h"
#include "gateway/submit.h"
#include "platform/settings.h"

namespace tarnwick::gateway {
namespace {

constexpr const char* kProgram = "tarnwick-gateway";
// The list of what was imported, beside the settings.
constexpr const char* kImportedFile = "IMPORTED.LST";

// Never set back to false, so one signal ends the rounds of watch as well as the transfer in hand.
// It is atomic because a signal handler writes it while ordinary code reads it.
std::atomic<bool> stopAsked{false};

void AskStop(int) {
  stopAsked = true;
}

// SIGTERM and SIGINT let the message in hand finish; a sleep between
// rounds is cut short (no SA_RESTART).
void InstallStopHandlers() {
  // The empty braces zero sa_flags, which leaves SA_RESTART off: a blocking call returns with
  // EINTR, and its caller has to handle that.
  struct sigaction action {};
  action.sa_handler = AskStop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  // Writing to a connection the other side has closed then fails with an error that can be
  // reported, where the default action would kill the process.
  std::signal(SIGPIPE, SIG_IGN);
}

bool StopAsked() {
  return stopAsked.load();
}

// Whatever a server put into the text reaches the terminal with its
// control characters made visible.
void Error(const std::string& text) {
  std::cerr << kProgram << ": " << VisibleText(text) << "\n";
}

constexpr std::string_view kUsage =
    "usage: tarnwick-gateway [--dir DIRECTORY] COMMAND [ARGUMENTS]\n"
    "\n"
    "Brings mail into Tarnwick Mail's new-mail directory and sends what it\n"
    "writes into its outbox. It reads darazo3.ini in the current directory\n"
    "(or in DIRECTORY).\n"
    "\n"
    "commands:\n"
    "  deliver            one message on standard input into NEWMAIL\n"
    "  import PATH...     the messages of mbox files and Maildirs into NEWMAIL\n"
    "  fetch              new mail from the FETCH_URL server into NEWMAIL\n"
    "  send               the outgoing files to SMTP_URL (or to sendmail)\n"
    "  watch [--interval SECONDS]\n"
    "                     send and fetch every SECONDS (300) until stopped\n"
    "\n"
    "settings of darazo3.ini read by the gateway:\n"
    "  NEWMAIL, SMTPMAIL, MSG_DIR, OUTBOX, FROM, and its own keys SMTP_URL,\n"
    "  FETCH_URL, FETCH_DELETE, MAIL_USER, NETRC, TLS_CA_FILE, TLS_VERIFY,\n"
    "  SMTP_WAIT, SMTP_DOT_WAIT, FETCH_TIMEOUT, MAX_MESSAGE_MB\n"
    "\n"
    "See tarnwick-gateway(1).\n";

struct Context {
  GatewayConfig config;
  std::string newMail;  // host path of NEWMAIL
};

// Reads the settings; for the commands that bring mail in, also finds NEWMAIL.
std::optional<int> Prepare(Context& context, bool needNewMail, int failureCode) {
  // An empty result means go on; a value is the exit code the command returns at once. failureCode
  // covers only trouble with the settings, while a missing NEWMAIL directory gives EX_TEMPFAIL for
  // every command.
  if (const Status problem = LoadGatewayConfig(context.config); !problem.ok()) {
    Error(problem.Message());
    return failureCode;
  }
  if (!needNewMail) return std::nullopt;
  const std::string_view setting = context.config.settings.NEWMAIL.view();
  const std::optional<std::string> directory = HostDirectory(context.config, setting);
  if (!directory) {
    Error("NEWMAIL " + std::string(setting) + ": no such directory");
    return EX_TEMPFAIL;
  }
  context.newMail = *directory;
  return std::nullopt;
}

// The passwords of a netrc file that others may read are warned of, once,
// and the command goes on.
void WarnOfOpenNetrc(const Context& context, bool fetching, bool sending) {
  const GatewayKeys& keys = context.config.keys;
  // Silent unless a server URL is set for the work at hand: with SMTP_URL empty, sending goes
  // through sendmail and needs no password from the file. Watch calls this before its loop, so the
  // warning is not repeated each round.
  if (!(fetching && !keys.FETCH_URL.empty()) && !(sending && !keys.SMTP_URL.empty())) return;
  if (const std::string warning = NetrcWarning(keys); !warning.empty()) Error(warning);
}

// An exclusive lock for one run of fetch or send, so that two gateways
// never take the same message: held on the new-mail directory while
// fetching, on the settings file while sending.
class RunLock {
 public:
  // The members are initialised in the order they are declared, so opened_ must stay after fd_: it
  // looks at fd_ and at the errno that open has just left. Read access is enough for flock and
  // also works on a directory. O_CLOEXEC keeps the descriptor, and the lock with it, out of
  // programs started meanwhile.
  explicit RunLock(const std::string& path)
      : path_(path),
        fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)),
        opened_(ErrnoStatus(fd_ < 0 ? errno : 0, path)) {}
  ~RunLock() {
    // Closing the descriptor releases the lock, and so does the end of the process, so a crashed
    // run leaves nothing to clean up.
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time and give up the lock early.
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  // Ok when taken, else why not.
  Status Take(const char* doing) {
    if (!opened_.ok()) return opened_;
    // LOCK_NB returns at once when another process holds the lock, so runs started by cron do not
    // queue up behind a slow one.
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return {};
    return FailedStatus(path_, std::string("another tarnwick-gateway is ") + doing + " here");
  }

 private:
  std::string path_;
  int fd_;
  Status opened_;
};

std::string Plural(int count, const char* what) {
  return std::to_string(count) + " " + what;
}

// --- deliver -----------------------------------------------------------------

int Deliver(const std::vector<std::string>&) {
  Context context;
  // Every local trouble is temporary: the transport keeps the message and
  // tries again, nothing is bounced for a setting that can be mended.
  if (auto code = Prepare(context, true, EX_TEMPFAIL)) return *code;
  // The message goes to its file block by block as it is read.
  const long megabytes = context.config.keys.MAX_MESSAGE_MB;
  // The shift by 20 turns megabytes into bytes: 100 becomes 104857600.
  IncomingFile file(context.newMail, static_cast<std::uint64_t>(megabytes) << 20);
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(0, buffer, sizeof buffer);
    // A signal during the read does not end the delivery; the read is simply repeated until the
    // input ends.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Error("standard input: " + std::string(std::strerror(errno)));
      return EX_TEMPFAIL;
    }
    // Leaves the loop at the end of the input and also when the file takes no more. The two are
    // not told apart here: Keep reports which it was through its status.
    if (n == 0 || !file.Add(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  const Delivery delivery = file.Keep();
  // EX_DATAERR marks a message that would be refused again on every attempt, EX_TEMPFAIL trouble
  // on this machine that may pass.
  switch (delivery.status) {
    case DeliveryStatus::kNotAMessage:
      Error("standard input: refused: " + delivery.reason);
      return EX_DATAERR;
    case DeliveryStatus::kTooLarge:
      // Refused for good: the transport returns it to its sender.
      Error("standard input: refused: the message is larger than MAX_MESSAGE_MB=" +
            std::to_string(megabytes));
      return EX_DATAERR;
    case DeliveryStatus::kCannotWrite:
      Error("NEWMAIL " + context.newMail + ": cannot write the message: " + delivery.reason);
      return EX_TEMPFAIL;
    case DeliveryStatus::kDelivered:
      break;
  }
  std::cout << "1 delivered (" << context.newMail << "/" << delivery.name << ")\n";
  return EX_OK;
}

// --- import ------------------------------------------------------------------

// A bar on standard error while it is a terminal; nothing otherwise.
class ProgressBar {
 public:
  explicit ProgressBar(std::int64_t total) : total_(total), shown_(::isatty(2) == 1) {}
  ~ProgressBar() {
    // The widest bar is 57 characters (11 before the marks, 40 marks, 2 after them and "100%"), so
    // 60 blanks wipe it. Nothing is written when no bar was drawn.
    if (shown_ && drawn_ >= 0) std::cerr << "\r" << std::string(60, ' ') << "\r" << std::flush;
  }
  void Show(std::int64_t done) {
    if (!shown_) return;
    // Whole percent, rounded down: 1 of 3 bytes gives 33, which fills 13 of the 40 places. A total
    // of 0 counts as finished and avoids a division by zero.
    const int percent = total_ > 0 ? static_cast<int>(done * 100 / total_) : 100;
    // Import may report far more often than the percentage changes; the terminal is written to
    // only when the number differs.
    if (percent == drawn_) return;
    drawn_ = percent;
    const int filled = percent * 40 / 100;
    std::cerr << "\rimporting [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(40 - filled), '.') << "] " << percent << "%"
              << std::flush;
  }

 private:
  std::int64_t total_;
  bool shown_;
  // No percentage equals -1, so the first call draws even at 0 percent.
  int drawn_ = -1;
};

int Import(const std::vector<std::string>& args) {
  if (args.empty()) {
    Error("import: give the mbox files or Maildirs to import");
    return EX_USAGE;
  }
  Context context;
  if (auto code = Prepare(context, true, EX_CONFIG)) return *code;
  // Every source is opened before the first is imported, so a mistyped path ends the command with
  // nothing stored. It also gives the bar its total in advance.
  std::vector<ImportSource> sources(args.size());
  std::int64_t total = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (const Status problem = OpenImportSource(args[i], sources[i]); !problem.ok()) {
      Error(problem.Message());
      return EX_NOINPUT;
    }
    total += sources[i].bytes;
  }
  SeenList seen(kImportedFile);
  ImportCounts counts;
  Status problem;
  {
    // The inner block ends the bar's life before the results are printed; otherwise its destructor
    // would wipe the line after them.
    ProgressBar bar(total);
    std::int64_t done = 0;
    for (const ImportSource& source : sources) {
      // A stop or a failure ends the loop but not the function: what was imported until then is
      // still counted and printed.
      if (StopAsked()) break;
      problem = ImportSourceInto(
          source, context.newMail, seen, counts, done, [&bar](std::int64_t now) { bar.Show(now); },
          static_cast<std::uint64_t>(context.config.keys.MAX_MESSAGE_MB) << 20, StopAsked);
      if (!problem.ok()) break;
    }
  }
  for (const std::string& line : counts.tooLarge) Error(line);
  if (!problem.ok()) Error(problem.Message());
  std::cout << Plural(counts.imported, "imported") << ", "
            << Plural(counts.alreadyThere, "already there");
  if (counts.refused > 0) std::cout << ", " << Plural(counts.refused, "not a message");
  if (!counts.tooLarge.empty()) {
    std::cout << ", " << Plural(static_cast<int>(counts.tooLarge.size()), "too large");
  }
  std::cout << "\n";
  // A failure outranks messages that were too large. Refused ones are only counted in the summary
  // and leave the exit code alone.
  if (!problem.ok()) return EX_CANTCREAT;
  return counts.tooLarge.empty() ? EX_OK : EX_DATAERR;
}

// --- fetch, send, watch ----------------------------------------------------------

int FetchOnce(Context& context, FetchCounts& counts) {
  // Held until the function returns, so it covers the whole fetch. Watch comes through here every
  // round and leaves the directory unlocked while it sleeps.
  RunLock lock(context.newMail);
  if (const Status busy = lock.Take("fetching"); !busy.ok()) {
    Error("NEWMAIL " + busy.Message());
    return EX_TEMPFAIL;
  }
  // The counts are reported before the failure is looked at, because a fetch that broke off may
  // already have met refused or oversized messages.
  const Status problem = FetchNewMail(context.config, context.newMail, counts, StopAsked);
  if (counts.refused > 0) {
    Error(Plural(counts.refused, "message") + " on the server did not begin with header lines " +
          "and stayed there");
  }
  for (const std::string& line : counts.tooLarge) Error(line);
  if (!problem.ok()) {
    Error(problem.Message());
    return EX_TEMPFAIL;
  }
  // A message that will never be fetched must not pass unnoticed by cron.
  return counts.tooLarge.empty() ? EX_OK : EX_DATAERR;
}

int SendOnce(Context& context, SendCounts& counts) {
  // This lock is on another file than the one for fetching, so one gateway may send while another
  // fetches.
  RunLock lock(ResolveExisting(context.config.files, kConfigFileName).value_or(""));
  if (const Status busy = lock.Take("sending"); !busy.ok()) {
    Error(busy.Message());
    return EX_TEMPFAIL;
  }
  Result<std::unique_ptr<Submitter>> submitter = MakeSubmitter(context.config.keys, StopAsked);
  if (!submitter) {
    Error(submitter.status().Message());
    return EX_CONFIG;
  }
  SendOutgoingMail(context.config, **submitter, counts, Error, StopAsked);
  // A message refused for good must not pass unnoticed by cron: 65.
  if (counts.failed > 0) return EX_DATAERR;
  return counts.kept > 0 ? EX_TEMPFAIL : EX_OK;
}

std::string SendSummary(const SendCounts& counts) {
  return Plural(counts.sent, "sent") + ", " + Plural(counts.kept, "kept for retry") + ", " +
         Plural(counts.failed, "failed");
}

int Fetch(const std::vector<std::string>&) {
  Context context;
  if (auto code = Prepare(context, true, EX_CONFIG)) return *code;
  // Fetching is the whole purpose here, so a missing URL is an error; watch merely leaves the
  // fetch out.
  if (context.config.keys.FETCH_URL.empty()) {
    Error("FETCH_URL: not set in " + std::string(kConfigFileName));
    return EX_CONFIG;
  }
  WarnOfOpenNetrc(context, true, false);
  FetchCounts counts;
  const int code = FetchOnce(context, counts);
  std::cout << Plural(counts.fetched, "fetched") << "\n";
  return code;
}

int Send(const std::vector<std::string>&) {
  Context context;
  // NEWMAIL is not looked up, so mail can be sent even while that directory is missing.
  if (auto code = Prepare(context, false, EX_CONFIG)) return *code;
  WarnOfOpenNetrc(context, false, true);
  SendCounts counts;
  const int code = SendOnce(context, counts);
  std::cout << SendSummary(counts) << "\n";
  return code;
}

// Sleeps the seconds, or less when a stop is asked for.
void SleepUnlessStopped(int seconds) {
  // Ten naps of 100 ms make a second, so 300 seconds are 3000 naps and a stop is noticed within
  // about one of them.
  for (int waited = 0; waited < seconds * 10 && !StopAsked(); ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int Watch(const std::vector<std::string>& args) {
  int interval = 300;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--interval" || args[i] == "-i") && i + 1 < args.size()) {
      char* end = nullptr;
      const long value = std::strtol(args[++i].c_str(), &end, 10);
      // "5m" stops at the m and is refused; an empty word yields 0 and a huge number LONG_MAX,
      // both outside the range.
      if (*end != '\0' || value < 1 || value > 86400) {
        Error("watch: --interval takes seconds from 1 to 86400");
        return EX_USAGE;
      }
      interval = static_cast<int>(value);
    } else {
      Error("watch: unknown argument " + args[i]);
      return EX_USAGE;
    }
  }
  // The settings are read once, before the first round; a change to them takes effect when watch
  // is started again.
  Context context;
  if (auto code = Prepare(context, true, EX_CONFIG)) return *code;
  WarnOfOpenNetrc(context, true, true);
  while (!StopAsked()) {
    // Each round sends first, so that a server slow to deliver the new mail
    // holds back no outgoing mail for longer than the fetch's FETCH_TIMEOUT.
    SendCounts sent;
    // The exit code is dropped on purpose of the loop: a failed round has printed its error, and
    // the next round tries again.
    SendOnce(context, sent);
    std::string summary;
    if (!context.config.keys.FETCH_URL.empty()) {
      // A stop asked for while sending leaves the fetch for the next run.
      FetchCounts fetched;
      if (!StopAsked()) FetchOnce(context, fetched);
      summary = Plural(fetched.fetched, "fetched") + ", ";
    }
    summary += SendSummary(sent);
    // endl flushes, so each round's line shows at once even when the output goes to a file.
    std::cout << summary << std::endl;
    SleepUnlessStopped(interval);
  }
  return EX_OK;
}

struct Command {
  std::string_view name;
  int (*run)(const std::vector<std::string>& args);
  // When false, RunGateway refuses extra words before run is called, which is why those functions
  // ignore their parameter.
  bool takesArguments;
};

constexpr Command kCommands[] = {
    {"deliver", Deliver, false}, {"import", Import, true}, {"fetch", Fetch, false},
    {"send", Send, false},       {"watch", Watch, true},
};

}  // namespace

int RunGateway(const std::vector<std::string>& args) {
  std::size_t next = 0;
  // Options count only before the command; the first word without a leading dash names it. A --dir
  // with nothing after it falls through to the unknown option error.
  while (next < args.size() && args[next].starts_with("-")) {
    const std::string& option = args[next];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      return EX_OK;
    }
    if (option == "--version") {
      std::cout << kProgram << " " << TARNWICK_GATEWAY_VERSION << "\n";
      return EX_OK;
    }
    if (option == "--dir" && next + 1 < args.size()) {
      // Changing the directory for the whole process makes relative names opened later start
      // there, the settings file and the paths given to import included.
      if (::chdir(args[next + 1].c_str()) != 0) {
        Error(args[next + 1] + ": " + std::strerror(errno));
        return EX_CONFIG;
      }
      next += 2;
      continue;
    }
    Error("unknown option " + option + " (see --help)");
    return EX_USAGE;
  }
  if (next == args.size()) {
    std::cerr << kUsage;
    return EX_USAGE;
  }
  const std::vector<std::string> rest(args.begin() + static_cast<long>(next) + 1, args.end());
  // A request for help anywhere after the command wins, so nothing is run, whatever the other
  // words are.
  for (const std::string& arg : rest) {
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return EX_OK;
    }
  }
  for (const Command& command : kCommands) {
    if (command.name != args[next]) continue;
    if (!command.takesArguments && !rest.empty()) {
      Error(std::string(command.name) + " takes no arguments (see --help)");
      return EX_USAGE;
    }
    InstallStopHandlers();
    return command.run(rest);
  }
  Error("unknown command " + args[next] + " (see --help)");
  return EX_USAGE;
}

}  // namespace tarnwick::gateway
