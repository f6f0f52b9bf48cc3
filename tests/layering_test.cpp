// The layers of src/ and the gateway include only the layers CMake links
// them to, CMake links a layer only to layers made before it, and only the
// terminal's own file includes ncurses. So the graph that CMakeLists.txt
// declares is the one the code has, and it has no way back up. The store
// sits below the screen: it draws nothing and reads no key.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = TARNWICK_SOURCE_DIR;

std::string FileText(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The words between the parenthesis after `call` and the one that closes it.
std::vector<std::string> CallWords(const std::string& text, std::size_t call) {
  const std::size_t open = text.find('(', call);
  const std::size_t close = text.find(')', open);
  std::istringstream words(text.substr(open + 1, close - open - 1));
  std::vector<std::string> out;
  for (std::string word; words >> word;) out.push_back(word);
  return out;
}

// "tarnwick_store" names the layer "store"; other libraries name none.
std::string LayerOfLibrary(const std::string& library) {
  const std::string prefix = "tarnwick_";
  return library.starts_with(prefix) ? library.substr(prefix.size()) : std::string();
}

struct Layer {
  std::string name;
  fs::path folder;
  std::set<std::string> links;  // the layers CMake links it to
};

// The layers in the order CMakeLists.txt makes them, and the gateway last.
std::vector<Layer> DeclaredLayers() {
  std::vector<Layer> layers;
  const std::string top = FileText(kSource / "CMakeLists.txt");
  for (std::size_t at = top.find("\ntarnwick_layer("); at != std::string::npos;
       at = top.find("\ntarnwick_layer(", at + 1)) {
    const std::vector<std::string> words = CallWords(top, at);
    Layer layer{words.at(0), kSource / "src" / words.at(0), {}};
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (!LayerOfLibrary(words[i]).empty()) layer.links.insert(LayerOfLibrary(words[i]));
    }
    layers.push_back(layer);
  }
  const std::string tools = FileText(kSource / "tools" / "CMakeLists.txt");
  const std::size_t gateway = tools.find("target_link_libraries(tarnwick_gateway ");
  Layer layer{"gateway", kSource / "tools" / "gateway", {}};
  if (gateway != std::string::npos) {
    for (const std::string& word : CallWords(tools, gateway)) {
      if (word != "tarnwick_gateway" && !LayerOfLibrary(word).empty()) {
        layer.links.insert(LayerOfLibrary(word));
      }
    }
  }
  layers.push_back(layer);
  return layers;
}

// The quoted includes of a file: "store/records.h" and the like.
std::vector<std::string> QuotedIncludes(const std::string& text) {
  std::vector<std::string> includes;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#include \"", 0) != 0) continue;
    const std::size_t end = line.find('"', 10);
    if (end != std::string::npos) includes.push_back(line.substr(10, end - 10));
  }
  return includes;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

struct Source {
  std::string name;
  std::string text;
};

// Subfolders belong to their folder's layer: "simd/stop_bits.h".
std::vector<Source> SourcesOf(const fs::path& folder) {
  std::vector<Source> sources;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (name.ends_with(".cpp") || name.ends_with(".h")) {
      sources.push_back({name, FileText(entry.path())});
    }
  }
  return sources;
}

TEST(Layering, EveryFolderIncludesOnlyTheLayersBelowIt) {
  const std::vector<Layer> layers = DeclaredLayers();
  ASSERT_GE(layers.size(), 9u) << "the layers of CMakeLists.txt were found";
  std::set<std::string> known;
  for (const Layer& layer : layers) known.insert(layer.name);
  std::vector<std::string> faults;
  std::set<std::string> madeBefore;
  int files = 0;
  for (const Layer& layer : layers) {
    for (const std::string& link : layer.links) {
      if (!madeBefore.contains(link)) faults.push_back(layer.name + " links " + link + " above it");
    }
    for (const Source& source : SourcesOf(layer.folder)) {
      ++files;
      const std::string file = layer.name + "/" + source.name;
      for (const std::string& include : QuotedIncludes(source.text)) {
        const std::string used = include.substr(0, include.find('/'));
        if (used != layer.name && known.contains(used) && !layer.links.contains(used)) {
          faults.push_back(file + " includes " + include + ", a layer it does not link");
        }
      }
      if (source.name != "terminal_ncurses.cpp" &&
          (source.text.find("<curses.h>") != std::string::npos ||
           source.text.find("<ncurses") != std::string::npos)) {
        faults.push_back(file + " includes ncurses");
      }
    }
    madeBefore.insert(layer.name);
  }
  EXPECT_GT(files, 100);  // the folders were found
  EXPECT_TRUE(faults.empty()) << Lines(faults);
}

// A link that no file needs any more would let a later include run up
// unnoticed, and tells the reader of CMakeLists.txt a graph that is not there.
TEST(Layering, EveryLinkIsALayerTheFolderIncludes) {
  std::vector<std::string> unused;
  for (const Layer& layer : DeclaredLayers()) {
    std::set<std::string> included;
    for (const Source& source : SourcesOf(layer.folder)) {
      for (const std::string& include : QuotedIncludes(source.text)) {
        included.insert(include.substr(0, include.find('/')));
      }
    }
    for (const std::string& link : layer.links) {
      if (!included.contains(link)) unused.push_back(layer.name + " links " + link);
    }
  }
  EXPECT_TRUE(unused.empty()) << Lines(unused);
}

TEST(Layering, TheStoreDrawsNothingAndReadsNoKey) {
  const std::string calls[] = {"MessageBox",   "GetKey",   "WriteText(", "WriteUtf8(", "GotoXY(",
                               "ClearScreen(", "DrawBox(", ".console",   ".terminal",  "Console&"};
  std::vector<std::string> found;
  const std::vector<Source> sources = SourcesOf(kSource / "src" / "store");
  for (const Source& source : sources) {
    for (const std::string& call : calls) {
      if (source.text.find(call) != std::string::npos)
        found.push_back(source.name + " uses " + call);
    }
  }
  EXPECT_GT(sources.size(), 20u);  // the folder was found
  EXPECT_TRUE(found.empty()) << Lines(found);
}

}  // namespace
}  // namespace tarnwick
