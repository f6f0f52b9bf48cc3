/*
 * Exercises a file layer that takes DOS-style paths and carries them out on the host file system:
 * path lookup, masks, listings, change stamps, text lines, raw reads and writes, and DOS error
 * numbers. The fixture tests lay out host files with Put, call the layer through files_, and check
 * the outcome with Get or std::filesystem, so a mistake in the layer is not hidden by reading back
 * through it. Failures reach the caller in two forms, a returned status or a raised RuntimeError;
 * Raised turns the second into a value that can be compared. Relative DOS paths work because the
 * fixture's directory is the current one.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/runtime_error.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// Every test works in a fresh directory of its own, which is also the
// current directory while it runs.
class FilesTest : public ::testing::Test {
 protected:
  // Takes a host path, so case and slashes are used exactly as written and a backslash is part of
  // the name. The tests rely on missing parent directories being made.
  void Put(const std::string& relative, const std::string& bytes) { dir_.Write(relative, bytes); }
  std::string Get(const std::string& relative) { return dir_.Read(relative); }
  // The code of the run-time error that action raises, and its file.
  template <typename Action>
  RuntimeError Raised(Action action) {
    // Another type of exception is not caught here and fails the test by itself. When nothing is
    // raised, code 0 comes back, which the tables use for success, so a comparison with an
    // expected error number fails instead of passing unnoticed.
    try {
      action();
    } catch (const RuntimeError& error) {
      return error;
    }
    return RuntimeError{0, "nothing raised"};
  }

  WorkDir dir_;
  // Bound from dir_ during construction, so dir_ must stay declared before it.
  const fs::path& root_ = dir_.path();
  FileSystem files_;
};

TEST_F(FilesTest, ResolveExistingFindsEveryComponentCaseBlind) {
  Put("vud/main.vud", "m");
  Put("vud/Other.VUD", "o");
  Put("mixed/abc.txt", "lower");
  Put("mixed/ABC.TXT", "upper");
  Put("drive_f/SMTPMAIL/x.101", "x");
  // Drives are indexed from 'A', so F is entry 5. Its mapped directory stands for the root of the
  // drive, and a letter left unmapped, such as G below, is reported as a missing path.
  files_.drives['F' - 'A'] = (root_ / "drive_f").string();
  Put("home/Mail/inbox", "i");
  files_.home = (root_ / "home").string();
  // The front part is the real host path, while the tail is written in upper case with
  // backslashes, so one path mixes both styles and still has to lead to vud/main.vud.
  const std::string absolute = root_.string() + "\\VUD\\MAIN.VUD";

  // The strings with a zero byte need their explicit lengths, since a plain literal would end at
  // that byte. In the last case the 12 characters of the path, the zero and the X make 14. Cut at
  // the zero it would name an existing file, so the lookup must refuse the whole string.
  struct {
    std::string dosPath;
    std::string expected;  // relative to the test directory; empty when not found
    int error;
  } cases[] = {
      {"VUD\\MAIN.VUD", "vud/main.vud", 0},
      {"vud/main.vud", "vud/main.vud", 0},
      {"Vud\\other.vud", "vud/Other.VUD", 0},
      {".\\VUD\\..\\vud/./MAIN.VUD", "vud/main.vud", 0},
      {"VUD\\\\MAIN.VUD", "vud/main.vud", 0},  // doubled separator
      {"mixed\\abc.txt", "mixed/abc.txt", 0},  // the exact name wins
      {"mixed\\ABC.TXT", "mixed/ABC.TXT", 0},
      {"MIXED\\Abc.Txt", "mixed/ABC.TXT", 0},  // else the first in byte order
      {"F:\\SMTPMAIL\\X.101", "drive_f/SMTPMAIL/x.101", 0},
      {"f:smtpmail/x.101", "drive_f/SMTPMAIL/x.101", 0},
      {"F:\\..\\SMTPMAIL\\X.101", "drive_f/SMTPMAIL/x.101", 0},  // no climbing above a drive
      {"VUD\\", "vud", 0},
      {absolute, "vud/main.vud", 0},
      {"~/mail/INBOX", "home/Mail/inbox", 0},  // the user's home directory
      {"~\\Mail\\inbox", "home/Mail/inbox", 0},
      {"G:\\X.101", "", dos_error::kPathNotFound},  // drive not mapped
      {"NOPE\\MAIN.VUD", "", dos_error::kPathNotFound},
      {"VUD\\MAIN.VUD\\X", "", dos_error::kPathNotFound},  // a file is no directory
      {"VUD\\NOPE.VUD", "", dos_error::kFileNotFound},
      {"", "", dos_error::kFileNotFound},
      {std::string(".\0V", 3), "", dos_error::kFileNotFound},  // not the directory "."
      {std::string("VUD\\MAIN.VUD\0X", 14), "", dos_error::kFileNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dosPath);
    const HostPath host = ResolveExisting(files_, c.dosPath);
    EXPECT_EQ(host.ok() ? 0 : DosErrorOf(host.status()), c.error);
    if (c.error == 0) {
      // Compares the files themselves and not the spelling of the paths, so a result that still
      // holds "." or ".." passes, while abc.txt and ABC.TXT count as two different files.
      EXPECT_TRUE(fs::equivalent(*host, root_ / c.expected)) << *host;
    }
  }
  files_.home.clear();  // no home directory known: "~/" paths are not found
  EXPECT_EQ(DosErrorOf(ResolveExisting(files_, "~/Mail/inbox").status()), dos_error::kPathNotFound);
}

// Directories must already exist and are found case-blind, so "VUD" becomes "vud". The last
// component takes the spelling on disk if such a file is there, and otherwise keeps the one given:
// "New.Vud".
TEST_F(FilesTest, ResolveForCreateKeepsTheWrittenNameOrReusesAnExistingOne) {
  Put("vud/main.vud", "m");
  struct {
    std::string dosPath;
    std::string expected;  // relative host path
    int error;
  } cases[] = {
      {"VUD\\New.Vud", "vud/New.Vud", 0},
      {"VUD\\MAIN.VUD", "vud/main.vud", 0},
      {"NOPE\\New.Vud", "", dos_error::kPathNotFound},
      {std::string("VUD\\A\0.VUD", 10), "", dos_error::kFileNotFound},  // would make "A"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dosPath);
    const HostPath host = ResolveForCreate(files_, c.dosPath);
    EXPECT_EQ(host.ok() ? 0 : DosErrorOf(host.status()), c.error);
    if (c.error == 0) {
      // The text of the path is compared here, because New.Vud does not exist yet and
      // fs::equivalent needs an existing file.
      EXPECT_EQ(*host, c.expected);
    }
  }

  // Each File is a temporary that is gone at the end of its statement, so nothing is still open
  // when the directory is listed.
  OpenFile(files_, "VUD\\New.Vud", OpenMode::kCreate).Write("new");
  OpenFile(files_, "Vud\\MAIN.vud", OpenMode::kCreate).Write("replaced");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root_ / "vud")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // Two names and not three: opening "MAIN.vud" reused main.vud. "New.Vud" sorts first because
  // upper-case letters come before lower-case ones in byte order.
  EXPECT_EQ(names, (std::vector<std::string>{"New.Vud", "main.vud"}));
  EXPECT_EQ(Get("vud/main.vud"), "replaced");
}

// Name and mask are compared part by part, before and after the last dot. "mail.tar.gz" gives
// "mail.tar" and "gz", so "MAIL.*" fails on the first part while "*.GZ" passes. A name without a
// dot has an empty second part, which is why README fits "*." and a.b does not.
TEST(MatchesMask, FollowsTheDosWildcardRules) {
  struct {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"0001.cnm", "*.CNM", true},
      {"x.cnmx", "*.CNM", false},
      {"x.cn", "*.CNM", false},
      {"README", "*.*", true},  // also names without a dot
      {"a.b", "*.*", true},
      {"README", "*.", true},
      {"a.b", "*.", false},
      {"main.vud", "MAIN.VUD", true},  // no wildcards: the name itself, case-blind
      {"main.vud", "MAIN.VU", false},
      {"A1.ADR", "A?.ADR", true},
      {"A.ADR", "A?.ADR", true},  // "?" may match nothing at the end of the part
      {"A12.ADR", "A?.ADR", false},
      {"AB", "A?B", false},          // but nothing only at the end
      {"ABC.txt", "A*X.TXT", true},  // what follows "*" in its part is ignored
      {"BC.txt", "A*.TXT", false},
      {"mail.tar.gz", "*.GZ", true},  // split at the last dot
      {"mail.tar.gz", "MAIL.*", false},
      {"mail.tar.gz", "MAIL.TAR.*", true},
      {"Savemail.txt", "savemail.txt", true},
      {"x.cnm", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesMask(c.name, c.mask), c.matches) << c.name << " against " << c.mask;
  }
}

// The hidden file, the name with a backslash, the subdirectory and both odd links end in .cnm and
// would fit the mask, so leaving them out is a rule of the listing itself. x.cnmx is the one entry
// that fails on the mask.
TEST_F(FilesTest, FindFilesListsNormalFilesInNameOrderWithSizes) {
  Put("cnm/0002.cnm", "22");
  Put("cnm/0001.CNM", "1");
  Put("cnm/b.cnm", "bbb");
  Put("cnm/x.cnmx", "no");
  Put("cnm/.hidden.cnm", "no");
  Put("cnm/a\\b.cnm", "no");  // a name no path can name again
  Put("cnm/sub.cnm/inner.cnm", "no");
  fs::create_directory_symlink(root_ / "cnm/sub.cnm", root_ / "cnm/dirlink.cnm");
  fs::create_symlink(root_ / "cnm/b.cnm", root_ / "cnm/filelink.cnm");
  fs::create_symlink(root_ / "cnm/gone.cnm", root_ / "cnm/dangling.cnm");

  const std::vector<DirEntry> found = FindFiles(files_, "CNM\\*.CNM");
  std::vector<std::pair<std::string, std::int64_t>> listed;
  for (const DirEntry& entry : found) listed.emplace_back(entry.name, entry.size);
  // filelink.cnm shows size 3, the size of b.cnm behind it and not of the link.
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"0001.CNM", 1}, {"0002.cnm", 2}, {"b.cnm", 3}, {"filelink.cnm", 3}};
  EXPECT_EQ(listed, expected);
  // Without the sizes the same files: links followed, directories and a
  // dangling link left out.
  EXPECT_EQ(FindFileNames(files_, "CNM\\*.CNM"),
            (std::vector<std::string>{"0001.CNM", "0002.cnm", "b.cnm", "filelink.cnm"}));
  EXPECT_TRUE(FindFileNames(files_, "MISSING\\*.*").empty());

  EXPECT_TRUE(FindFiles(files_, "MISSING\\*.*").empty());
  EXPECT_TRUE(FindFiles(files_, "cnm\\*.101").empty());
  Put("Savemail.txt", "s");
  // The cnm directory is here as well but is not counted. ASSERT rather than EXPECT, since the
  // next line takes element 0.
  ASSERT_EQ(FindFiles(files_, "*.*").size(), 1u);  // the current directory
  EXPECT_EQ(FindFiles(files_, "*.*")[0].name, "Savemail.txt");
}

TEST_F(FilesTest, TextReaderReadsDosLines) {
  const std::string longLine(300, 'x');
  // A CR LF split between two buffer fills still ends one line.
  const std::string acrossFill(64 * 1024 - 1, 'y');
  // In the "mixed" case CR LF, LF and CR each end one line: "a" CR LF, an empty line by LF, "b"
  // CR, "c" CR, an empty line by CR LF, then "d" without an end. The literal with the end of file
  // byte is split in two because "\x1A" directly followed by "c" would be read as one longer hex
  // escape. The 65535 'y's put the CR on the last byte of the first 64 KiB and the LF on the next.
  struct {
    std::string name;
    std::string bytes;
    std::size_t maxKept;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "a\r\nb\r\n", 255, {"a", "b"}},
      {"CR", "a\rb\r", 255, {"a", "b"}},
      {"LF", "a\nb\n", 255, {"a", "b"}},
      {"mixed", "a\r\n\nb\rc\r\r\nd", 255, {"a", "", "b", "c", "", "d"}},
      {"end of file byte",
       "a\r\nb\x1A"
       "c\r\n",
       255,
       {"a", "b"}},
      {"end of file byte after a line", "a\r\n\x1A", 255, {"a"}},
      {"only the end of file byte", "\x1A", 255, {}},
      {"empty file", "", 255, {}},
      {"empty lines", "\r\n\r\n", 255, {"", ""}},
      {"last line without line end", "a\r\nlast", 255, {"a", "last"}},
      {"long line cut, rest skipped", longLine + "\r\nnext", 255, {std::string(255, 'x'), "next"}},
      {"smaller maximum", "abcdef\nxy", 3, {"abc", "xy"}},
      {"CR LF across a fill", acrossFill + "\r\nz", 255, {std::string(255, 'y'), "z"}},
  };
  // Small buffers put every line end, CR LF pair and cut across fills.
  for (const std::size_t bufferSize :
       {TextReader::kDefaultBufferSize, std::size_t{1}, std::size_t{2}, std::size_t{7}}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name + ", buffer of " + std::to_string(bufferSize));
      Put("t.txt", c.bytes);
      TextReader reader(OpenFile(files_, "T.TXT", OpenMode::kRead), bufferSize);
      // The limit of 10 in the loop stops a reader that never reports its end from running
      // forever; the longest case has six lines.
      std::vector<std::string> lines;
      while (!reader.AtEnd() && lines.size() < 10) lines.push_back(reader.ReadLine(c.maxKept));
      EXPECT_EQ(lines, c.lines);
      EXPECT_EQ(reader.ReadLine(), "");  // nothing more after the end
    }
  }
}

// Message files are counted by the bytes their lines take, whatever their
// line ends.
TEST_F(FilesTest, TextReaderCountsTheBytesOfEachLine) {
  // The count takes in the line end: "a" CR LF is 3, and so is "bb" LF. The long line counts in
  // full, 300 + 2 = 302, though its text is cut. "last" counts 4, without the end of file byte
  // that stops it.
  Put("t.txt", "a\r\nbb\ncc\rd\r\n" + std::string(300, 'x') + "\r\n\r\nlast\x1Alost");
  const std::vector<std::pair<std::size_t, bool>> expected = {
      {3, false}, {3, false}, {3, false}, {3, false}, {302, true}, {2, false}, {4, false}};
  for (const std::size_t bufferSize :
       {TextReader::kDefaultBufferSize, std::size_t{1}, std::size_t{5}}) {
    SCOPED_TRACE(bufferSize);
    TextReader reader(OpenFile(files_, "T.TXT", OpenMode::kRead), bufferSize);
    std::vector<std::pair<std::size_t, bool>> counted;
    while (!reader.AtEnd()) {
      reader.ReadLine();
      // Both values describe the latest ReadLine, so they are taken before the next call.
      counted.emplace_back(reader.LastLineBytes(), reader.LastLineCut());
    }
    EXPECT_EQ(counted, expected);
  }
}

TEST_F(FilesTest, AnOpenDirectoryListsAndOpensItsFilesByName) {
  Put("cnm/a.cnm", "first");
  Put("cnm/B.CNM", "second");
  const std::optional<Directory> directory = OpenDirectory(files_, "CNM\\");
  ASSERT_TRUE(directory.has_value());
  const std::vector<DirEntry> found = FindFilesIn(*directory, "*.CNM");
  ASSERT_EQ(found.size(), 2u);
  // 'B' comes before 'a' in byte order, so found[1] below is a.cnm with its five bytes "first".
  EXPECT_EQ(found[0].name, "B.CNM");
  File file = OpenFileIn(*directory, found[1].name);
  char bytes[8] = {};
  EXPECT_EQ(file.ReadSome(bytes, sizeof bytes), 5u);
  EXPECT_EQ(std::string(bytes, 5), "first");

  const RuntimeError missing = Raised([&] { OpenFileIn(*directory, "gone.cnm"); });
  EXPECT_EQ(missing.code, dos_error::kFileNotFound);
  // The reported name is the directory as it was given to OpenDirectory, followed by the file
  // name.
  EXPECT_EQ(missing.file, "CNM\\gone.cnm");
  EXPECT_FALSE(OpenDirectory(files_, "NOSUCH\\").has_value());
  EXPECT_FALSE(OpenDirectory(files_, "CNM\\A.CNM").has_value());  // a file is no directory
  EXPECT_EQ(TryOpenFileIn(*directory, "gone.cnm").status().errnoValue, ENOENT);
  EXPECT_TRUE(TryOpenFileIn(*directory, "B.CNM").ok());
}

// A stamp changes with what another program does to a file or directory,
// and only then; one of a change too fresh to trust says so.
TEST_F(FilesTest, StampsTellChangesApart) {
  Put("cnm/a.cnm", "first");
  Put("box", "mail\n");
  // Moves the modification time ten seconds back, so that the change no longer counts as a fresh
  // one.
  const auto settle = [&](const char* relative) {
    fs::last_write_time(root_ / relative,
                        fs::file_time_type::clock::now() - std::chrono::seconds(10));
  };
  const std::optional<FileStamp> fresh = StampOf(files_, "BOX");
  ASSERT_TRUE(fresh.has_value());
  EXPECT_TRUE(fresh->changedLately);
  settle("box");
  settle("cnm");
  const std::optional<FileStamp> box = StampOf(files_, "BOX");
  const std::optional<FileStamp> directory = StampOf(files_, "CNM\\");
  ASSERT_TRUE(box && directory);
  EXPECT_FALSE(box->changedLately);
  EXPECT_NE(box, fresh);
  EXPECT_EQ(box->size, 5);
  EXPECT_EQ(StampOf(files_, "box"), box) << "nothing changed";
  EXPECT_EQ(StampOf(files_, "CNM\\"), directory);
  // An empty path stands for the current directory here, whereas ResolveExisting reports it as not
  // found.
  EXPECT_EQ(StampOf(files_, ""), StampOf(files_, "."));

  Put("cnm/b.cnm", "second");
  EXPECT_NE(StampOf(files_, "CNM\\"), directory) << "a file added";
  // The newcomer has the same five bytes as the old box, so the size cannot tell the two apart.
  Put("box2", "mail\n");
  fs::rename(root_ / "box2", root_ / "box");
  settle("box");
  EXPECT_NE(StampOf(files_, "BOX"), box) << "another file renamed into its place";
  EXPECT_FALSE(StampOf(files_, "NOSUCH").has_value());
}

TEST_F(FilesTest, TextWriterWritesTheLineEndsGivenAndFlushesWhenDestroyed) {
  {
    TextWriter writer(OpenFile(files_, "out.txt", OpenMode::kCreate));
    writer.WriteLine("dos");
    writer.WriteLine("folder", "\n");
    writer.Write("tail");
    writer.Close();
  }
  EXPECT_EQ(Get("out.txt"), "dos\r\nfolder\ntail");
  {
    TextWriter writer(OpenFile(files_, "kept.txt", OpenMode::kCreate));
    // Ten digits and the default CR LF make 12 bytes a line. There is no Close, so whatever is
    // still buffered has to be written by the destructor.
    for (int i = 0; i < 10000; ++i) writer.WriteLine("0123456789");
  }
  EXPECT_EQ(Get("kept.txt").size(), 10000u * 12u);
}

TEST_F(FilesTest, FileReadsWritesSeeksAndTruncates) {
  File file = OpenFile(files_, "data.bin", OpenMode::kCreate);
  file.Write("hello world");
  EXPECT_EQ(file.Size(), 11);
  EXPECT_EQ(file.Position(), 11);
  file.Seek(6);
  char buffer[16] = {};
  EXPECT_EQ(file.ReadSome(buffer, sizeof buffer), 5u);  // fewer only at the end
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(file.ReadSome(buffer, sizeof buffer), 0u);
  file.Seek(5);
  // Cuts at the current position, here 5, which leaves "hello".
  file.Truncate();
  EXPECT_EQ(file.Size(), 5);
  file.Seek(0);
  file.ReadExact(buffer, 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // The position is 5 in a file of 5 bytes. ReadSome reports the end by returning 0, but ReadExact
  // raises when it cannot get all it was asked for.
  const RuntimeError shortRead = Raised([&] { file.ReadExact(buffer, 1); });
  EXPECT_EQ(shortRead.code, dos_error::kDiskRead);
  EXPECT_EQ(shortRead.file, "data.bin");
  file.Close();
  EXPECT_FALSE(file.IsOpen());

  File appended = OpenFile(files_, "DATA.BIN", OpenMode::kAppend);
  // Has no effect on where the text lands: in append mode the write still goes to the end, giving
  // "hello!" and not "!ello".
  appended.Seek(0);
  appended.Write("!");
  appended.Close();
  EXPECT_EQ(Get("data.bin"), "hello!");

  File moved = OpenFile(files_, "data.bin", OpenMode::kReadWrite);
  File target = std::move(moved);
  // Looks at the moved-from object on purpose: the move must leave it closed, so that one File
  // alone owns the handle.
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_EQ(target.Size(), 6);
}

TEST_F(FilesTest, FailuresRaiseTheirDosErrorNumbers) {
  Put("vud/main.vud", "m");
  Put("vud/sub/x", "x");
  // The target is relative to the link's own directory, so this link leads to vud/main.vud.
  std::filesystem::create_symlink("main.vud", root_ / "vud/LINK.VUD");
  std::filesystem::create_symlink("made-through-the-link", root_ / "vud/DANGLING.VUD");
  struct {
    std::string dosPath;
    OpenMode mode;
    int code;
  } opens[] = {
      {"VUD\\NOPE.VUD", OpenMode::kRead, dos_error::kFileNotFound},
      {"NOPE\\MAIN.VUD", OpenMode::kRead, dos_error::kPathNotFound},
      {"NOPE\\MAIN.VUD", OpenMode::kCreate, dos_error::kPathNotFound},
      {"VUD\\NOPE.VUD", OpenMode::kAppend, dos_error::kFileNotFound},
      {"VUD\\SUB", OpenMode::kRead, dos_error::kAccessDenied},  // a directory
      {"VUD\\SUB", OpenMode::kCreate, dos_error::kAccessDenied},
      // Made anew: neither a file there nor a link at the name, even one
      // leading nowhere, is written.
      {"VUD\\MAIN.VUD", OpenMode::kCreateNew, dos_error::kFileExists},
      {"VUD\\LINK.VUD", OpenMode::kCreateNew, dos_error::kFileExists},
      {"VUD\\DANGLING.VUD", OpenMode::kCreateNew, dos_error::kFileExists},
  };
  for (const auto& c : opens) {
    SCOPED_TRACE(c.dosPath);
    // Each case is opened twice, once raising and once returning a status. Both must give the same
    // number and the path as the caller wrote it, not the resolved host path.
    const RuntimeError error = Raised([&] { OpenFile(files_, c.dosPath, c.mode); });
    EXPECT_EQ(error.code, c.code);
    EXPECT_EQ(error.file, c.dosPath);
    const Result<File> tried = TryOpenFile(files_, c.dosPath, c.mode);
    EXPECT_FALSE(tried.ok());
    EXPECT_EQ(DosErrorOf(tried.status()), c.code);
    EXPECT_EQ(tried.status().file, c.dosPath);
  }

  // Checked after the loop, since a refused kCreateNew could still have emptied the file or made
  // the target of the dangling link.
  EXPECT_EQ(Get("vud/main.vud"), "m");
  EXPECT_FALSE(std::filesystem::exists(root_ / "vud/made-through-the-link"));

  // The mode is put back inside this block because main.vud is opened for reading again right
  // after it.
  if (::geteuid() != 0) {  // root reads every file
    ::chmod((root_ / "vud/main.vud").c_str(), 0);
    EXPECT_EQ(Raised([&] { OpenFile(files_, "VUD\\MAIN.VUD", OpenMode::kRead); }).code,
              dos_error::kAccessDenied);
    ::chmod((root_ / "vud/main.vud").c_str(), 0644);
  }

  File readOnly = OpenFile(files_, "VUD\\MAIN.VUD", OpenMode::kRead);
  EXPECT_EQ(Raised([&] { readOnly.Write("x"); }).code, dos_error::kDiskWrite);
  readOnly.Close();
  // A closed File still knows its path, so the error can name it.
  const RuntimeError closed = Raised([&] { readOnly.Size(); });
  EXPECT_EQ(closed.code, dos_error::kFileNotOpen);
  EXPECT_EQ(closed.file, "VUD\\MAIN.VUD");
  EXPECT_EQ(Raised([&] { readOnly.Close(); }).code, dos_error::kFileNotOpen);

  // Opening a directory read-only succeeds at the system level but reading from it fails, which
  // gives a read error without a faulty disk. The open goes past OpenFile because that refuses
  // directories.
  File directory(::open((root_ / "vud").c_str(), O_RDONLY | O_CLOEXEC), "VUD");
  char byte;
  EXPECT_EQ(Raised([&] { directory.ReadSome(&byte, 1); }).code, dos_error::kDiskRead);
}

TEST_F(FilesTest, AFullDiskIsAWriteError) {
  // The device fails each write with "no space left", which stands in for a full disk.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  File full = OpenFile(files_, "/dev/full", OpenMode::kReadWrite);
  const RuntimeError error = Raised([&] { full.Write("x"); });
  EXPECT_EQ(error.code, dos_error::kDiskWrite);
  EXPECT_EQ(error.file, "/dev/full");

  TextWriter closing(OpenFile(files_, "\\dev\\full", OpenMode::kReadWrite));
  // Raises nothing yet: the short line stays in the writer's buffer, and the failure shows when
  // Close writes it out.
  closing.WriteLine("lost");
  EXPECT_EQ(Raised([&] { closing.Close(); }).code, dos_error::kDiskWrite);
  // The destructor flushes too, but must swallow the failure.
  EXPECT_NO_THROW({
    TextWriter dropped(OpenFile(files_, "/dev/full", OpenMode::kReadWrite));
    dropped.WriteLine("lost");
  });
}

TEST_F(FilesTest, ExistsEraseAndRename) {
  Put("vud/main.vud", "m");
  Put("vud/other.vud", "o");
  EXPECT_TRUE(FileExists(files_, "VUD\\MAIN.VUD"));
  EXPECT_FALSE(FileExists(files_, "VUD"));  // a directory is no file
  EXPECT_FALSE(FileExists(files_, "VUD\\NOPE.VUD"));

  // The old name is found case-blind, while the new one is made exactly as written.
  RenameFile(files_, "VUD\\MAIN.VUD", "vud\\Renamed.VUD");
  EXPECT_EQ(Get("vud/Renamed.VUD"), "m");
  EXPECT_FALSE(fs::exists(root_ / "vud/main.vud"));
  // The target matches other.vud case-blind. A plain host rename would replace that file, so the
  // refusal has to come from the layer.
  const RuntimeError taken =
      Raised([&] { RenameFile(files_, "VUD\\RENAMED.VUD", "VUD\\OTHER.VUD"); });
  EXPECT_EQ(taken.code, dos_error::kAccessDenied);
  EXPECT_EQ(Get("vud/other.vud"), "o");
  EXPECT_EQ(Raised([&] { RenameFile(files_, "VUD\\NOPE.VUD", "VUD\\X.VUD"); }).code,
            dos_error::kFileNotFound);
  EXPECT_EQ(Raised([&] { RenameFile(files_, "VUD\\OTHER.VUD", "NOPE\\X.VUD"); }).code,
            dos_error::kPathNotFound);

  // Reports a missing file or directory by returning false, unlike RenameFile, which raises.
  EXPECT_TRUE(EraseFile(files_, "VUD\\RENAMED.VUD"));
  EXPECT_FALSE(fs::exists(root_ / "vud/Renamed.VUD"));
  EXPECT_FALSE(EraseFile(files_, "VUD\\RENAMED.VUD"));
  EXPECT_FALSE(EraseFile(files_, "NOPE\\X"));
}

}  // namespace
}  // namespace tarnwick
