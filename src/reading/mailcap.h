#pragma once
// The programs the mailcap files (RFC 1524; Debian's mailcap package keeps
// /etc/mailcap) name for a media type, and the command line that opens a
// part saved to a file of its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"

namespace tarnwick {

struct MailcapEntry {
  std::string type;            // "application/pdf", "image/*", "text"
  std::string command;         // the view command, %s where the file goes
  std::string test;            // a command that must succeed for the entry to count; empty: none
  std::string nameTemplate;    // "%s.pdf": how the file is to be named; empty: none
  bool copiousOutput = false;  // the command writes text to be read in the viewer
};

// The entries of one mailcap file's text, in file order: comments and
// empty lines skipped, lines ending in "\" joined with the next,
// fields parted by ";" ("\;" stands for a ";" of the command).
std::vector<MailcapEntry> ParseMailcap(std::string_view text);

// The first entry of the files (FileSystem::mailcapFiles, in order) for the
// media type (compared without regard to case; "type/*" and "type" alone
// match every subtype) whose test, if it has one, succeeds when run.
std::optional<MailcapEntry> FindMailcapEntry(const FileSystem& files, ProcessRunner& processes,
                                             std::string_view mediaType);

// The command line of the entry for the file: %s becomes the file's path
// quoted for the shell (quotes the entry put around %s give way to them),
// %t the media type with nothing but letters, digits and "/.+-_" (it comes
// from the message) and %{name} nothing; "%%" is "%". Without a %s the
// file goes to the command's standard input.
std::string MailcapCommandLine(const MailcapEntry& entry, std::string_view mediaType,
                               std::string_view path);

// The suffix the file is to be named with: what follows %s in the entry's
// name template (".pdf"), else the extension of the part's own file name
// (letters and digits only), else none.
std::string MailcapFileSuffix(const MailcapEntry& entry, std::string_view fileName);

}  // namespace tarnwick
