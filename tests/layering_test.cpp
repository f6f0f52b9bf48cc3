// The layers of src/ include only the layers below them, and only the
// terminal's own file includes ncurses: the order CMakeLists.txt links
// them in. The store below the screen draws nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

// The store sits below the screen: it draws nothing and reads no key, and
// the list screen draws from the store's list model.
const std::map<std::string, int> kLayers = {
    {"platform", 0},    {"store", 1},   {"screen", 2},      {"reading", 3},
    {"maintenance", 4}, {"sending", 5}, {"addressbook", 6}, {"shell", 7},
};

// The quoted includes of a file: "store/records.h" and the like.
std::vector<std::string> QuotedIncludes(const fs::path& file) {
  std::vector<std::string> includes;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#include \"", 0) != 0) continue;
    const std::size_t end = line.find('"', 10);
    if (end != std::string::npos) includes.push_back(line.substr(10, end - 10));
  }
  return includes;
}

TEST(Layering, EveryFolderIncludesOnlyTheLayersBelowIt) {
  const fs::path src = fs::path(TARNWICK_SOURCE_DIR) / "src";
  std::vector<std::string> upward;
  int files = 0;
  for (const auto& [folder, rank] : kLayers) {
    for (const auto& entry : fs::recursive_directory_iterator(src / folder)) {
      // Subfolders belong to their folder's layer: "simd/stop_bits.h".
      const std::string name = fs::relative(entry.path(), src / folder).string();
      if (!name.ends_with(".cpp") && !name.ends_with(".h")) continue;
      ++files;
      for (const std::string& include : QuotedIncludes(entry.path())) {
        const std::string layer = include.substr(0, include.find('/'));
        const auto found = kLayers.find(layer);
        if (found != kLayers.end() && found->second > rank) {
          upward.push_back(folder + "/" + name + " includes " + include);
        }
      }
      std::ifstream in(entry.path());
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      if (name != "terminal_ncurses.cpp" && (text.find("<curses.h>") != std::string::npos ||
                                             text.find("<ncurses") != std::string::npos)) {
        upward.push_back(folder + "/" + name + " includes ncurses");
      }
    }
  }
  EXPECT_GT(files, 100);  // the folders were found
  EXPECT_TRUE(upward.empty()) << [&] {
    std::string all;
    for (const std::string& line : upward) all += line + "\n";
    return all;
  }();
}

// The store reports what happens through the notices it is handed
// (store/notices.h): it draws nothing and reads no key, so that it runs
// where there is no screen.
TEST(Layering, TheStoreDrawsNothingAndReadsNoKey) {
  const std::string calls[] = {"MessageBox",   "GetKey",   "WriteText(", "WriteUtf8(", "GotoXY(",
                               "ClearScreen(", "DrawBox(", ".console",   ".terminal",  "Console&"};
  std::vector<std::string> found;
  int files = 0;
  for (const auto& entry :
       fs::directory_iterator(fs::path(TARNWICK_SOURCE_DIR) / "src" / "store")) {
    const std::string name = entry.path().filename().string();
    if (!name.ends_with(".cpp") && !name.ends_with(".h")) continue;
    ++files;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    for (const std::string& call : calls) {
      if (text.find(call) != std::string::npos) found.push_back(name + " uses " + call);
    }
  }
  EXPECT_GT(files, 20);  // the folder was found
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const std::string& line : found) all += line + "\n";
    return all;
  }();
}

}  // namespace
}  // namespace tarnwick
