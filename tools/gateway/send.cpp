#include "gateway/send.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "gateway/message_text.h"
#include "gateway/outgoing.h"
#include "gateway/safe_files.h"
#include "store/header_fields.h"

namespace tarnwick::gateway {
namespace {

constexpr std::string_view kNoMessage = "text before the first \"From - \" line is no message";

bool EndsWithCaseBlind(std::string_view name, std::string_view suffix) {
  return name.size() >= suffix.size() &&
         UpperCopy(name.substr(name.size() - suffix.size())) == UpperCopy(suffix);
}

// The file beside OUTBOX that holds its messages while they are sent.
std::string OutboxSpoolPath(const std::string& outboxPath) {
  return outboxPath + ".sending";
}

// The complete outgoing files of a directory with the extension (".101"),
// in name order.
std::vector<std::string> CompleteOutgoingFiles(const std::string& directory,
                                               std::string_view extension) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.' || !EndsWithCaseBlind(name, extension)) continue;
    struct stat info {};
    if (::stat(JoinPath(directory, name).c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// The recipients of one message by what became of them, with the
// server's answers: one line a recipient when the server answered each on
// its own, else the answer to the message.
struct SortedRecipients {
  std::vector<std::string> sent, refused, due;
  std::string refusedAnswer, dueAnswer;
  bool Mixed() const {
    return (!sent.empty() ? 1 : 0) + (!refused.empty() ? 1 : 0) + (!due.empty() ? 1 : 0) > 1;
  }
};

SortedRecipients SortRecipients(const Envelope& envelope, const SubmitResult& result) {
  SortedRecipients sorted;
  if (result.refusals.empty()) sorted.refusedAnswer = sorted.dueAnswer = result.answer;
  for (const std::string& rcpt : envelope.recipients) {
    const auto own = std::find_if(result.refusals.begin(), result.refusals.end(),
                                  [&](const RecipientRefusal& r) { return r.address == rcpt; });
    const bool apart = own != result.refusals.end();
    const SubmitStatus status = apart ? own->status : result.status;
    const std::string line = rcpt + ": " + (apart ? own->answer : result.answer);
    if (status == SubmitStatus::kAccepted) {
      sorted.sent.push_back(rcpt);
    } else if (status == SubmitStatus::kPermanent) {
      sorted.refused.push_back(rcpt);
      if (!result.refusals.empty())
        sorted.refusedAnswer += (sorted.refusedAnswer.empty() ? "" : "\n") + line;
    } else {
      sorted.due.push_back(rcpt);
      if (!result.refusals.empty())
        sorted.dueAnswer += (sorted.dueAnswer.empty() ? "" : "\n") + line;
    }
  }
  return sorted;
}

// The answer lines as one line of a message.
std::string OneLine(std::string text) {
  for (std::size_t at; (at = text.find('\n')) != std::string::npos;) text.replace(at, 1, "; ");
  return text;
}

std::string Listed(const std::vector<std::string>& addresses) {
  std::string list;
  for (const std::string& address : addresses) list += (list.empty() ? "" : ", ") + address;
  return list;
}

class SendRun {
 public:
  SendRun(const GatewayConfig& config, Submitter& submitter, SendCounts& counts,
          const std::function<void(const std::string&)>& report, const std::function<bool()>& stop)
      : config_(config), submitter_(submitter), counts_(counts), report_(report), stop_(stop) {}

  // Every place the reader may have left mail is looked at, whatever
  // SENDMAIL says now; only the one SENDMAIL names must exist.
  void Run() {
    const std::optional<SendMode> mode = SendModeOf(config_.settings);
    SendDirectory("SMTPMAIL", config_.settings.SMTPMAIL.view(), ".101", false,
                  mode == SendMode::kSmtpMailFile);
    SendDirectory("MSG_DIR", config_.settings.MSG_DIR.view(), ".msg", true,
                  mode == SendMode::kMsgDirFile);
    SendOutbox();
  }

 private:
  // Once the server cannot be used, or a stop was asked for, every message
  // not yet in hand waits for the next run.
  bool Halted() {
    if (!halted_ && stop_()) halted_ = true;
    return halted_;
  }

  // The envelope sender when the file has none: the FROM setting's
  // address, else the address of the message's own From line.
  std::string DefaultSender(const std::string& message) const {
    std::string sender = AddressOf(config_.settings.FROM.view());
    if (sender.empty()) sender = AddressOf(HeaderValue(message, "From"));
    return sender;
  }

  // Passes one message on; the answer when it failed.
  SubmitResult Hand(OutgoingMessage& outgoing) {
    if (outgoing.envelope.sender.empty())
      outgoing.envelope.sender = DefaultSender(outgoing.message);
    for (std::string& rcpt : outgoing.envelope.recipients) {
      while (!rcpt.empty() && (rcpt.back() == ' ' || rcpt.back() == '\t')) rcpt.pop_back();
    }
    if (!IsPlainAddress(outgoing.envelope.sender)) {
      return {SubmitStatus::kPermanent,
              "the envelope sender \"" + outgoing.envelope.sender + "\" is not a mail address"};
    }
    if (outgoing.envelope.recipients.empty()) {
      return {SubmitStatus::kPermanent, "the message names no recipient"};
    }
    for (const std::string& rcpt : outgoing.envelope.recipients) {
      if (!IsPlainAddress(rcpt)) {
        return {SubmitStatus::kPermanent, "the recipient \"" + rcpt + "\" is not a mail address"};
      }
    }
    return submitter_.Submit(outgoing.envelope.sender, outgoing);
  }

  // An OUTBOX message has no envelope: its recipients come from its
  // header, and a message to an address book names none there (its To line
  // holds the MULTI_TO text and the sender), so it cannot be sent from here.
  SubmitResult HandOutboxEntry(OutboxEntry& entry) {
    if (!entry.isMessage) return {SubmitStatus::kPermanent, std::string(kNoMessage)};
    const std::string_view multiTo = config_.settings.MULTI_TO.view();
    if (!multiTo.empty() && HeaderValue(entry.parsed.message, "To").starts_with(multiTo)) {
      return {SubmitStatus::kPermanent,
              "a message to an address book names its recipients only in an envelope, which "
              "OUTBOX messages do not have; send it again with SENDMAIL=1 or SENDMAIL=8"};
    }
    return Hand(entry.parsed);
  }

  void NoteKept(const std::string& shown, const std::string& answer, bool serverTrouble = false) {
    ++counts_.kept;
    report_(shown + ": kept for retry: " + submitter_.Where() + ": " + OneLine(answer));
    if (serverTrouble) halted_ = true;
  }

  // Writes the answer beside a message moved into the failed directory.
  void WriteAnswer(const std::string& failedDir, const std::string& name,
                   const std::string& answer) {
    const WrittenFile written = ReplaceFile(JoinPath(failedDir, name + ".answer"), answer + "\n");
    if (!written.status.ok()) {
      report_(JoinPath(failedDir, name + ".answer") + ": cannot write: " + written.status.reason);
    }
  }

  void SendDirectory(const char* key, std::string_view setting, std::string_view extension,
                     bool msgForm, bool inUse) {
    const std::optional<std::string> directory = HostDirectory(config_, setting);
    if (!directory) {
      if (inUse) report_(std::string(key) + " " + std::string(setting) + ": no such directory");
      return;
    }
    for (const std::string& name : CompleteOutgoingFiles(*directory, extension)) {
      const std::string path = JoinPath(*directory, name);
      if (Halted()) {
        ++counts_.kept;
        continue;
      }
      const Result<std::string> read = ReadWholeFile(path);
      if (!read) {
        // Taken away meanwhile (another run sent it): nothing to do.
        if (read.status().errnoValue != ENOENT) {
          report_(path + ": cannot read: " + read.status().reason);
        }
        continue;
      }
      const std::string& text = *read;
      Result<OutgoingMessage> outgoing = ParseEnvelopeFile(text, msgForm);
      const SubmitResult result =
          outgoing ? Hand(*outgoing)
                   : SubmitResult{SubmitStatus::kPermanent, outgoing.status().reason};
      if (!outgoing || result.status == SubmitStatus::kServerTrouble) {
        Settle(path, *directory, result);
      } else {
        SettleRecipients(path, *directory, text, msgForm,
                         SortRecipients(outgoing->envelope, result));
      }
    }
  }

  // A message whose recipients all fare alike: sent, kept as it is, or
  // moved into "failed" whole.
  void Settle(const std::string& path, const std::string& directory, const SubmitResult& result) {
    switch (result.status) {
      case SubmitStatus::kAccepted:
        if (::unlink(path.c_str()) != 0) {
          report_(path + ": sent, but cannot be removed: " + std::strerror(errno));
        }
        ++counts_.sent;
        return;
      case SubmitStatus::kTemporary:
      case SubmitStatus::kServerTrouble:
        NoteKept(path, result.answer, result.status == SubmitStatus::kServerTrouble);
        return;
      case SubmitStatus::kPermanent: {
        const std::string failedDir = JoinPath(directory, "failed");
        const WrittenFile moved = MoveIntoDirectory(path, failedDir);
        if (!moved.status.ok() && moved.name.empty()) {
          report_(path + ": refused (" + OneLine(result.answer) + "), and cannot be moved into " +
                  failedDir + ": " + moved.status.reason);
          ++counts_.kept;
          return;
        }
        WriteAnswer(failedDir, moved.name, result.answer);
        ++counts_.failed;
        report_(path + ": moved into " + failedDir + ": " + OneLine(result.answer));
        return;
      }
    }
  }

  // A message the server answered apart for its recipients: those who had
  // it are taken off its envelope before anything else, so that no stop
  // or cut after this sends it to them again; the refused ones get a copy
  // of their own in "failed" with their answers, and the file keeps the
  // recipients still due for the next run.
  void SettleRecipients(const std::string& path, const std::string& directory,
                        const std::string& text, bool msgForm, const SortedRecipients& sorted) {
    if (!sorted.Mixed()) {
      const SubmitStatus status = !sorted.sent.empty()      ? SubmitStatus::kAccepted
                                  : !sorted.refused.empty() ? SubmitStatus::kPermanent
                                                            : SubmitStatus::kTemporary;
      Settle(
          path, directory,
          {status, status == SubmitStatus::kPermanent ? sorted.refusedAnswer : sorted.dueAnswer});
      return;
    }
    const std::string failedDir = JoinPath(directory, "failed");
    const std::string refusedCopy = WithEnvelopeRecipients(text, msgForm, sorted.refused);
    if (sorted.sent.empty()) {
      // Nobody has it yet: a stop after the copy only refuses them again,
      // and a copy that cannot be written leaves the file as it is.
      if (!SetAside(failedDir, NameOf(path), refusedCopy, sorted.refusedAnswer, path)) {
        NoteKept(path, sorted.dueAnswer);
        return;
      }
      ++counts_.failed;
      if (!RecordDue(path, text, msgForm, sorted.due)) return;
    } else {
      ++counts_.sent;
      if (!RecordDue(path, text, msgForm, sorted.due)) return;
      if (!sorted.refused.empty()) {
        // Refused all the same, copy or not: the run says so.
        SetAside(failedDir, NameOf(path), refusedCopy, sorted.refusedAnswer, path);
        ++counts_.failed;
      }
    }
    if (!sorted.due.empty()) NoteKept(path, sorted.dueAnswer);
  }

  // The file names only the recipients still due, or is gone when none
  // is; false, and the run stops, when its envelope cannot be cut down.
  bool RecordDue(const std::string& path, const std::string& text, bool msgForm,
                 const std::vector<std::string>& due) {
    if (due.empty()) {
      if (::unlink(path.c_str()) != 0) {
        report_(path + ": sent, but cannot be removed: " + std::strerror(errno));
      }
      return true;
    }
    const WrittenFile written = ReplaceFile(path, WithEnvelopeRecipients(text, msgForm, due));
    if (!written.status.ok() && written.name.empty()) {
      report_(path + ": cannot be rewritten for " + Listed(due) + " alone (" +
              written.status.reason + "): it goes to all its recipients again on the next run");
      ++counts_.kept;
      halted_ = true;
      return false;
    }
    return true;
  }

  // Writes the copy for the refused recipients into failed, with their
  // answers beside it; false, and reported, when it cannot be written.
  bool SetAside(const std::string& failedDir, const std::string& name, const std::string& copy,
                const std::string& answer, const std::string& shown) {
    const WrittenFile written = WriteIntoDirectory(failedDir, name, copy);
    if (written.name.empty()) {
      report_(shown + ": refused for some recipients (" + OneLine(answer) +
              "), and cannot be written into " + failedDir + ": " + written.status.reason);
      return false;
    }
    WriteAnswer(failedDir, written.name, answer);
    report_(shown + ": refused for some recipients, a copy for them is in " +
            JoinPath(failedDir, written.name) + ": " + OneLine(answer));
    return true;
  }

  // Writes a refused OUTBOX message (or, as copy, the message for its
  // refused recipients) into the failed directory beside OUTBOX, with its
  // answer; false, and reported, when it cannot be written.
  bool WriteIntoFailed(const std::string& failedDir, const std::string& text,
                       const std::string& answer, const std::string& shown, bool copy = false) {
    if (::mkdir(failedDir.c_str(), 0700) != 0 && errno != EEXIST) {
      report_(failedDir + ": cannot be made: " + std::strerror(errno));
    }
    const WrittenFile moved = WriteNewFile(failedDir, text, "OUT");
    if (!moved.status.ok()) {
      report_(shown + ": refused (" + OneLine(answer) + "), and cannot be written into " +
              failedDir + ": " + moved.status.reason);
      return false;
    }
    WriteAnswer(failedDir, moved.name, answer);
    ++counts_.failed;
    report_(shown +
            (copy ? ": refused for some recipients, a copy for them is in " : ": moved into ") +
            JoinPath(failedDir, moved.name) + ": " + OneLine(answer));
    return true;
  }

  // Text before the first message of OUTBOX, which no writer leaves, would
  // run on into the last message of a spool that holds some: it is refused
  // into "failed" at once, as it would be at the start of the spool, and
  // line ends there are dropped. False when it cannot be set aside.
  bool TakeOffTextBeforeFirstMessage(std::string& bytes, const std::string& outbox) {
    const std::vector<OutboxEntry> entries = SplitOutbox(bytes);
    std::size_t messageBytes = 0;
    for (const OutboxEntry& entry : entries) {
      if (entry.isMessage) messageBytes += entry.Text().size();
    }
    const std::size_t first = bytes.size() - messageBytes;
    if (first == 0) return true;
    if (!entries.empty() && !entries.front().isMessage &&
        !WriteIntoFailed(JoinPath(DirectoryOf(outbox), "failed"), entries.front().Text(),
                         std::string(kNoMessage), outbox + " (text before its first message)")) {
      return false;
    }
    bytes.erase(0, first);
    return true;
  }

  // Moves the messages of OUTBOX into the spool under the writer's lock:
  // the fcntl write lock of the whole file, as mail programs lock a
  // mailbox. Such a lock goes with any close of the file by this process,
  // so the file is read through the locked descriptor only.
  bool TakeOutbox(const std::string& outbox, const std::string& spool) {
    const int fd = ::open(outbox.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) report_(outbox + ": cannot open: " + std::strerror(errno));
      return errno == ENOENT;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    bool locked = false;
    const long attempts = std::max(1L, config_.keys.OUTBOX_LOCK_WAIT * 10);
    for (long attempt = 0; attempt < attempts && !locked; ++attempt) {
      locked = ::fcntl(fd, F_SETLK, &lock) == 0;
      if (!locked && attempt + 1 < attempts) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    if (!locked) {
      ::close(fd);
      report_(outbox + ": being written; left for the next run");
      return true;
    }
    std::string bytes;
    bool ok = ReadLocked(fd, bytes);
    if (!ok) report_(outbox + ": cannot read: " + std::strerror(errno));
    if (ok && !bytes.empty()) {
      struct stat before {};
      const off_t spoolSize = ::stat(spool.c_str(), &before) == 0 ? before.st_size : 0;
      // Into a spool that holds messages already, those of OUTBOX go as
      // messages of their own: text before the first one is set aside, and
      // the first begins on a line of its own even when the last line of
      // the spool has no end (it would run on into the last kept message).
      if (spoolSize > 0) ok = TakeOffTextBeforeFirstMessage(bytes, outbox);
      if (ok && spoolSize > 0 && !bytes.empty() && !EndsInLineEnd(spool)) bytes.insert(0, "\r\n");
      const WrittenFile copied = ok ? AppendToFile(spool, bytes) : WrittenFile{};
      if (ok && !copied.status.ok()) {
        ok = false;
        // A full disk takes part of the messages: the spool would then end
        // in half a message, sent later as if whole, and the messages would
        // go again from OUTBOX. The spool loses what it got.
        report_(spool + ": cannot write: " + copied.status.reason);
        CutSpoolBack(spool, spoolSize);
      } else if (ok && (::ftruncate(fd, 0) != 0 || ::fsync(fd) != 0)) {
        // The messages would then be in both files and go twice: the spool
        // loses them again and they wait in OUTBOX.
        report_(outbox + ": cannot be emptied: " + std::strerror(errno));
        CutSpoolBack(spool, spoolSize);
        ok = false;
      }
    }
    ::close(fd);  // which also lets the lock go
    return ok;
  }

  // Takes the spool back to the size it had before the messages of OUTBOX
  // were added; a spool that was not there goes again.
  void CutSpoolBack(const std::string& spool, off_t size) {
    const bool cut = size == 0 ? ::unlink(spool.c_str()) == 0 || errno == ENOENT
                               : ::truncate(spool.c_str(), size) == 0;
    if (!cut) report_(spool + ": cannot be cut back: " + std::strerror(errno));
  }

  static bool EndsInLineEnd(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char last = '\n';
    struct stat info {};
    if (::fstat(fd, &info) == 0 && info.st_size > 0 &&
        ::pread(fd, &last, 1, info.st_size - 1) != 1) {
      last = '\n';
    }
    ::close(fd);
    return last == '\n';
  }

  static bool ReadLocked(int fd, std::string& bytes) {
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      bytes.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
  }

  void SendOutbox() {
    if (config_.settings.OUTBOX.empty()) return;
    // Without OUTBOX there may still be messages kept in the spool beside it.
    HostPath host = ResolveExisting(config_.files, config_.settings.OUTBOX.view());
    if (!host) host = ResolveForCreate(config_.files, config_.settings.OUTBOX.view());
    if (!host) return;
    const std::string spool = OutboxSpoolPath(*host);
    if (!Halted() && !TakeOutbox(*host, spool)) return;
    const Result<std::string> text = ReadWholeFile(spool);
    if (!text) {
      if (text.status().errnoValue != ENOENT) {
        report_(spool + ": cannot read: " + text.status().reason);
      }
      return;
    }
    std::vector<OutboxEntry> entries = SplitOutbox(*text);
    std::vector<std::string> waiting;  // the texts that stay in the spool
    const std::string failedDir = JoinPath(DirectoryOf(*host), "failed");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      OutboxEntry& entry = entries[i];
      if (Halted()) {
        ++counts_.kept;
        waiting.push_back(entry.Text());
        continue;
      }
      const SubmitResult result = HandOutboxEntry(entry);
      const std::string shown = *host + " (message " + std::to_string(i + 1) + ")";
      SpoolOutcome outcome = SettleOutboxEntry(entry, result, failedDir, shown);
      if (outcome.stays) waiting.push_back(outcome.stays.value());
      // The spool is rewritten after every message, so that a crash sends
      // at most the message in hand again.
      std::string rest;
      for (const std::string& kept : waiting) rest += kept;
      for (std::size_t j = i + 1; j < entries.size(); ++j) rest += entries[j].Text();
      if (!RewriteSpool(spool, rest)) {
        if (outcome.stays == entry.Text()) continue;
        // The spool still holds the message in hand as it was: it goes
        // again on the next run. Every further message would too, so the
        // rest waits for a disk that takes the spool again.
        report_(shown + ": " + (outcome.sentToSome ? "sent" : "moved aside") +
                ", but the spool cannot record it: it is tried again on the next run");
        halted_ = true;
        continue;
      }
      if (outcome.refusedCopy) {
        SetAsideFromOutbox(failedDir, *outcome.refusedCopy, outcome.refusedAnswer, shown);
      }
    }
  }

  // What becomes of an OUTBOX message in the spool: the text that stays
  // there (none when it is done with), and a copy for its refused
  // recipients to set aside once the spool no longer names those who had
  // it.
  struct SpoolOutcome {
    std::optional<std::string> stays;
    std::optional<std::string> refusedCopy;
    std::string refusedAnswer;
    bool sentToSome = false;
  };

  SpoolOutcome SettleOutboxEntry(const OutboxEntry& entry, const SubmitResult& result,
                                 const std::string& failedDir, const std::string& shown) {
    SpoolOutcome outcome;
    if (result.status == SubmitStatus::kServerTrouble) {
      NoteKept(shown, result.answer, true);
      outcome.stays = entry.Text();
      return outcome;
    }
    const SortedRecipients sorted = SortRecipients(entry.parsed.envelope, result);
    if (!entry.isMessage || (sorted.sent.empty() && sorted.due.empty())) {
      if (!WriteIntoFailed(failedDir, entry.Text(), sorted.refusedAnswer, shown)) {
        ++counts_.kept;
        outcome.stays = entry.Text();
      }
      return outcome;
    }
    outcome.sentToSome = !sorted.sent.empty();
    if (!sorted.Mixed() && !sorted.sent.empty()) {
      ++counts_.sent;
      return outcome;
    }
    if (!sorted.Mixed()) {
      NoteKept(shown, sorted.dueAnswer);
      outcome.stays = entry.Text();
      return outcome;
    }
    const std::string refusedCopy = WithDueRecipients(entry, sorted.refused);
    if (sorted.sent.empty()) {
      // Nobody has it yet: a stop after the copy only refuses them again.
      if (!WriteIntoFailed(failedDir, refusedCopy, sorted.refusedAnswer, shown, true)) {
        NoteKept(shown, sorted.dueAnswer);
        outcome.stays = entry.Text();
        return outcome;
      }
    } else {
      ++counts_.sent;
      if (!sorted.refused.empty()) {
        outcome.refusedCopy = refusedCopy;
        outcome.refusedAnswer = sorted.refusedAnswer;
      }
    }
    if (!sorted.due.empty()) {
      NoteKept(shown, sorted.dueAnswer);
      outcome.stays = WithDueRecipients(entry, sorted.due);
    }
    return outcome;
  }

  // The copy for the refused recipients of a message sent to others:
  // refused all the same when it cannot be written, and the run says so.
  void SetAsideFromOutbox(const std::string& failedDir, const std::string& copy,
                          const std::string& answer, const std::string& shown) {
    if (!WriteIntoFailed(failedDir, copy, answer, shown, true)) ++counts_.failed;
  }

  // False when the spool cannot be written (a full disk): it is then as it was.
  bool RewriteSpool(const std::string& spool, const std::string& rest) {
    if (rest.empty()) {
      if (::unlink(spool.c_str()) != 0 && errno != ENOENT) {
        report_(spool + ": cannot be removed: " + std::strerror(errno));
        return false;
      }
      return true;
    }
    const WrittenFile written = ReplaceFile(spool, rest);
    if (!written.status.ok()) {
      report_(spool + ": cannot write: " + written.status.reason);
      return false;
    }
    return true;
  }

  const GatewayConfig& config_;
  Submitter& submitter_;
  SendCounts& counts_;
  const std::function<void(const std::string&)>& report_;
  const std::function<bool()>& stop_;
  bool halted_ = false;
};

}  // namespace

void SendOutgoingMail(const GatewayConfig& config, Submitter& submitter, SendCounts& counts,
                      const std::function<void(const std::string&)>& report,
                      const std::function<bool()>& stop) {
  SendRun(config, submitter, counts, report, stop).Run();
}

}  // namespace tarnwick::gateway
