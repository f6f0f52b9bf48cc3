/*
 * Brings archived mail into the new-mail directory in two steps: OpenImportSource decides whether
 * a path is a Maildir or a single file and measures it, then ImportSourceInto reads the bytes and
 * passes one message at a time to ImportOne. There a message is converted, looked up by its key in
 * the caller's SeenList, written, and only then recorded. Messages that are refused or already
 * known are counted and passed over, while a read or write error ends the run with its text.
 */
#include "gateway/import.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "gateway/message_text.h"
#include "gateway/safe_files.h"

namespace tarnwick::gateway {
namespace {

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

// One message taken from the archive: imported unless it is there already.
std::string ImportOne(std::string_view raw, const std::string& newMailDirectory, SeenList& seen,
                      ImportCounts& counts) {
  const std::optional<std::string> text = ToNewMailText(raw);
  if (!text) {
    ++counts.refused;
    return {};
  }
  // The key is taken from the converted text, so copies with LF and with CR LF line ends get the
  // same checksum when there is no Message-ID.
  const std::string key = MessageKey(*text);
  if (seen.Has(key)) {
    ++counts.alreadyThere;
    return {};
  }
  // Converting again inside DeliverMessage changes nothing, since this text already starts with a
  // header line and has CR LF ends.
  const Delivery delivery = DeliverMessage(newMailDirectory, *text);
  if (delivery.status != DeliveryStatus::kDelivered)
    return newMailDirectory + ": " + delivery.reason;
  if (!seen.Add(key)) return seen.path() + ": " + std::strerror(errno);
  ++counts.imported;
  return {};
}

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

std::vector<std::string> SplitMbox(std::string_view text) {
  std::vector<std::string> messages;
  std::string current;
  bool inMessage = false;
  // Starts as true so that a "From " line at the very top of the text counts as a separator.
  bool previousEmpty = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(pos, end - pos));
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A message begins at a "From " line at the start or after an empty line.
    if (previousEmpty && line.starts_with("From ")) {
      if (inMessage) {
        // The empty line before the separator belongs to the mbox, not the message.
        if (current.size() >= 1 && current.ends_with("\n\n")) current.pop_back();
        messages.push_back(std::move(current));
      }
      current.clear();
      inMessage = true;
      previousEmpty = false;
      continue;
    }
    previousEmpty = line.empty();
    // Text before the first separator belongs to no message and is dropped.
    if (!inMessage) continue;
    UnquoteFromLine(line);
    current += line;
    current += '\n';
  }
  if (inMessage) {
    // The last message loses its closing empty line too, so its text, and thus its checksum,
    // doesn't depend on where it stood in the archive.
    if (current.ends_with("\n\n")) current.pop_back();
    messages.push_back(std::move(current));
  }
  return messages;
}

std::string OpenImportSource(const std::string& path, ImportSource& source) {
  source = ImportSource{};
  source.path = path;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path + ": " + std::strerror(errno);
  if (S_ISDIR(info.st_mode)) {
    // One of the two is enough; MaildirMessages passes over the one it can't open.
    if (!IsDirectory(path + "/cur") && !IsDirectory(path + "/new")) {
      return path + ": a directory that is not a Maildir (no cur or new in it)";
    }
    source.isMaildir = true;
    source.files = MaildirMessages(path, source.bytes);
    return {};
  }
  if (!S_ISREG(info.st_mode)) return path + ": neither a file nor a Maildir";
  source.bytes = info.st_size;
  return {};
}

std::string ImportSourceInto(const ImportSource& source, const std::string& newMailDirectory,
                             SeenList& seen, ImportCounts& counts, std::int64_t& done,
                             const ImportProgress& progress) {
  std::string bytes;
  if (source.isMaildir) {
    for (const std::string& file : source.files) {
      if (!ReadWholeFile(file, bytes)) return file + ": " + std::strerror(errno);
      if (std::string error = ImportOne(bytes, newMailDirectory, seen, counts); !error.empty()) {
        return error;
      }
      done += static_cast<std::int64_t>(bytes.size());
      progress(done);
    }
    return {};
  }
  if (!ReadWholeFile(source.path, bytes)) return source.path + ": " + std::strerror(errno);
  // A file that does not begin as an mbox is one message (as saved by a mail program).
  std::vector<std::string> messages;
  if (bytes.starts_with("From ")) {
    messages = SplitMbox(bytes);
  } else {
    messages.push_back(std::move(bytes));
  }
  const std::int64_t start = done;
  // Taken from source.bytes because bytes may have been moved into messages by now.
  const std::int64_t total = source.bytes;
  std::int64_t seenBytes = 0;
  for (const std::string& message : messages) {
    if (std::string error = ImportOne(message, newMailDirectory, seen, counts); !error.empty()) {
      return error;
    }
    seenBytes += static_cast<std::int64_t>(message.size());
    // Message sizes leave out separator lines and removed quotes, so the sum usually falls short;
    // the min keeps it from passing the total if the file has grown since it was measured. With
    // 1000 bytes and messages of 400 and 500, progress reads 400, 900 and, from the last step
    // below, 1000.
    done = start + std::min(seenBytes, total);
    progress(done);
  }
  done = start + total;
  progress(done);
  return {};
}

}  // namespace tarnwick::gateway
