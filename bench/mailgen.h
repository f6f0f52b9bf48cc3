#pragma once
// Synthetic mail for the benchmark and for trying the program on large
// folders: realistic messages (Received chains, varied header lines, encoded
// words, quoted-printable and base64 parts, long lines, Hungarian letters in
// ISO-8859-2, digests) laid out as a folder file or a mailbox file. The same
// seed and size always give the same bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::mailgen {

enum class Layout {
  kFolder,       // 128-byte header, messages ended by 0x1A, LF lines
  kMailbox,      // "From " lines, LF line ends
  kMailboxCrLf,  // "From " lines, CR LF line ends
};

struct GeneratedMail {
  std::string bytes;
  std::int64_t messages = 0;
};

// Messages are added until the file holds at least targetBytes (and always
// at least one message).
GeneratedMail Generate(Layout layout, std::int64_t targetBytes, std::uint64_t seed);

// Writes bytes to a host path; false when the file cannot be written.
bool WriteHostFile(const std::string& path, std::string_view bytes);

}  // namespace tarnwick::mailgen
