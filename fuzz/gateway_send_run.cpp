// The gateway's whole send run (`SendOutgoingMail`) over a mail directory
// built from the input: ".101" files in OUT, ".msg" files in MSG, an OUTBOX
// file and the spool an earlier run left beside it, and stray files the run
// must not take (working names, dot files, directories named like outgoing
// files). A submitter without a network accepts, defers or refuses each
// message as the input's first piece says, or finds the server unusable.
//
// Input: the submitter's answers up to NUL NUL, then pieces each begun by a
// byte that says what it becomes and ended by NUL NUL.
//
// Properties: every outgoing message ends exactly once: sent (handed over
// and accepted, its file gone), kept for the next run (its file as it was,
// or in the spool), or refused into "failed" (its bytes whole, with a
// reason beside them); each message of OUTBOX and of the spool is handled
// as itself, whatever text stands around it; the counts say the same;
// OUTBOX is emptied and the spool left holds the messages not sent, in
// order, and splits back into them; stray files stay; nothing is written
// outside the mail directory and no temporary file is left.

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "fuzz_support.h"
#include "gateway/outgoing.h"
#include "gateway/safe_files.h"
#include "gateway/send.h"
#include "store/header_fields.h"

using namespace tarnwick;
using namespace tarnwick::gateway;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRefusal = "550 5.7.1 refused by the test's server";

class ScriptedSubmitter final : public Submitter {
 public:
  explicit ScriptedSubmitter(std::string_view answers) : answers_(answers) {}
  // What was accepted, and how many were handed over in all.
  std::multiset<std::string> accepted;
  int handed = 0;
  bool troubled = false;  // the server was found unusable

  SubmitResult Submit(const std::string& sender, const OutgoingMessage& outgoing) override {
    fuzz::Require(IsPlainAddress(sender), "only a plain sender is handed over");
    fuzz::Require(!outgoing.envelope.recipients.empty(), "a message handed over has a recipient");
    for (const std::string& recipient : outgoing.envelope.recipients) {
      fuzz::Require(IsPlainAddress(recipient), "only plain recipients are handed over");
    }
    const std::uint8_t answer =
        answers_.empty() ? 0 : static_cast<std::uint8_t>(answers_[handed % answers_.size()]);
    ++handed;
    switch (answer % 4) {
      case 0:
        accepted.insert(outgoing.message);
        return {};
      case 1:
        return {SubmitStatus::kTemporary, "451 4.3.0 try again later"};
      case 2:
        return {SubmitStatus::kPermanent, std::string(kRefusal)};
      default:
        troubled = true;
        return {SubmitStatus::kServerTrouble, "421 4.3.2 the server is going down"};
    }
  }
  std::string Where() const override { return "smtp://fuzz.invalid"; }

 private:
  std::string_view answers_;
};

std::string ReadAll(const fs::path& path) {
  Result<std::string> bytes = ReadWholeFile(path.string());
  fuzz::Require(bytes.ok(), "a file of the mail directory reads back");
  return std::move(*bytes);
}

