#include "gateway/import.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "gateway/message_text.h"
#include "gateway/safe_files.h"

namespace tarnwick::gateway {
namespace {

// How an archive's message is named in messages: the file, and its place
// in an mbox.
std::string Shown(const ImportSource& source, int number) {
  return source.path + ": message " + std::to_string(number);
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ">From ", ">>From " ... lose one ">": the quoting an mbox writer adds
// in front of body lines that would otherwise start a new message.
void UnquoteFromLine(std::string& line) {
  std::size_t quotes = 0;
  while (quotes < line.size() && line[quotes] == '>') ++quotes;
  // Only quotes directly before "From " count: ">>From x" has quotes = 2 and becomes ">From x",
  // while "> From x" stays as it is.
  if (quotes > 0 && line.compare(quotes, 5, "From ") == 0) line.erase(0, 1);
}

// The bytes of a file, block by block, to the reader; fails when the file
// cannot be read.
Status ReadInBlocks(const std::string& path, const std::function<bool(std::string_view)>& reader) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus(errno, path);
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Status failure = ErrnoStatus(errno, path);
      ::close(fd);
      return failure;
    }
    if (n == 0 || !reader(std::string_view(buffer, static_cast<std::size_t>(n)))) break;
  }
  ::close(fd);
  return {};
}

// One message of the archive, written as it is read: kept unless it is
// there already, refused when it is none or too large.
class ImportedMessage {
 public:
  ImportedMessage(const std::string& newMailDirectory, std::uint64_t limit)
      : directory_(newMailDirectory), limit_(limit), file_(newMailDirectory, limit) {}

  void Add(std::string_view raw) { file_.Add(raw); }

  // The error that stops the import, else ok.
  Status Finish(const std::string& shown, SeenList& seen, ImportCounts& counts) {
    if (const Status& written = file_.writeStatus(); !written.ok()) {
      return ErrnoStatus(written.errnoValue, directory_);
    }
    if (file_.tooLarge()) {
      counts.tooLarge.push_back(shown + ": larger than MAX_MESSAGE_MB=" +
                                std::to_string(limit_ >> 20) + "; not imported");
      return {};
    }
    // What is no message stays refused however often it is imported; the
    // key covers the whole text, its last line too.
    if (!file_.EndText()) {
      file_.Discard();
      ++counts.refused;
      return {};
    }
    const std::string key = file_.Key();
    if (seen.Has(key)) {
      file_.Discard();
      ++counts.alreadyThere;
      return {};
    }
    const Delivery delivery = file_.Keep();
    if (delivery.status != DeliveryStatus::kDelivered) {
      return FailedStatus(directory_, delivery.reason);
    }
    if (Status added = seen.Add(key); !added.ok()) return added;
    ++counts.imported;
    return {};
  }

 private:
  std::string directory_;
  std::uint64_t limit_;
  IncomingFile file_;
};

std::vector<std::string> MaildirMessages(const std::string& maildir, std::int64_t& bytes) {
  std::vector<std::string> files;
  for (const char* sub : {"/new", "/cur"}) {
    const std::string directory = maildir + sub;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] == '.') continue;
      const std::string path = directory + "/" + entry->d_name;
      struct stat info {};
      if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
      files.push_back(path);
      bytes += info.st_size;
    }
    ::closedir(dir);
  }
  // Maildir names begin with the time of delivery: name order is arrival order.
  std::sort(files.begin(), files.end(),
            [](const std::string& a, const std::string& b) { return NameOf(a) < NameOf(b); });
  return files;
}

}  // namespace

MboxSplitter::MboxSplitter(MboxSink sink) : sink_(std::move(sink)) {}

void MboxSplitter::Add(std::string_view chunk) {
  std::size_t i = 0;
  while (i < chunk.size()) {
    const std::size_t end = chunk.find('\n', i);
    const std::size_t stop = end == std::string_view::npos ? chunk.size() : end;
    if (longLine_ == LongLine::kNone) {
      // The start of a line is held until it ends or fills the buffer.
      const std::size_t take = std::min(stop - i, kLineStart - line_.size());
      line_.append(chunk.substr(i, take));
      i += take;
      if (i == end) {
        ++i;
        WholeLine();
      } else if (line_.size() >= kLineStart) {
        LongLineStart();
      }
      continue;
    }
    if (longLine_ == LongLine::kContent) LongLinePiece(chunk.substr(i, stop - i));
    i = stop;
    if (i == end) {
      ++i;
      if (longLine_ == LongLine::kContent) Emit("\n");
      longLine_ = LongLine::kNone;
      heldCr_ = false;
    }
  }
}

void MboxSplitter::Finish() {
  if (longLine_ == LongLine::kContent) Emit("\n");
  if (longLine_ == LongLine::kNone && !line_.empty()) WholeLine();
  longLine_ = LongLine::kNone;
  if (inMessage_) EndMessage();
  inMessage_ = false;
}

// The empty line before a separator belongs to the mbox, not the message
// (unless it is all the message has).
void MboxSplitter::EndMessage() {
  if (heldEmpty_ && !addedAny_) Emit("\n");
  heldEmpty_ = false;
  sink_.end();
}

