// Quoted-printable lines decoded in every conversion mode and written out
// through the line wrapping of the export, with and without a quote.

#include <filesystem>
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
  const std::string prefix = (choices & 4) ? "> > " : "";
  std::size_t inputBytes = 0, lines = 0;
  {
    TextWriter out(OpenFile(box.platform.files, "OUT.TXT", OpenMode::kCreate));
    ExportState state(box.platform, out, prefix);
    if (choices & 8) box.terminal.keys.push_back({'Y', 0x15});
    std::size_t sinceWritten = 0;  // input bytes that went into the line being built
    for (const std::string_view line : fuzz::Lines(input.Rest())) {
      const DecodedLine decoded = DecodeQuotedPrintableLine(line, mode);
      inputBytes += line.size();
      sinceWritten += line.size();
      ++lines;
      AppendToOutputLine(state, decoded.text);
      // Lines are kept whole however long; decoding never makes them longer.
      fuzz::Require(state.OutputLine.size() <= prefix.size() + sinceWritten,
                    "the output line holds its decoded pieces and nothing more");
      WrapOutputLine(state);
      fuzz::Require(!state.WrapEnabled || Characters(state.OutputLine) < 76,
                    "wrapping leaves less than 76 characters");
      if (state.WrapEnabled) sinceWritten = state.OutputLine.size();
      if (decoded.complete) {
        WriteOutputLine(state);
        sinceWritten = 0;
      }
    }
    WriteOutputLine(state);
    box.terminal.keys.clear();
    out.Close();
  }
  // What is written is the decoded text, a control character at most three
  // bytes as its glyph, and per line its prefix and line end (wrapping
  // adds at most one line per 10 characters).
  const std::uintmax_t written = std::filesystem::file_size(box.root / "OUT.TXT");
  fuzz::Require(written <= 3 * inputBytes + (lines + 1 + inputBytes / 10) * (prefix.size() + 2),
                "nothing is written but the text");
  return 0;
}
