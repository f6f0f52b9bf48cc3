// tarnwick-mailgen: writes a synthetic folder or mailbox file of a given size,
// or a new-mail directory of a given number of message files.
//   tarnwick-mailgen [--small] --folder|--mailbox|--mailbox-crlf SIZE_MB OUT [SEED]
//   tarnwick-mailgen --newmail COUNT DIR [SEED]

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "mailgen.h"

namespace {

// Prints the help and hands back exit status 2, so a caller can refuse its arguments with a single
// return. Failed writes end with status 1 instead, which lets a script tell the two apart.
int Usage() {
  std::fprintf(stderr,
               "usage: tarnwick-mailgen [--small] --folder|--mailbox|--mailbox-crlf SIZE_MB OUT "
               "[SEED]\n"
               "       tarnwick-mailgen --newmail COUNT DIR [SEED]\n"
               "  --small         messages of about 1.5 KB (default: about 10.7 KB)\n"
               "  --folder        128-byte folder header, messages ended by 0x1A, LF lines\n"
               "  --mailbox       messages begun by \"From \" lines, LF line ends\n"
               "  --mailbox-crlf  the same with CR LF line ends\n"
               "  --newmail       COUNT message files of about 4 KB, CR LF, in DIR\n");
  return 2;
}

// A missing seed is no error: the caller's preset value stays and the result is true. Text after
// the digits gives false, so "12x" is refused.
bool ReadSeed(int argc, char** argv, int at, std::uint64_t& seed) {
  if (argc <= at) return true;
  char* end = nullptr;
  seed = std::strtoull(argv[at], &end, 10);
  return *end == '\0';
}

// Reads argv unshifted: count at 2, directory at 3, seed at 4. It is reached only when --newmail
// comes first; after --small, main knows no such option and prints the usage.
int WriteNewMail(int argc, char** argv) {
  if (argc != 4 && argc != 5) return Usage();
  char* end = nullptr;
  const long count = std::strtol(argv[2], &end, 10);
  std::uint64_t seed = 1;
  // The upper limit keeps count within int for the cast below and the file numbers within eight
  // digits.
  if (*end != '\0' || count <= 0 || count > 99999999 || !ReadSeed(argc, argv, 4, seed))
    return Usage();
  const std::filesystem::path dir = argv[3];
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  const auto files = tarnwick::mailgen::GenerateMessageFiles(static_cast<int>(count), seed);
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    char name[32];
    // Padding to seven digits makes name order follow number order: M0000000.CNM, M0000001.CNM and
    // so on. From 10000000 on a name has eight digits, which still fits the buffer.
    std::snprintf(name, sizeof name, "M%07zu.CNM", i);
    if (!tarnwick::mailgen::WriteHostFile((dir / name).string(), files[i])) {
      std::fprintf(stderr, "tarnwick-mailgen: cannot write %s\n", (dir / name).c_str());
      return 1;
    }
    bytes += files[i].size();
  }
  std::printf("%s: %zu files, %zu bytes\n", argv[3], files.size(), bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  using tarnwick::mailgen::Layout;
  using tarnwick::mailgen::Profile;
  if (argc > 1 && std::string_view(argv[1]) == "--newmail") return WriteNewMail(argc, argv);
  Profile profile = Profile::kLarge;
  // Dropping --small from the front leaves the option at 1, the size at 2, the output at 3 and the
  // seed at 4, with or without it.
  if (argc > 1 && std::string_view(argv[1]) == "--small") {
    profile = Profile::kSmall;
    ++argv;
    --argc;
  }
  if (argc != 4 && argc != 5) return Usage();
  const std::string_view option = argv[1];
  Layout layout;
  if (option == "--folder") {
    layout = Layout::kFolder;
  } else if (option == "--mailbox") {
    layout = Layout::kMailbox;
  } else if (option == "--mailbox-crlf") {
    layout = Layout::kMailboxCrLf;
  } else {
    return Usage();
  }
  char* end = nullptr;
  const double megabytes = std::strtod(argv[2], &end);
  // The size may be a fraction, since it is multiplied out before the cast: 0.5 asks for 524288
  // bytes. The test against argv[2] catches text in which strtod found no number.
  if (end == argv[2] || *end != '\0' || megabytes <= 0) return Usage();
  std::uint64_t seed = 1;
  if (!ReadSeed(argc, argv, 4, seed)) return Usage();
  const auto mail = tarnwick::mailgen::Generate(
      layout, static_cast<std::int64_t>(megabytes * 1024 * 1024), seed, profile);
  if (!tarnwick::mailgen::WriteHostFile(argv[3], mail.bytes)) {
    std::fprintf(stderr, "tarnwick-mailgen: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s: %zu bytes, %lld messages\n", argv[3], mail.bytes.size(),
              static_cast<long long>(mail.messages));
  return 0;
}
