// Attachments encoded by encoders of the system (Python's base64 and
// binascii, uuencode of sharutils) or by our own Code91 writer, saved with
// F2 from the part list, come back byte for byte.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "reading/parts.h"
#include "reading_fixture.h"
#include "sending/encoders.h"
#include "tmux_session.h"

namespace tarnwick {
namespace {

const char* const kPython = "/usr/bin/python3";

// The shell's command -v exits with 0 only when it finds the program; its output is discarded to
// keep the test log readable.
bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The standard fixes the sequence of mt19937 for a given seed, so a failing size gets the same
// bytes on every run. The bytes are not limited to text: NUL, CR and LF can occur, which a decoder
// must not alter.
std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

// Python's xxencode does not exist: its uuencode lines are turned into the
// xxencode alphabet, value by value, with the begin and end lines around them.
const char* const kXxEncoder =
    "import binascii,sys\n"
    "d=open(sys.argv[1],'rb').read()\n"
    "uu=''.join(chr(c) for c in range(32,96))\n"
    "xx='+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'\n"
    "t=str.maketrans(uu+'`',xx+'+')\n"
    "print('begin 644 '+sys.argv[2])\n"
    "for i in range(0,len(d),45):\n"
    "  print(binascii.b2a_uu(d[i:i+45]).decode().rstrip('\\n').translate(t))\n"
    "print('+')\n"
    "print('end')\n";

class RoundTripTest : public ::testing::Test, public ReadingFixture {
 protected:
  // F2 saves into FILES\, which the tests empty and read as FILES/ under the work directory.
  ViewSettings settings{{"/bin/sh", "view", "edit"}, "FILES\\", ""};

