#include "reading/body_search.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "store/date_order.h"
#include "store/index_scan.h"
#include "store/newmail.h"
#include "store/records.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// What is typed, and the word in the messages in every form they carry it.
constexpr std::string_view kTyped = "Tükörfúrógép";

struct Case {
  std::string name;     // the message's subject
  std::string headers;  // lines after Subject and Date, each ended by "\n"
  std::string body;
  bool holds;  // the search selects it
};

// ISO-8859-2 bytes of "TÜKÖRFÚRÓGÉP".
const std::string kIsoUpper =
    "T\xDC"
    "K\xD6"
    "RF\xDA"
    "R\xD3"
    "G\xC9"
    "P";

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"iso 8bit upper",
       "Content-Type: text/plain; charset=ISO-8859-2\n"
       "Content-Transfer-Encoding: 8bit\n",
       "Egy " + kIsoUpper + " kell\n", true},
      // The soft line break falls inside the word.
      {"qp soft break",
       "Content-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: quoted-printable\n",
       "Egy t=C3=BCk=C3=B6r=\nf=C3=BAr=C3=B3g=C3=A9p kell\n", true},
      {"base64 utf-8",
       "Content-Type: text/plain; charset=UTF-8\n"
       "Content-Transfer-Encoding: base64\n",
       "TmFneSBUw7xrw7ZyZsO6csOzZ8OpcCBrZWxsCg==\n", true},
      // The base64 line ends inside the encoded word.
      {"base64 iso split",
       "Content-Type: text/plain; charset=iso-8859-2\n"
       "Content-Transfer-Encoding: base64\n",
       "RWd5IFTcS9ZS\nRtpS00fJUCBq9m4K\n", true},
      {"html qp",
       "Content-Type: text/html; charset=\"iso-8859-2\"\n"
       "Content-Transfer-Encoding: quoted-printable\n",
       "<html><body><b>T=DCK=D6RF=DAR=D3G=C9P</b></body></html>\n", true},
      // Declares no charset: read as the old program read it.
      {"no content type", "", "Egy " + kIsoUpper + " kell\n", true},
      {"utf-7", "Content-Type: text/plain; charset=utf-7\n",
       "Egy T+ANw-K+ANY-RF+ANo-R+ANM-G+AMk-P kell\n", true},
      {"nested alternative", "Content-Type: multipart/mixed; boundary=outer\n",
       "preamble\n--outer\nContent-Type: multipart/alternative;\n boundary=\"in ner\"\n\n"
       "--in ner\nContent-Type: text/plain\n\nno word here\n"
       "--in ner\nContent-Type: text/html; charset=utf-8\n\n<p>t\xC3\xBCk\xC3\xB6rf\xC3\xBAr"
       "\xC3\xB3g\xC3\xA9p</p>\n--in ner--\n"
       "--outer\nContent-Type: application/zip\nContent-Transfer-Encoding: base64\n\nUEsDBA==\n"
       "--outer--\n",
       true},
      // A text sent as a file is text all the same.
      {"text attachment", "Content-Type: multipart/mixed; boundary=b\n",
       "--b\nContent-Type: text/plain\n\nsee the notes\n--b\n"
       "Content-Type: text/plain; charset=iso-8859-2; name=notes.txt\n"
       "Content-Disposition: attachment; filename=notes.txt\n\n" +
           kIsoUpper + "\n--b--\n",
       true},
      {"binary attachment", "Content-Type: multipart/mixed; boundary=b\n",
       "--b\nContent-Type: text/plain\n\nsee the file\n--b\n"
       "Content-Type: application/octet-stream; name=w.bin\n"
       "Content-Transfer-Encoding: base64\n\ndMO8a8O2cmbDunLDs2fDqXA=\n--b--\n",
       false},
      // What grep finds in the raw bytes is no text of the message.
      {"pdf as it stands", "Content-Type: multipart/mixed; boundary=b\n",
       "--b\nContent-Type: text/plain\n\nsee the file\n--b\n"
       "Content-Type: application/pdf; name=w.pdf\n\n%PDF-1.4 " +
           kIsoUpper + "\n--b--\n",
       false},
      {"uuencoded file", "",
       "see the file\n\nbegin 644 w.txt\n" + kIsoUpper + "\n`\nend\nnothing after\n", false},
      {"header only", "X-Note: t\xC3\xBCk\xC3\xB6rf\xC3\xBAr\xC3\xB3g\xC3\xA9p\n", "nothing\n",
       false},
      {"forwarded header", "Content-Type: multipart/mixed; boundary=b\n",
       "--b\nContent-Type: text/plain\n\nsee below\n--b\nContent-Type: message/rfc822\n\n"
       "From: x@y\nSubject: " +
           kIsoUpper + "\nContent-Type: text/plain\n\nnothing more\n--b--\n",
       false},
      {"deleted", "", "Egy " + kIsoUpper + " kell\n", false},
  };
  return cases;
}

// Dated one day apart, the later ones first in the file, so that list
// order (by date) is not file order.
std::string MessageText(const Case& c, int index, int count) {
  const int day = 1 + (count - index);
  return "From: Anna <anna@example.org>\nTo: demo@tarnwick.example\nSubject: " + c.name +
         "\nDate: Mon, " + std::to_string(day) + " Jan 2026 10:20:30 +0100\n" +
         "MIME-Version: 1.0\n" + c.headers + "\n" + c.body;
}

std::string ToCrLf(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

enum class Shown { kFolder, kNewMail };

class BodySearchFixture {
 public:
  WorkDir dir;
  ScriptedPlatform scripted;
  ScreenNotices notices{scripted.platform};
  Store store;

  void Show(Shown shown) {
    const std::vector<Case>& cases = Cases();
    const int count = static_cast<int>(cases.size());
    if (shown == Shown::kFolder) {
      std::string folder("Test folder");
      folder.resize(kFolderHeaderSize, '\0');
      for (int i = 0; i < count; ++i) folder += MessageText(cases[i], i, count) + "\x1A";
      dir.Write("VUD/T.VUD", folder);
      store.shown.CurrentKind = FolderKind::kFolder;
      store.shown.CurrentPath = "VUD\\T.VUD";
      store.shown.IndexPath = "VUD\\T.IDX";
      store.shown.IsFolderList = true;
      BuildIndexWith(scripted.platform, notices, store, IndexBuildOptions{});
    } else {
      for (int i = 0; i < count; ++i) {
        dir.Write("CNM/" + std::to_string(10000000 + i) + ".CNM",
                  ToCrLf(MessageText(cases[i], i, count)));
      }
      store.shown.CurrentKind = FolderKind::kNewMail;
      store.shown.CurrentPath = "CNM\\";
      store.shown.DirExtension = "CNM";
      store.shown.IsFolderList = false;
      BuildDirectoryList(scripted.platform, notices, store, "LIST.TMP", 1);
    }
    SortListByDate(notices, store);
    for (std::int32_t p = 0; p < store.list.ListCount; ++p) {
      IndexRecord record = ReadRecord(store.list, p);
      if (record.subject.view() != "deleted") continue;
      record.deleted = 1;
      WriteRecord(store.list, p, record);
    }
  }

  // The subjects of the selected messages; the counters must agree with them.
  std::set<std::string> Selected() {
    std::set<std::string> names;
    std::int32_t size = 0;
    for (std::int32_t p = 0; p < store.list.ListCount; ++p) {
      const IndexRecord record = ReadRecord(store.list, p);
      if (!record.selected) continue;
      names.insert(record.subject.str());
      size += record.size;
    }
    EXPECT_EQ(store.counters.SelectedCount, static_cast<std::int32_t>(names.size()));
    EXPECT_EQ(store.counters.SelectedSize, size);
    return names;
  }

  std::int32_t PositionOf(std::string_view subject) {
    for (std::int32_t p = 0; p < store.list.ListCount; ++p) {
      if (ReadRecord(store.list, p).subject.view() == subject) return p;
    }
    return -1;
  }

  // The cases that hold the word among the first `searched` messages of the
  // list that are not marked deleted.
  std::set<std::string> Expected(std::int32_t searched) {
    std::set<std::string> names;
    for (std::int32_t p = 0; p < store.list.ListCount && searched > 0; ++p) {
      const IndexRecord record = ReadRecord(store.list, p);
      if (record.deleted) continue;
      --searched;
      for (const Case& c : Cases()) {
        if (c.holds && record.subject.view() == c.name) names.insert(c.name);
      }
    }
    return names;
  }
};

BodySearchOptions OneThread() {
  BodySearchOptions options;
  options.threads = 1;
  options.progressMilliseconds = 0;
  return options;
}

BodySearchOptions FourThreads() {
  BodySearchOptions options;
  options.threads = 4;
  options.parallelMinBytes = 0;
  options.chunkMessages = 1;
  options.progressMilliseconds = 0;
  return options;
}

// Every case of the table, in a folder and in the new-mail directory, in one
// thread and in four: the same selection, the first found on the cursor.
TEST(BodySearch, SelectsTheMessagesWhoseTextsHoldTheWord) {
  for (const Shown shown : {Shown::kFolder, Shown::kNewMail}) {
    for (const bool threads : {false, true}) {
      SCOPED_TRACE(std::string(shown == Shown::kFolder ? "folder" : "new mail") +
                   (threads ? ", four threads" : ", one thread"));
      BodySearchFixture f;
      f.Show(shown);
      const std::int32_t all = f.store.list.ListCount;
      const BodySearchResult result = SearchMessageTexts(f.scripted.platform, f.store, kTyped,
                                                         threads ? FourThreads() : OneThread());
      const std::set<std::string> expected = f.Expected(all);
      EXPECT_EQ(f.Selected(), expected);
      EXPECT_FALSE(result.stopped);
      EXPECT_EQ(result.found, static_cast<std::int32_t>(expected.size()));
      std::int32_t first = all;
      for (const std::string& name : expected) first = std::min(first, f.PositionOf(name));
      EXPECT_EQ(result.first, first);
    }
  }
}

// Esc ends the search where it stands; what it found until then stays
// selected, and the progress box was on the screen meanwhile.
TEST(BodySearch, EscStopsAndKeepsWhatWasFound) {
  BodySearchFixture f;
  f.Show(Shown::kFolder);
  bool boxShown = false;
  f.scripted.terminal.onPresent = [&](const Console& console) {
    boxShown = boxShown || ScreenText(console).find("Searching...") != std::string::npos;
  };
  // A look before the first message and one after each: Esc after the eighth.
  f.scripted.terminal.typedMeanwhile.assign(8, std::nullopt);
  f.scripted.terminal.typedMeanwhile.push_back(kEscKey);
  const BodySearchResult result =
      SearchMessageTexts(f.scripted.platform, f.store, kTyped, OneThread());
  EXPECT_TRUE(result.stopped);
  EXPECT_TRUE(boxShown);
  const std::set<std::string> expected = f.Expected(8);
  ASSERT_FALSE(expected.empty());
  ASSERT_LT(expected.size(), f.Expected(f.store.list.ListCount).size());
  EXPECT_EQ(f.Selected(), expected);

  // In threads the search stops as well, and selects only messages that
  // hold the word.
  BodySearchFixture g;
  g.Show(Shown::kFolder);
  g.scripted.terminal.typedMeanwhile = {std::nullopt, kEscKey};
  const BodySearchResult threaded =
      SearchMessageTexts(g.scripted.platform, g.store, kTyped, FourThreads());
  EXPECT_TRUE(threaded.stopped);
  const std::set<std::string> selected = g.Selected();
  const std::set<std::string> all = g.Expected(g.store.list.ListCount);
  for (const std::string& name : selected) EXPECT_TRUE(all.count(name)) << name;
}

// The articles of a digest are searched by their texts; the header lines
// of an article, and the digest's table of contents, are not.
TEST(BodySearch, SearchesTheTextsOfADigestsArticles) {
  const std::string dashes70(70, '-');
  const std::string dashes30(30, '-');
  const std::string coderList =
      "Today's Topics:\n\n   1. Tabs (Eve Adams)\n   2. Re: Tabs (Frank Miller)\n\n" + dashes70 +
      "\n\nDate: Tue, 04 Nov 2025 09:15:00 +0100\nFrom: Eve Adams <eve@example.org>\n"
      "Subject: Tabs\n\nTabs or spaces?\n\n" +
      dashes30 +
      "\n\nDate: Tue, 04 Nov 2025 10:02:00 +0100\nFrom: Frank Miller <frank@example.net>\n"
      "Subject: Re: Tabs\n\nSpaces, and let the formatter decide.\n\n" +
      dashes30 + "\n\nEnd of coder-list Digest\n";
  std::string rule;
  for (int i = 0; i < 27; ++i) rule += "- ";
  rule += "-";
  std::string equals;
  for (int i = 0; i < 25; ++i) equals += "=3D";
  equals += "=";
  const std::string coderHu =
      "coder_hu #0542 tartalma:\n   1. Ekezetek\n" + std::string(58, '*') + "\n \n" +
      "Felado: Kiss Ferenc <feri@example.hu>\nTemakor: Ekezetek\n" + rule +
      "\nAz =E9kezetes bet=FBk n=E1lam k=E9rd=F5jelk=E9nt jelennek meg.\n" + equals +
      "\nFelado: Toth Bela <bela@example.hu>\nTemakor: Re: Ekezetek\n" + rule +
      "\nNekem a LANG be=E1ll=EDt=E1sa seg=EDtett.\n" + equals + "\nVege.\n";
  const struct {
    FolderKind kind;
    const std::string& digest;
    std::string_view pattern;
    std::set<std::string> selected;
  } cases[] = {
      {FolderKind::kCoderList, coderList, "FORMATTER", {"Re: Tabs"}},
      {FolderKind::kCoderList, coderList, "frank miller", {}},
      {FolderKind::kCoderHu, coderHu, "BEÁLLÍTÁSA", {"Re: Ekezetek"}},
      {FolderKind::kCoderHu, coderHu, "Toth Bela", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    BodySearchFixture f;
    f.dir.Write("DIGEST.TXT", c.digest);
    f.store.shown.CurrentKind = c.kind;
    f.store.shown.CurrentPath = "DIGEST.TXT";
    f.store.shown.IndexPath = "LIST.TMP";
    f.store.shown.IsFolderList = true;
    BuildIndexWith(f.scripted.platform, f.notices, f.store, IndexBuildOptions{});
    ASSERT_EQ(f.store.list.ListCount, 2);
    SearchMessageTexts(f.scripted.platform, f.store, c.pattern, OneThread());
    EXPECT_EQ(f.Selected(), c.selected);
  }
}

TEST(BodySearch, FoldsLettersOfEveryScript) {
  const struct {
    std::string_view text;
    std::string_view folded;
  } cases[] = {
      {"ÁRVÍZTŰRŐ Tükör", "árvíztűrő tükör"},
      {"ΣΊΣΥΦΟΣ ς", "σίσυφοσ σ"},  // final sigma folds as sigma
      {"ПРИВЕТ", "привет"},
      {"Straße ẞ", "straße ß"},
      {"\xFF"
       "AB",
       "\xFF"
       "ab"},  // a byte that is no UTF-8 stays
  };
  for (const auto& c : cases) EXPECT_EQ(FoldedForSearch(c.text), c.folded) << c.text;
}

}  // namespace
}  // namespace tarnwick
