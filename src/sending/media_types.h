#pragma once
// The media type an attached file is declared with, from its name's
// extension through the system's table (FileSystem::mediaTypesFile, lines
// "type/subtype ext ext ..." with "#" comments).

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/files.h"

namespace tarnwick {

// Declared when the name has no extension or the table does not know it.
inline constexpr std::string_view kOctetStream = "application/octet-stream";

// The table's media types by lower-case extension; the first line that
// names an extension sets its type.
struct MediaTypeTable {
  std::unordered_map<std::string, std::string> byExtension;
};

// The table as the file holds it; empty when the file cannot be read.
MediaTypeTable ReadMediaTypeTable(const FileSystem& files);

// The media type of a file name (directories before it are skipped),
// its extension compared without regard to letter case.
std::string MediaTypeOf(const MediaTypeTable& table, std::string_view path);

// The same for one file, reading the table for it: for a single lookup.
// A writer of several parts reads the table once and asks MediaTypeOf.
std::string MediaTypeForFile(const FileSystem& files, std::string_view path);

}  // namespace tarnwick