  // Each call overwrites encoded.txt and returns its content. A failing command is reported, but
  // the test goes on with whatever was written. The commands name data.bin without a path, so the
  // current directory must be the one that dir writes to.
  std::string Run(const std::string& command) {
    const std::string out = (dir.path() / "encoded.txt").string();
    EXPECT_EQ(std::system((command + " > " + Quote(out)).c_str()), 0) << command;
    return dir.Read("encoded.txt");
  }
};

TEST_F(RoundTripTest, Base64UuencodeAndXxencodeFromOtherEncoders) {
  if (!Have(kPython)) GTEST_SKIP() << kPython << " is not installed (Debian package python3)";
  if (!Have("uuencode")) GTEST_SKIP() << "uuencode is not installed (Debian package sharutils)";
  dir.Write("xxenc.py", kXxEncoder);
  // The sizes sit on line limits: 57 bytes fill one base64 line of 76 characters (57 / 3 * 4) and
  // 58 need a second. In uuencode, with 45 bytes a line, they are 45 + 12 and 45 + 13. Size 0
  // tests a block without data.
  for (const std::size_t size : {0u, 1u, 57u, 58u, 100000u}) {
    SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
    const std::string data = RandomBytes(size, static_cast<unsigned>(size) + 7);
    dir.Write("data.bin", data);
    const std::string base64 = Run(std::string(kPython) +
                                   " -c 'import base64,sys; sys.stdout.write(base64.encodebytes("
                                   "open(\"data.bin\",\"rb\").read()).decode())'");
    // The second argument is the name on the begin line, the only place where the plain message
    // below names the file.
    const std::string uu = Run("uuencode data.bin data-uu.bin");
    // The translation also covers the length character: a full line of 45 bytes starts with M in
    // uuencode and with h in xxencode. Space and backquote both stand for 0 and become +.
    const std::string xx = Run(std::string(kPython) + " xxenc.py data.bin data-xx.bin");

    // A multipart message with the three, as mail programs label them, and
    // a plain message with the uuencoded block in its text.
    const std::string message =
        "From: Anna <anna@example.hu>\nSubject: files\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n"
        "--=_b\nContent-Type: text/plain\n\nThree files.\n"
        "--=_b\nContent-Type: application/octet-stream; name=\"data-64.bin\"\n"
        "Content-Transfer-Encoding: base64\n\n" +
        base64 +
        "\n--=_b\nContent-Type: application/octet-stream; name=\"data-uu.bin\"\n"
        "Content-Transfer-Encoding: x-uuencode\n\n" +
        uu +
        "\n--=_b\nContent-Type: application/octet-stream; name=\"data-xx.bin\"\n"
        "Content-Transfer-Encoding: x-xxencode\n\n" +
        xx + "\n--=_b--\n";
    const std::string plain =
        "From: Anna <anna@example.hu>\nSubject: file\n\nThe file:\n\n" + uu + "\nBye.\n";
    for (Stored form : {Stored::kNewMail, Stored::kFolder}) {
      SCOPED_TRACE(StoredName(form));
      // Emptied for each form, so that a file saved in the round before can't make a failed save
      // pass.
      std::filesystem::remove_all(dir.path() / "FILES");
      std::filesystem::create_directories(dir.path() / "FILES");
      // Two Downs reach the base64 part, since the text part and one entry before it come first;
      // one more reaches the uuencoded part, and End the last, xxencoded one. Each save takes F2
      // and one further key, x, and Esc leaves the list.
      Show(form, message);
      // The list comes back on the part just saved.
      scripted.terminal.Queue({kDown, kDown, ScanKey(scan::kF2), CharKey('x'),  //
                               kDown, ScanKey(scan::kF2), CharKey('x'),         //
                               kEnd, ScanKey(scan::kF2), CharKey('x'), kEscKey});
      ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
      for (const char* name : {"FILES/data-64.bin", "FILES/data-uu.bin", "FILES/data-xx.bin"}) {
        EXPECT_TRUE(dir.Exists(name)) << name;
      }
      EXPECT_EQ(dir.Read("FILES/data-64.bin"), data) << "base64";
      EXPECT_EQ(dir.Read("FILES/data-uu.bin"), data) << "uuencode";
      EXPECT_EQ(dir.Read("FILES/data-xx.bin"), data) << "xxencode";

      // The plain message saves under the same name, so the copy from the multipart message has to
      // go first.
      std::filesystem::remove(dir.path() / "FILES" / "data-uu.bin");
      Show(form, plain);
      // Here the block is the second entry, one Down from the top.
      scripted.terminal.Queue({kDown, ScanKey(scan::kF2), CharKey('x'), kEscKey});
      ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
      EXPECT_TRUE(dir.Exists("FILES/data-uu.bin"));
      EXPECT_EQ(dir.Read("FILES/data-uu.bin"), data) << "uuencode in the text";
      // A key left over means that the list ended early or skipped a prompt. The queue is then
      // cleared, so that one failure doesn't upset the keys of the next round.
      EXPECT_TRUE(scripted.terminal.keys.empty());
      scripted.terminal.keys.clear();
    }
  }
}

// Attachments of megabytes, their base64 in lines of 76 or in one line
// longer than the reader's block: the data that crosses the reader's blocks
// comes back byte for byte.
TEST_F(RoundTripTest, Base64OfMegabytesInOneLineOrManyComesBackWhole) {
  if (!Have(kPython)) GTEST_SKIP() << kPython << " is not installed (Debian package python3)";
  // 3 << 20 is 3145728 bytes, which gives 4194304 base64 characters, without padding because the
  // size divides by 3.
  const std::string data = RandomBytes(std::size_t{3} << 20, 91);
  dir.Write("data.bin", data);
  const struct {
    const char* how;
    const char* function;
  } encodings[] = {{"in lines", "encodebytes"}, {"in one line", "b64encode"}};
  for (const auto& encoding : encodings) {
    // encodebytes breaks its output into lines, b64encode writes none; only the function name
    // differs between the two commands.
    const std::string base64 =
        Run(std::string(kPython) + " -c 'import base64,sys; sys.stdout.write(base64." +
            encoding.function + "(open(\"data.bin\",\"rb\").read()).decode())'");
    for (Stored form : {Stored::kNewMail, Stored::kFolder}) {
      SCOPED_TRACE(std::string(encoding.how) + " in a " + StoredName(form));
      std::filesystem::remove_all(dir.path() / "FILES");
      std::filesystem::create_directories(dir.path() / "FILES");
      Show(form,
           "From: Anna <anna@example.hu>\nSubject: big\nMIME-Version: 1.0\n"
           "Content-Type: multipart/mixed; boundary=\"=_b\"\n\n"
           "--=_b\nContent-Type: text/plain\n\nA big file.\n"
           "--=_b\nContent-Type: application/octet-stream; name=\"big.bin\"\n"
           "Content-Transfer-Encoding: base64\n\n" +
               base64 + "\n--=_b--\n");
      scripted.terminal.Queue({kEnd, ScanKey(scan::kF2), CharKey('x'), kEscKey});
      ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
      // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings of megabytes on a
      // mismatch.
      EXPECT_TRUE(dir.Read("FILES/big.bin") == data);
      EXPECT_TRUE(scripted.terminal.keys.empty());
    }
  }
}

// Code91 has no encoder outside this system: the composer's writer makes the
// block, which stands in the text of a plain message (as the composer sends
// a message whose attachments are all Code91) or in a part of its own.
TEST_F(RoundTripTest, Code91FromTheComposersWriter) {
  for (const std::size_t size : {0u, 1u, 57u, 58u, 100000u}) {
    SCOPED_TRACE("a file of " + std::to_string(size) + " bytes");
    const std::string data = RandomBytes(size, static_cast<unsigned>(size) + 91);
    dir.Write("data91.bin", data);
    Console console;
    OutgoingText encoded;
    ASSERT_TRUE(
        WritePartContent(platform.files, console, encoded, "data91.bin", transfer::kCode91, false));
    std::string block;
    // The messages built below end their lines with LF alone, so the CRs of the writer are dropped
    // to match.
    for (const char c : encoded.bytes) {
      if (c != '\r') block += c;
    }
    // These 24 characters are the whole start line; in the plain message the file name can come
    // only from here.
    ASSERT_EQ(block.substr(0, 24), ".BEGIN CODE91 data91.bin");

    // Nothing is put between the block and "Bye.", so the block must end with its own line feed;
    // the closing boundary in the multipart message relies on this too.
    const std::string plain =
        "From: Anna <anna@example.hu>\nSubject: file\n\nThe file:\n\n" + block + "Bye.\n";
    const std::string multipart =
        "From: Anna <anna@example.hu>\nSubject: files\nMIME-Version: 1.0\n"
        "Content-Type: multipart/mixed; boundary=\"=_c\"\n\n"
        "--=_c\nContent-Type: text/plain\n\nOne file.\n"
        "--=_c\nContent-Type: application/octet-stream; name=\"data91.bin\"\n"
        "Content-Transfer-Encoding: 7bit\n\n" +
        block + "--=_c--\n";
    for (Stored form : {Stored::kNewMail, Stored::kFolder, Stored::kMailbox}) {
      SCOPED_TRACE(StoredName(form));
      for (const bool inPart : {false, true}) {
        SCOPED_TRACE(inPart ? "a part of its own" : "in the text");
        std::filesystem::remove_all(dir.path() / "FILES");
        std::filesystem::create_directories(dir.path() / "FILES");
        Show(form, inPart ? multipart : plain);
        // Scans the parts directly first, to check name and encoding before the key-driven save.
        // The reader's file is closed again before ShowMessageParts works on the same message.
        const PartTable table = ScanMessageParts(platform, store, shownRecord);
        store.reader.file.Close();
        // Must stop the test on failure, as index 2 is used next. The block is entry 2 as a part
        // of its own and entry 1 in the text, which is also the number of Downs queued below.
        ASSERT_EQ(table.parts.size(), 3u);
        const MessagePart& part = table.parts[inPart ? 2 : 1];
        // The name from the Content-Type header keeps its quotes in the table, the one from the
        // .BEGIN line has none; both are saved as data91.bin.
        EXPECT_EQ(part.name, inPart ? "\"data91.bin\"" : "data91.bin");
        // Checked only for the block in the text, because the part declares 7bit in its header.
        if (!inPart) {
          EXPECT_EQ(part.encoding, "Code91");
        }

        if (inPart) {
          scripted.terminal.Queue({kDown, kDown, ScanKey(scan::kF2), CharKey('x'), kEscKey});
        } else {
          scripted.terminal.Queue({kDown, ScanKey(scan::kF2), CharKey('x'), kEscKey});
        }
        ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
        EXPECT_TRUE(scripted.terminal.keys.empty());
        scripted.terminal.keys.clear();
        ASSERT_TRUE(dir.Exists("FILES/data91.bin"));
        EXPECT_TRUE(dir.Read("FILES/data91.bin") == data) << "the saved bytes differ";
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick
