// Mail as common mail programs write it (tests/fixtures/mail): listed part
// by part, each part viewed, saved and quoted in a reply, in every form the
// store keeps a message in.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reading/parts.h"
#include "reading_fixture.h"

namespace tarnwick {
namespace {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/tests/fixtures/mail/" + name,
                   std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string WithoutCr(std::string text) {
  std::erase(text, '\r');
  return text;
}

struct SavedFile {
  int part;
  std::string name;   // in FILES
  std::string bytes;  // exactly, or how the file begins
  bool whole = true;
};

struct RealMail {
  const char* file;
  std::vector<std::string> rows;    // name|encoding
  std::vector<std::string> viewed;  // per part: text the viewer shows (UTF-8)
  std::vector<SavedFile> saved;
  std::string quoted;  // a line of the reply
};

const std::string kPdf =
    "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n"
    "trailer << /Root 1 0 R >>\n%%EOF\n";

std::string Png() {
  static const unsigned char bytes[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
      0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
      0xda, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x02, 0x01, 0xa2, 0xb3,
      0xc4, 0xd5, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  return {reinterpret_cast<const char*>(bytes), sizeof bytes};
}

std::vector<RealMail> Mails() {
  return {
      {"alternative.eml",
       {"header|text", "text/plain; charset=UTF-8; for|quoted-printable",
        "text/html; charset=UTF-8|quoted-printable"},
       {"Subject: Jövő heti találkozó", "a jövő heti találkozó csütörtökön lesz, tíz órakor",
        "\n\na jövő heti találkozó csütörtökön lesz.\n"},  // HTML read as text
       {{1, "part1.txt", "Szia Béla,\r\n\r\na jövő heti", false}},
       "> Üdv,"},
      {"forward.eml",
       {"header|text", "text/plain; charset=\"us-ascii\"|", "\"Budget 2026.eml\"|"},
       // The forwarded message's own text decoded by its own header.
       {"Subject: Fwd: Budget 2026", "See below, forwarded as an attachment.",
        "Szia Anna, csatolom a költségvetést."},
       {{2, "Budget_2026.eml", "From: Peter Nagy <peter@example.com>\n", false}},
       "> See below, forwarded as an attachment."},
      // Text and HTML inside the mixed part, as web mail sends them.
      {"nested-alternative.eml",
       {"header|text", "multipart/alternative; boundar|", "\"notes.pdf\"|base64"},
       {"Subject: Köszönöm",
        "köszönöm a segítséget a költözésnél! Csatolom a jegyzeteket.\n\nÉva\n"
        "\n--000000000000a1b2c3d4e5f60716\nContent-Type: text/html",
        "%PDF-1.4"},
       {{2, "notes.pdf", kPdf}},
       "> <div dir=\"ltr\">Szia Béla,<br><br>köszönöm a segítséget"},
      {"rfc2231.eml",
       {"header|text", "text/plain; charset=utf-8|8bit", "\"kép ősz.png\"|base64",
        "\"éves jelentés 2025.pdf\"|base64"},
       {"References: <thread-0.0@lists.example.org>", "Két melléklet: egy kép és egy PDF.",
        "\x89PNG", "%PDF-1.4"},
       {{2, "kép_ősz.png", Png()}, {3, "éves_jelentés_2025.pdf", kPdf}},
       "> Két melléklet: egy kép és egy PDF."},
      {"base64-text.eml",
       {"header|base64"},
       {"Ez a levél base64-ben jött, ékezetekkel: árvíztűrő tükörfúrógép."},
       {},
       "> ÁRVÍZTŰRŐ TÜKÖRFÚRÓGÉP"},
      {"softbreaks.eml",
       {"header|text", "text/plain; charset=utf-8|quoted-printable",
        "text/plain; charset=ISO-8859-2|quoted-printable"},
       {"Subject: Soft breaks", "Hosszú sor, amely egy betű közepén törik: ősz és tél.",
        "Árvíztűrő tükörfúrógép."},
       {{1, "part1.txt", "Hosszú sor, amely egy betű közepén törik: ősz és tél.\r\n"}},
       "> Árvíztűrő tükörfúrógép."},
      {"latin2.eml",
       {"header|8bit"},
       {"A számla összege: 12 500 Ft."},
       {},
       "> Tisztelt Ügyfelünk!"},
      {"uuencoded.eml",
       {"header|text", "hello.txt|UUEncoded ", "|"},
       {"Here is the file:", "begin 644 hello.txt", "Bye."},
       {{1, "hello.txt", "Hello uuencode\nHello uuencode\nHello uuencode\nHello uuencode\n"}},
       "> Bye."},
  };
}

class RealMailTest : public ::testing::Test, public ReadingFixture {
 protected:
  ViewSettings settings{{"/bin/sh", "view", "edit"}, "FILES\\", ""};

  // The questions that long lines and a Reply-To header bring are answered
  // with N as they come, so that the scripted keys stay in step.
  RealMailTest() {
    scripted.terminal.onReadKey = [this](const Console& console) {
      const std::string screen = ScreenText(console);
      if (screen.find("Tordeljem a sorokat?") != std::string::npos ||
          screen.find("Reply-To:") != std::string::npos) {
        scripted.terminal.keys.push_front(CharKey('n'));
      }
    };
  }

  // The message as the store would keep it in the given form.
  void Keep(Stored form, const std::string& bytes) {
    if (form == Stored::kNewMail) {
      ShowNewMail("00000001.CNM", bytes);
    } else if (form == Stored::kMailbox) {
      ShowFile(FolderKind::kMailbox, "MBOX/M.MBX", "From a@b Mon Jan 12 10:20:30 2026\n" + bytes,
               0);
    } else {
      std::string folder("Folder");
      folder.resize(kFolderHeaderSize, '\0');
      ShowFile(FolderKind::kFolder, "VUD/F.VUD", folder + WithoutCr(bytes) + "\x1A", 0);
    }
  }
};

TEST_F(RealMailTest, ListedViewedSavedAndQuoted) {
  UseMailcap();
  for (const RealMail& mail : Mails()) {
    for (Stored form : {Stored::kNewMail, Stored::kMailbox, Stored::kFolder}) {
      SCOPED_TRACE(std::string(mail.file) + " as " + StoredName(form));
      std::filesystem::remove_all(dir.path() / "FILES");
      std::filesystem::create_directories(dir.path() / "FILES");
      Keep(form, Fixture(mail.file));
      scripted.processes.shown.clear();

      // The rows of the part list.
      const PartTable table = ScanMessageParts(platform, store, shownRecord);
      store.reader.file.Close();
      std::vector<std::string> rows;
      for (const MessagePart& part : table.parts) {
        rows.push_back(part.name.str() + "|" + part.encoding.str());
      }
      EXPECT_EQ(rows, mail.rows);

      // Every part viewed in turn, then the saved ones with F2; the list
      // comes back on the part last viewed or saved, so Home goes to the top.
      // A file that is no text opens through the mailcap, after a Y.
      const int count = static_cast<int>(table.parts.size());
      for (int i = 0; i < count && count > 1; ++i) {
        scripted.terminal.Queue({kHome});
        for (int d = 0; d < i; ++d) scripted.terminal.Queue({kDown});
        scripted.terminal.Queue({kEnterKey});
        const MessagePart& part = table.parts[static_cast<std::size_t>(i)];
        if (!part.isText && !part.mediaType.empty() && !part.uuencoded &&
            !part.mediaType.starts_with("multipart/") && !part.mediaType.starts_with("message/")) {
          scripted.terminal.Queue({CharKey('y')});
        }
      }
      for (const SavedFile& saved : mail.saved) {
        if (count > 1) scripted.terminal.Queue({kHome});
        for (int d = 0; d < saved.part; ++d) scripted.terminal.Queue({kDown});
        scripted.terminal.Queue({ScanKey(scan::kF2), CharKey('x')});
      }
      if (count > 1) scripted.terminal.Queue({kEscKey});
      ShowMessageParts(platform, store, shownRecord, settings, "WORK.TMP");
      ASSERT_EQ(scripted.processes.shown.size(), mail.viewed.size());
      for (std::size_t i = 0; i < mail.viewed.size(); ++i) {
        EXPECT_NE(scripted.processes.shown[i].find(mail.viewed[i]), std::string::npos)
            << "part " << i << ":\n"
            << scripted.processes.shown[i];
      }
      for (const SavedFile& saved : mail.saved) {
        std::string bytes = dir.Read("FILES/" + saved.name);
        // A text part keeps the message's own line ends; the folder has LF.
        if (form == Stored::kFolder || saved.part == 1) bytes = WithoutCr(bytes);
        std::string expected = saved.bytes;
        if (form == Stored::kFolder || saved.part == 1) expected = WithoutCr(expected);
        if (!saved.whole) {
          EXPECT_EQ(bytes.substr(0, expected.size()), expected) << saved.name;
        } else {
          EXPECT_EQ(bytes, expected) << saved.name;
        }
      }

      // The reply quotes every part.
      const std::string reply = Reply();
      EXPECT_NE(reply.find(mail.quoted), std::string::npos) << reply;
    }
  }
}

}  // namespace
}  // namespace tarnwick