void MboxSplitter::Emit(std::string_view bytes) {
  addedAny_ = true;
  sink_.add(bytes);
}

// A message begins at a "From " line at the start or after an empty line.
bool MboxSplitter::Separator(std::string_view line) {
  if (!previousEmpty_ || !line.starts_with("From ")) return false;
  if (inMessage_) EndMessage();
  sink_.begin();
  inMessage_ = true;
  heldEmpty_ = false;
  addedAny_ = false;
  previousEmpty_ = false;
  return true;
}

void MboxSplitter::WholeLine() {
  if (!line_.empty() && line_.back() == '\r') line_.pop_back();
  if (!Separator(line_)) {
    previousEmpty_ = line_.empty();
    if (inMessage_ && line_.empty()) {
      if (heldEmpty_) Emit("\n");
      heldEmpty_ = true;
    } else if (inMessage_) {
      Content();
      Emit("\n");
    }
  }
  line_.clear();
}

void MboxSplitter::LongLineStart() {
  longLine_ = LongLine::kSkipped;
  if (!Separator(line_)) {
    previousEmpty_ = false;
    if (inMessage_) {
      longLine_ = LongLine::kContent;
      heldCr_ = false;
      if (line_.back() == '\r') {
        line_.pop_back();
        heldCr_ = true;
      }
      Content();
    }
  }
  line_.clear();
}

void MboxSplitter::LongLinePiece(std::string_view piece) {
  if (piece.empty()) return;
  // A CR is held back until it shows whether it ends the line.
  if (heldCr_) Emit("\r");
  heldCr_ = piece.back() == '\r';
  if (heldCr_) piece.remove_suffix(1);
  Emit(piece);
}

void MboxSplitter::Content() {
  if (heldEmpty_) Emit("\n");
  heldEmpty_ = false;
  UnquoteFromLine(line_);
  Emit(line_);
}

std::vector<std::string> SplitMbox(std::string_view text) {
  std::vector<std::string> messages;
  MboxSplitter splitter({[&messages] { messages.emplace_back(); },
                         [&messages](std::string_view bytes) { messages.back().append(bytes); },
                         [] {}});
  splitter.Add(text);
  splitter.Finish();
  return messages;
}

Status OpenImportSource(const std::string& path, ImportSource& source) {
  source = ImportSource{};
  source.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return ErrnoStatus(errno, path);
  if (S_ISDIR(info.st_mode)) {
    if (!IsDirectory(path + "/cur") && !IsDirectory(path + "/new")) {
      return FailedStatus(path, "a directory that is not a Maildir (no cur or new in it)");
    }
    source.isMaildir = true;
    source.files = MaildirMessages(path, source.bytes);
    return {};
  }
  if (!S_ISREG(info.st_mode)) return FailedStatus(path, "neither a file nor a Maildir");
  source.bytes = info.st_size;
  return {};
}

Status ImportSourceInto(const ImportSource& source, const std::string& newMailDirectory,
                        SeenList& seen, ImportCounts& counts, std::int64_t& done,
                        const ImportProgress& progress, std::uint64_t limit,
                        const std::function<bool()>& stop) {
  const auto reading = [&done, &progress](std::string_view block) {
    done += static_cast<std::int64_t>(block.size());
    progress(done);
  };
  Status problem;
  if (source.isMaildir) {
    for (const std::string& file : source.files) {
      ImportedMessage message(newMailDirectory, limit);
      if (stop()) return {};
      Status read = ReadInBlocks(file, [&](std::string_view block) {
        message.Add(block);
        reading(block);
        return true;
      });
      if (!read.ok()) return read;
      problem = message.Finish(file, seen, counts);
      if (!problem.ok()) return problem;
    }
    return {};
  }
  // A file that does not begin as an mbox is one message (as saved by a
  // mail program).
  std::unique_ptr<ImportedMessage> message;
  int number = 0;
  MboxSplitter splitter({[&] {
                           message = std::make_unique<ImportedMessage>(newMailDirectory, limit);
                           ++number;
                         },
                         [&](std::string_view bytes) {
                           if (problem.ok()) message->Add(bytes);
                         },
                         [&] {
                           if (problem.ok()) {
                             problem = message->Finish(Shown(source, number), seen, counts);
                           }
                           message.reset();
                         }});
  bool first = true;
  bool oneMessage = false;
  Status read = ReadInBlocks(source.path, [&](std::string_view block) {
    if (first) {
      oneMessage = !block.starts_with("From ");
      if (oneMessage) message = std::make_unique<ImportedMessage>(newMailDirectory, limit);
      first = false;
    }
    if (oneMessage) {
      message->Add(block);
    } else {
      splitter.Add(block);
    }
    reading(block);
    return problem.ok() && !stop();
  });
  if (!read.ok()) return read;
  if (first) {
    // An empty file is one message too (that is none).
    oneMessage = true;
    message = std::make_unique<ImportedMessage>(newMailDirectory, limit);
  }
  // A stop asked for leaves the message in hand out (its file goes with
  // it); the next import takes it.
  if (!problem.ok() || stop()) return problem;
  if (oneMessage) return message->Finish(source.path, seen, counts);
  splitter.Finish();
  return {};
}

}  // namespace tarnwick::gateway