std::set<std::string> NamesIn(const fs::path& directory) {
  std::set<std::string> names;
  if (!fs::is_directory(directory)) return names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The messages refused into a "failed" directory: their bytes, each with
// a reason beside it.
std::multiset<std::string> RefusedIn(const fs::path& failed) {
  std::multiset<std::string> refused;
  for (const std::string& name : NamesIn(failed)) {
    if (name.ends_with(".answer")) {
      fuzz::Require(fs::exists(failed / name.substr(0, name.size() - 7)),
                    "an answer stands beside its message");
      continue;
    }
    fuzz::Require(name[0] != '.', "no temporary file is left in failed");
    const std::string answer = ReadAll(failed / (name + ".answer"));
    fuzz::Require(answer.size() > 1 && answer.back() == '\n', "a refused message has its reason");
    refused.insert(ReadAll(failed / name));
  }
  return refused;
}

bool TakeOne(std::multiset<std::string>& from, const std::string& item) {
  const auto at = from.find(item);
  if (at == from.end()) return false;
  from.erase(at);
  return true;
}

struct OutgoingFile {
  fs::path directory;
  std::string name;
  std::string bytes;
  bool msgForm = false;
};

struct MailDirectory {
  std::vector<OutgoingFile> outgoing;                   // the files the run takes
  std::vector<std::pair<fs::path, std::string>> stray;  // files it must leave alone
  std::vector<fs::path> strayDirectories;
  std::string outbox;
  std::string spool;
  bool hasOutbox = false;
  bool hasSpool = false;
};

// Builds the mail directory under "mail" in the sandbox from the pieces.
MailDirectory Build(fuzz::Input& input, const fs::path& mail) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  MailDirectory made;
  fs::create_directories(mail / "OUT");
  fs::create_directories(mail / "MSG");
  for (int i = 0; !input.empty() && i < 24; ++i) {
    const std::uint8_t kind = input.Byte();
    const std::string bytes(input.Until(std::string_view("\0\0", 2)));
    const std::string number = std::to_string(10000000 + i);
    const bool upper = (kind & 0x80) != 0;
    switch (kind & 7) {
      case 0:
      case 1:
      case 2: {
        const bool msgForm = (kind & 7) == 2;
        const std::string name = number + (msgForm ? (upper ? ".MSG" : ".msg") : ".101");
        const fs::path directory = mail / (msgForm ? "MSG" : "OUT");
        box.Write((directory / name).lexically_relative(box.root).string(), bytes);
        made.outgoing.push_back({directory, name, bytes, msgForm});
        break;
      }
      case 3:
        made.outbox += bytes;
        made.hasOutbox = true;
        break;
      case 4:
        made.spool += bytes;
        made.hasSpool = true;
        break;
      case 5: {
        // A file still being written, and a dot file: names the run never takes.
        const fs::path path = mail / ((kind & 8) ? "MSG" : "OUT") /
                              ((kind & 0x10) ? "." + number + ".101" : number + ".tmp");
        box.Write(path.lexically_relative(box.root).string(), bytes);
        made.stray.emplace_back(path, bytes);
        break;
      }
      default: {
        const fs::path path = mail / ((kind & 8) ? "MSG" : "OUT") / (number + ".101");
        fs::create_directories(path);
        made.strayDirectories.push_back(path);
        break;
      }
    }
  }
  if (made.hasOutbox) box.Write("mail/OUTBOX.TXT", made.outbox);
  if (made.hasSpool) box.Write("mail/OUTBOX.TXT.sending", made.spool);
  return made;
}

// The messages the run works through: those an earlier run left in the
// spool, then those of OUTBOX unless it was not taken, each as itself, as
// if the two were split apart. A spool message whose last line has no end
// gets one, so that the next one begins on a line of its own.
std::vector<OutboxEntry> MessagesToSend(const MailDirectory& made, bool outboxTaken) {
  std::vector<OutboxEntry> fromOutbox = SplitOutbox(made.outbox);
  const bool outboxMessages =
      outboxTaken && std::any_of(fromOutbox.begin(), fromOutbox.end(),
                                 [](const OutboxEntry& entry) { return entry.isMessage; });
  std::string spool = made.spool;
  if (outboxMessages && !spool.empty() && spool.back() != '\n') spool += "\r\n";
  std::vector<OutboxEntry> entries = SplitOutbox(spool);
  if (!outboxTaken) return entries;
  for (OutboxEntry& entry : fromOutbox) entries.push_back(std::move(entry));
  return entries;
}

void CheckOutgoingFiles(const MailDirectory& made, std::multiset<std::string>& accepted,
                        std::map<fs::path, std::multiset<std::string>>& refused, int& kept) {
  for (const OutgoingFile& file : made.outgoing) {
    const fs::path path = file.directory / file.name;
    if (fs::exists(path)) {
      fuzz::Require(ReadAll(path) == file.bytes, "a file kept for the next run is as it was");
      ++kept;
      continue;
    }
    if (TakeOne(refused[file.directory / "failed"], file.bytes)) continue;
    const Result<OutgoingMessage> parsed = ParseEnvelopeFile(file.bytes, file.msgForm);
    fuzz::Require(parsed && TakeOne(accepted, parsed->message),
                  "a file gone from its directory was sent and accepted");
  }
}

