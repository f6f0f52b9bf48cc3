#pragma once
// Synthetic mail for the benchmark and for trying the program on large
// folders: realistic messages (Received chains, varied header lines, encoded
// words, quoted-printable and base64 parts, long lines, Hungarian letters in
// ISO-8859-2, digests) laid out as a folder file or a mailbox file. The same
// seed and size always produce the same bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::mailgen {

enum class Layout {
  kFolder,       // 128-byte header, messages ended by 0x1A, LF lines
  kMailbox,      // "From " lines, LF line ends
  kMailboxCrLf,  // "From " lines, CR LF line ends
};

// What the messages are like.
enum class Profile {
  // Messages of about 10.7 KB: a Received chain of one to four hops, bodies
  // of up to 60 lines, a fifth multipart with base64 parts of up to 40 KB,
  // uuencoded archives and digests.
  kLarge,
  // Messages of about 1.5 KB as mailing lists and everyday mail bring them:
  // two to four Received blocks folded over several lines (now and then one
  // without a ";"), folded subjects and address lists, UTF-8 encoded words,
  // short bodies, and 3 % multipart with a small base64 part.
  kSmall,
  // Messages of about 64 MB, each one a base64 archive: a sparse mailbox,
  // whose message starts lie far apart.
  kSparse,
};

struct GeneratedMail {
  std::string bytes;
  std::int64_t messages = 0;
};

// Messages are added until the file holds at least targetBytes (and always
// at least one message).
GeneratedMail Generate(Layout layout, std::int64_t targetBytes, std::uint64_t seed,
                       Profile profile = Profile::kLarge);

// Message files of the new-mail directory as the gateway leaves them: CR LF
// lines, small-profile headers and bodies of about 4 KB in all.
std::vector<std::string> GenerateMessageFiles(int count, std::uint64_t seed);

// Writes bytes to a host path; false when the file cannot be written.
bool WriteHostFile(const std::string& path, std::string_view bytes);

}  // namespace tarnwick::mailgen
