// tarnwick-mailgen: writes a synthetic folder or mailbox file of a given size.
//   tarnwick-mailgen --folder|--mailbox|--mailbox-crlf SIZE_MB OUT [SEED]

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mailgen.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: tarnwick-mailgen --folder|--mailbox|--mailbox-crlf SIZE_MB OUT [SEED]\n"
               "  --folder        128-byte folder header, messages ended by 0x1A, LF lines\n"
               "  --mailbox       messages begun by \"From \" lines, LF line ends\n"
               "  --mailbox-crlf  the same with CR LF line ends\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using tarnwick::mailgen::Layout;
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
  if (end == argv[2] || *end != '\0' || megabytes <= 0) return Usage();
  std::uint64_t seed = 1;
  if (argc == 5) {
    seed = std::strtoull(argv[4], &end, 10);
    if (*end != '\0') return Usage();
  }
  const auto mail =
      tarnwick::mailgen::Generate(layout, static_cast<std::int64_t>(megabytes * 1024 * 1024), seed);
  if (!tarnwick::mailgen::WriteHostFile(argv[3], mail.bytes)) {
    std::fprintf(stderr, "tarnwick-mailgen: cannot write %s\n", argv[3]);
    return 1;
  }
  std::printf("%s: %zu bytes, %lld messages\n", argv[3], mail.bytes.size(),
              static_cast<long long>(mail.messages));
  return 0;
}