void CheckOutbox(const MailDirectory& made, const fs::path& mail, bool troubled,
                 std::multiset<std::string>& accepted,
                 std::map<fs::path, std::multiset<std::string>>& refused, int& kept) {
  // Once the server is unusable, OUTBOX waits as it is for the next run.
  bool taken = true;
  if (made.hasOutbox) {
    fuzz::Require(fs::exists(mail / "OUTBOX.TXT"), "OUTBOX is not removed");
    const std::string left = ReadAll(mail / "OUTBOX.TXT");
    taken = left.empty();
    fuzz::Require(taken || (troubled && left == made.outbox),
                  "OUTBOX is emptied, or left whole while the server cannot be used");
  } else {
    fuzz::Require(!fs::exists(mail / "OUTBOX.TXT"), "no OUTBOX is made");
  }
  const std::vector<OutboxEntry> entries = MessagesToSend(made, taken);
  const std::string spool =
      fs::exists(mail / "OUTBOX.TXT.sending") ? ReadAll(mail / "OUTBOX.TXT.sending") : "";
  // The spool left splits back into its messages (line ends before the
  // first one belong to no message unless text that is no message comes
  // first), and they are the messages kept, in order.
  std::vector<std::string> left;
  std::string rejoined;
  for (const OutboxEntry& entry : SplitOutbox(spool)) {
    left.push_back(entry.Text());
    rejoined += left.back();
  }
  const std::size_t first = std::min(spool.find_first_not_of("\r\n"), spool.size());
  fuzz::Require(rejoined == spool || rejoined == spool.substr(first),
                "the spool left splits back into its messages");
  std::size_t next = 0;
  for (const OutboxEntry& entry : entries) {
    const std::string text = entry.Text();
    // Equal texts are interchangeable, so the first that fits is taken.
    if (next < left.size() && left[next] == text) {
      ++next;
      ++kept;
      continue;
    }
    if (TakeOne(refused[mail / "failed"], text)) continue;
    fuzz::Require(entry.isMessage && TakeOne(accepted, entry.parsed.message),
                  "a message gone from the spool was sent and accepted or refused into failed");
  }
  fuzz::Require(next == left.size(), "the spool holds only messages kept, in their order");
}

void CheckNothingElse(const MailDirectory& made, const fs::path& mail) {
  fuzz::Require(NamesIn(fuzz::TheSandbox().root) == std::set<std::string>{"mail", "outside"},
                "nothing is written outside the mail directory");
  fuzz::Require(ReadAll(fuzz::TheSandbox().root / "outside") == "untouched",
                "a file outside is untouched");
  for (const std::string& name : NamesIn(mail)) {
    fuzz::Require(name == "OUT" || name == "MSG" || name == "OUTBOX.TXT" ||
                      name == "OUTBOX.TXT.sending" || name == "failed",
                  "the mail directory holds only the gateway's files");
  }
  for (const auto& [path, bytes] : made.stray) {
    fuzz::Require(fs::exists(path) && ReadAll(path) == bytes, "a stray file stays as it is");
  }
  for (const fs::path& path : made.strayDirectories) {
    fuzz::Require(fs::is_directory(path), "a directory named like an outgoing file stays");
  }
  for (const char* directory : {"OUT", "MSG"}) {
    for (const std::string& name : NamesIn(mail / directory)) {
      fuzz::Require(!name.starts_with(".tmp."), "no temporary file is left");
    }
  }
}

}  // namespace

// The send run forces every file it writes to the disk; in a memory file
// system that costs nothing, and the target runs many times faster.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (::access("/dev/shm", W_OK | X_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  box.Clear();
  fuzz::Input input(data, size);
  const std::string_view answers = input.Until(std::string_view("\0\0", 2));
  const fs::path mail = box.root / "mail";
  box.Write("outside", "untouched");
  const MailDirectory made = Build(input, mail);

  GatewayConfig config;
  config.settings.SMTPMAIL = "mail\\OUT\\";
  config.settings.MSG_DIR = "mail\\MSG\\";
  config.settings.OUTBOX = "mail\\OUTBOX.TXT";
  config.settings.FROM = "Anna <anna@example.hu>";
  ScriptedSubmitter submitter(answers);
  SendCounts counts;
  SendOutgoingMail(
      config, submitter, counts, [](const std::string&) {}, [] { return false; });

  std::multiset<std::string> accepted = submitter.accepted;
  std::map<fs::path, std::multiset<std::string>> refused;
  int failed = 0;
  for (const fs::path& directory :
       {mail / "OUT" / "failed", mail / "MSG" / "failed", mail / "failed"}) {
    refused[directory] = RefusedIn(directory);
    failed += static_cast<int>(refused[directory].size());
  }
  int kept = 0;
  CheckOutgoingFiles(made, accepted, refused, kept);
  CheckOutbox(made, mail, submitter.troubled, accepted, refused, kept);
  fuzz::Require(accepted.empty(), "every message accepted is one that left the outbox");
  for (const auto& [directory, left] : refused) {
    fuzz::Require(left.empty(), "every message in failed is one refused by this run");
  }
  fuzz::Require(counts.sent == static_cast<int>(submitter.accepted.size()),
                "the count of sent messages is the number accepted");
  fuzz::Require(counts.failed == failed, "the count of failed messages is what is in failed");
  fuzz::Require(counts.kept == kept, "the count of kept messages is what stays");
  CheckNothingElse(made, mail);
  return 0;
}
