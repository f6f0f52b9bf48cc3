// Quoted-printable lines decoded in every conversion mode and written out
// through the line wrapping of the export, with and without a quote.

#include <fstream>

#include "fuzz_support.h"
#include "reading/export.h"

using namespace tarnwick;

namespace {

// UTF-8 characters (every byte that does not go on with one).
std::size_t Characters(std::string_view utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Sandbox& box = fuzz::TheSandbox();
  fuzz::Input input(data, size);
  const std::uint8_t choices = input.Byte();
  const int mode = choices % 3;
  KeyState key;
  {
    TextWriter out(OpenFile(box.platform.files, "OUT.TXT", OpenMode::kCreate));
    ExportState state(box.platform, key, out, (choices & 4) ? "> > " : "");
    if (choices & 8) box.terminal.keys.push_back({'Y', 0x15});
    for (const std::string_view line : fuzz::Lines(input.Rest())) {
      const DecodedLine decoded = DecodeQuotedPrintableLine(line.substr(0, 255), mode);
      AppendToOutputLine(state, decoded.text);
      fuzz::Require(Characters(state.OutputLine) <= 255, "the output line holds 255 characters");
      WrapOutputLine(state);
      fuzz::Require(!state.WrapEnabled || Characters(state.OutputLine) < 76,
                    "wrapping leaves less than 76 characters");
      if (decoded.complete) WriteOutputLine(state);
    }
    WriteOutputLine(state);
    box.terminal.keys.clear();
    out.Close();
  }
  // Every written line holds at most 255 characters before its CR LF.
  std::ifstream in(box.root / "OUT.TXT", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) fuzz::Require(Characters(line) <= 256, "a written line fits");
  return 0;
}
