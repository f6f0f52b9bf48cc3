// The composer's own text files: the alias file that CompleteAddress looks
// names up in, and the signature with its "%tagline" lines filled from the
// taglines file. The input is the address, then the three files, split at
// NUL NUL.

#include "fuzz_support.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "sending/composer.h"

using namespace tarnwick;

namespace {

// An empty piece is found in any text, so empty lines pass the checks built on this.
bool Contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}

// The text's lines as the composer reads them (a CR or LF ends a line, a
// 0x1A the file), each in UTF-8 when it is well-formed UTF-8, else read as
// the code page.
std::string LinesInUtf8(std::string_view text) {
  text = text.substr(0, text.find('\x1A'));
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    out += TextLineToUtf8(line) + "\n";
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::size_t Characters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

void CheckCompletion(const fuzz::Sandbox& box, const Settings& settings, std::string_view address,
                     std::string_view aliases) {
  const std::string completed = CompleteAddress(box.platform.files, settings, address);
  const std::string local = settings.SERVER.str() + settings.DOMAIN.str();
  const std::size_t at = address.find('@');
  if (at != std::string_view::npos) {
    fuzz::Require(completed.starts_with(address), "an address with \"@\" is only ever completed");
    fuzz::Require(completed.size() <= address.size() + local.size(), "by the server and domain");
    return;
  }
  if (completed == std::string(address) + "@" + local || completed == address) return;
  // Otherwise it is what an alias line holds after its name and blank.
  fuzz::Require(Contains(LinesInUtf8(aliases), " " + completed),
                "an alias comes from the alias file");
  fuzz::Require(Characters(completed) <= 255, "alias lines are read cut to their capacity");
}

void CheckSignature(fuzz::Sandbox& box, const Settings& settings, std::string_view signature,
                    std::string_view taglines) {
  {
    TextWriter work(OpenFile(box.platform.files, "WORK.TXT", OpenMode::kCreate));
    AppendSignature(box.platform, settings, work);
    work.Close();
  }
  std::string written;
  {
    Result<File> file = TryOpenFile(box.platform.files, "WORK.TXT", OpenMode::kRead);
    fuzz::Require(file.ok(), "the work file is there");
    TextReader reader(std::move(*file));
    while (!reader.AtEnd()) {
      const std::string line = reader.ReadLine(1 << 20);
      fuzz::Require(Characters(line) <= 64 * 1024,
                    "a signature line is cut to the longest line kept");
      fuzz::Require(Contains(LinesInUtf8(signature), line) || Contains(LinesInUtf8(taglines), line),
                    "every line written is one of the signature or a tagline");
      written += line;
    }
  }
  // A byte of the code page is at most three of UTF-8.
  fuzz::Require(
      written.size() <= 3 * (signature.size() + taglines.size() * (1 + signature.size() / 8)),
      "the signature grows only by its taglines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  // The length is given because a view made from the bare literal would end at its first NUL and
  // be empty.
  const std::string_view nul2("\0\0", 2);
  // Each call takes its part off the front of the input, so the order of these four lines is the
  // input's layout.
  const std::string_view address = input.Until("\n");
  const std::string_view aliases = input.Until(nul2);
  const std::string_view signature = input.Until(nul2);
  const std::string_view taglines = input.Rest();
  box.Clear();
  box.Write("aliases.adr", aliases);
  box.Write("SIG.TXT", signature);
  box.Write("TAGS.TXT", taglines);

  // Works on a copy, so the sandbox's own settings stay as they are for the next input.
  Settings settings = box.settings;
  settings.SIGNFILE = "SIG.TXT";
  settings.TAGLINES = "TAGS.TXT";
  CheckCompletion(box, settings, address, aliases);
  CheckSignature(box, settings, signature, taglines);
  return 0;
}
