#include "sending/media_types.h"

#include <gtest/gtest.h>

#include <string>

#include "sending/outgoing_fixture.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

TEST(MediaTypeForFile, TheExtensionLooksTheTypeUpCaseBlind) {
  WorkDir dir;
  dir.Write("MIME.TYP", std::string(kSmallMediaTypes) + "image/x-second png gif\n");
  FileSystem files;
  files.mediaTypesFile = "MIME.TYP";
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"FILES\\PHOTO.png", "image/png"},
      {"FILES\\REPORT.PDF", "application/pdf"},  // upper case in the name, lower in the table
      {"notes.Text", "text/plain"},              // the second extension of a line
      {"/home/anna/old.gif", "image/gif"},       // the first line naming it wins
      {"FILES\\DATA.xyz", "application/octet-stream"},
      {"FILES\\README", "application/octet-stream"},  // no extension
      {"FILES\\.png", "application/octet-stream"},    // a dot file has none either
      {"FILES\\NAME.", "application/octet-stream"},
      {"FILES.PNG\\README", "application/octet-stream"},  // a directory's is not the file's
      {"x-empty", "application/octet-stream"},            // a type without extensions
  };
  for (const auto& c : cases) EXPECT_EQ(MediaTypeForFile(files, c.path), c.type) << c.path;

  // One reading of the table serves every lookup.
  const MediaTypeTable table = ReadMediaTypeTable(files);
  EXPECT_EQ(MediaTypeOf(table, "A.PNG"), "image/png");
  EXPECT_EQ(MediaTypeOf(table, "B.PdF"), "application/pdf");

  // Without the table, every file is application/octet-stream.
  files.mediaTypesFile = "MISSING.TYP";
  EXPECT_EQ(MediaTypeForFile(files, "PHOTO.PNG"), "application/octet-stream");
}

// Only a well-formed "type/subtype" reaches a Content-Type line.
TEST(MediaTypeForFile, MalformedTableLinesGiveNoType) {
  WorkDir dir;
  dir.Write("MIME.TYP",
            "image png\n"            // no subtype
            "image/png;x=1 pn1\n"    // a parameter is no part of a type
            "text/plain\"\\x pn2\n"  // a quote in the subtype
            "#image/png pn3\n"       // commented out
            "\ttext/csv\tcsv\r\n");  // leading tab and CR LF are fine
  FileSystem files;
  files.mediaTypesFile = "MIME.TYP";
  for (const char* name : {"a.png", "a.pn1", "a.pn2", "a.pn3"}) {
    EXPECT_EQ(MediaTypeForFile(files, name), "application/octet-stream") << name;
  }
  EXPECT_EQ(MediaTypeForFile(files, "a.csv"), "text/csv");
}

// The machine's own table, as the program reads it by default.
TEST(MediaTypeForFile, TheSystemTableKnowsCommonTypes) {
  const FileSystem files;
  if (!FileExists(files, kSystemMediaTypesFile)) {
    GTEST_SKIP() << "/etc/mime.types is missing (Debian media-types)";
  }
  EXPECT_EQ(MediaTypeForFile(files, "PHOTO.PNG"), "image/png");
  EXPECT_EQ(MediaTypeForFile(files, "report.pdf"), "application/pdf");
}

}  // namespace
}  // namespace tarnwick
