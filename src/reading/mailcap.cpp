/*
 * Turns mailcap text into entries, picks the one that fits a media type, and builds a shell
 * command line and a file suffix from it. A search reads the configured files anew, cuts each into
 * logical lines and then fields, and stops at the first entry that matches and passes its test.
 * The caller hands that entry to the last two functions. Backslash pairs other than "\;" survive
 * the parsing and are resolved only when the command line is built.
 */
#include "reading/mailcap.h"

#include <algorithm>

#include "platform/ascii.h"
#include "reading/text_tools.h"

namespace tarnwick {
namespace {

using ascii::LowerCopy;
using text::Trimmed;

// The logical lines of the text: continuations joined, comments dropped.
std::vector<std::string> LogicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  // The round with at equal to the size yields an empty piece; it flushes a line whose
  // continuation backslash stands just before the final line feed.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(at, end - at);
    // The carriage return goes first, or a "\" before CR LF would not be the last character and
    // the continuation would be missed.
    if (!piece.empty() && piece.back() == '\r') piece.remove_suffix(1);
    at = end + 1;
    if (!piece.empty() && piece.back() == '\\') {
      piece.remove_suffix(1);
      line += piece;
      continue;
    }
    line += piece;
    const std::string_view kept = Trimmed(line);
    // kept points into line, so it is copied out before line is cleared.
    if (!kept.empty() && kept.front() != '#') lines.emplace_back(kept);
    line.clear();
  }
  return lines;
}

// The fields of a line, "\;" kept as ";" inside a field.
std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      if (line[i + 1] == ';') {
        fields.back() += ';';
      } else {
        // The backslash stays for MailcapCommandLine to drop: "\%" must arrive there whole to
        // become a plain "%" and not start a code.
        fields.back() += line[i];
        fields.back() += line[i + 1];
      }
      ++i;
    } else if (line[i] == ';') {
      fields.emplace_back();
    } else {
      fields.back() += line[i];
    }
  }
  for (std::string& field : fields) field = std::string(Trimmed(field));
  return fields;
}

bool TypeMatches(std::string_view entryType, std::string_view mediaType) {
  const std::string entry = LowerCopy(entryType);
  const std::string wanted = LowerCopy(mediaType);
  if (entry == wanted) return true;
  const std::size_t slash = entry.find('/');
  // The cut is made on a view of entry; substr on the string itself would return a temporary and
  // leave major dangling.
  const std::string_view major = slash == std::string::npos
                                     ? std::string_view(entry)
                                     : std::string_view(entry).substr(0, slash);
  const bool wildcard = slash == std::string::npos || entry.substr(slash + 1) == "*";
  return wildcard && wanted.size() > major.size() && wanted.compare(0, major.size(), major) == 0 &&
         wanted[major.size()] == '/';
}

// Letters of text that a command line may carry unquoted.
std::string Tame(std::string_view text) {
  std::string tame;
  for (const char c : text) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '-' || c == '+' ||
                         c == '_';
    // Other characters are dropped, not escaped: "text/x y;z" becomes "text/xyz".
    if (allowed) tame += c;
  }
  return tame;
}

}  // namespace

std::vector<MailcapEntry> ParseMailcap(std::string_view text) {
  std::vector<MailcapEntry> entries;
  for (const std::string& line : LogicalLines(text)) {
    const std::vector<std::string> fields = Fields(line);
    if (fields.size() < 2 || fields[0].empty() || fields[1].empty()) continue;
    MailcapEntry entry;
    entry.type = fields[0];
    entry.command = fields[1];
    for (std::size_t i = 2; i < fields.size(); ++i) {
      const std::string& field = fields[i];
      const std::size_t equals = field.find('=');
      // Without "=" the count is npos and the whole field is the key, so flags and "key=value"
      // fields share this path. Only the first "=" parts them; later ones stay in the value.
      const std::string key = LowerCopy(Trimmed(field.substr(0, equals)));
      const std::string value = equals == std::string::npos
                                    ? std::string()
                                    : std::string(Trimmed(field.substr(equals + 1)));
      if (key == "copiousoutput") entry.copiousOutput = true;
      if (key == "test") entry.test = value;
      if (key == "nametemplate") entry.nameTemplate = value;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<MailcapEntry> FindMailcapEntry(const FileSystem& files, ProcessRunner& processes,
                                             std::string_view mediaType) {
  constexpr int kTestSeconds = 5;
  for (const std::string& path : files.mailcapFiles) {
    Result<File> file = TryOpenFile(files, path, OpenMode::kRead);
    if (!file) continue;
    std::string text;
    char block[16384];
    constexpr std::size_t kMostRead = 1 << 20;  // a mailcap file is small
    // The size is checked before each read, so at most 64 full blocks of 16384 bytes, exactly 1
    // MiB, are taken.
    while (text.size() < kMostRead) {
      const std::size_t got = file->ReadSome(block, sizeof block);
      text.append(block, got);
      if (got < sizeof block) break;
    }
    for (MailcapEntry& entry : ParseMailcap(text)) {
      if (!TypeMatches(entry.type, mediaType)) continue;
      // The type is compared first, so test commands run only for entries that could be chosen.
      if (!entry.test.empty() && !processes.Filter(entry.test, "", kTestSeconds)) continue;
      return std::move(entry);
    }
  }
  return std::nullopt;
}

std::string MailcapCommandLine(const MailcapEntry& entry, std::string_view mediaType,
                               std::string_view path) {
  std::string line;
  bool hadFile = false;
  const std::string_view command = entry.command;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == '\\' && i + 1 < command.size()) {
      line += command[++i];
      continue;
    }
    if (c != '%' || i + 1 >= command.size()) {
      line += c;
      continue;
    }
    const char what = command[++i];
    if (what == 's') {
      // The path goes quoted for the shell; quotes the entry put around
      // %s itself give way to them.
      const bool quoted = !line.empty() && (line.back() == '\'' || line.back() == '"') &&
                          i + 1 < command.size() && command[i + 1] == line.back();
      // In "xv '%s' &" line now ends with the opening quote: it is popped, and ++i passes the
      // closing one, so the path is not quoted twice.
      if (quoted) {
        line.pop_back();
        ++i;
      }
      line += ShellQuote(path);
      hadFile = true;
    } else if (what == 't') {
      line += Tame(mediaType);
    } else if (what == '{') {
      const std::size_t close = command.find('}', i);
      // i is left on the "}" and the loop steps past it; without a "}" the rest of the command is
      // dropped.
      i = close == std::string_view::npos ? command.size() : close;
    } else if (what == '%') {
      line += '%';
    } else {
      line += '%';
      line += what;
    }
  }
  // The parentheses give the file to the command as a whole; in "a | b" a bare "<" would feed only
  // b.
  if (!hadFile) line = "(" + line + ") < " + ShellQuote(path);
  return line;
}

std::string MailcapFileSuffix(const MailcapEntry& entry, std::string_view fileName) {
  const std::size_t at = entry.nameTemplate.find("%s");
  if (at != std::string::npos) {
    std::string suffix = Tame(entry.nameTemplate.substr(at + 2));
    // Tame lets "/" through for media types, but in a suffix it would point into another
    // directory, so such a template gives way to the file name.
    if (!suffix.empty() && suffix.find('/') == std::string::npos) return suffix;
  }
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::string extension;
  for (const char c : fileName.substr(dot + 1)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) extension += c;
  }
  // The length counts only the letters and digits kept: "a.tar.gz" gives ".gz", while "a." or an
  // extension of 11 letters gives none.
  return extension.empty() || extension.size() > 10 ? std::string() : "." + extension;
}

}  // namespace tarnwick
