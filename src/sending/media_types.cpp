#include "sending/media_types.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/ascii.h"

namespace tarnwick {
namespace {

// Debian's lines are under 100 characters; a longer one is kept whole.
constexpr std::size_t kLongestTableLine = 4096;

using ascii::LowerAscii;
using ascii::LowerCopy;

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    fields.push_back(line.substr(start, end - start));
    at = end;
  }
  return fields;
}

// A token of RFC 2045: printable ASCII without blanks and the tspecials.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte <= 0x20 || byte >= 0x7F) return false;
    if (std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// "type/subtype" made of two tokens: the only text that goes into the
// Content-Type line, whatever else the table holds.
bool IsMediaType(std::string_view text) {
  const std::size_t slash = text.find('/');
  return slash != std::string_view::npos && IsToken(text.substr(0, slash)) &&
         IsToken(text.substr(slash + 1));
}

void AddTableLine(MediaTypeTable& table, std::string_view line) {
  line = line.substr(0, line.find('#'));
  const std::vector<std::string_view> fields = Fields(line);
  if (fields.size() < 2 || !IsMediaType(fields[0])) return;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    table.byExtension.emplace(LowerCopy(fields[i]), std::string(fields[0]));
  }
}

// The extension of the file name: what follows its last ".", when the dot
// neither begins nor ends the name.
std::string_view ExtensionOf(std::string_view path) {
  const std::size_t cut = path.find_last_of("\\/");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

MediaTypeTable ReadMediaTypeTable(const FileSystem& files) {
  MediaTypeTable table;
  Result<File> file = TryOpenFile(files, files.mediaTypesFile, OpenMode::kRead);
  if (!file) return table;
  TextReader reader(std::move(*file));
  while (!reader.AtEnd()) AddTableLine(table, reader.ReadLine(kLongestTableLine));
  return table;
}

std::string MediaTypeOf(const MediaTypeTable& table, std::string_view path) {
  const std::string_view extension = ExtensionOf(path);
  if (extension.empty()) return std::string(kOctetStream);
  const auto found = table.byExtension.find(LowerCopy(extension));
  return found == table.byExtension.end() ? std::string(kOctetStream) : found->second;
}

std::string MediaTypeForFile(const FileSystem& files, std::string_view path) {
  return MediaTypeOf(ReadMediaTypeTable(files), path);
}

}  // namespace tarnwick
