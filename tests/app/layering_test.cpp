// The folders of src/ form layers: app on top, commands below it, typeset, db,
// crypto and transcribe below commands, the small ground modules at the bottom.
// These tests read the quoted includes of every source file and fail on an include
// that runs against the layers or closes a cycle between folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace velmoran {
namespace {

namespace fs = std::filesystem;

struct Include {
  std::string file;    // relative to the source root
  std::string target;  // as written
};

// Folder → folder → the includes that make the edge. Files directly in the root
// (main.cpp) and includes without a folder are left out.
using FolderGraph = std::map<std::string, std::map<std::string, std::vector<Include>>>;

FolderGraph read_graph(const fs::path& root) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"/]+)/[^"]*")");
  FolderGraph graph;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    const auto rel = entry.path().lexically_relative(root);
    if (std::distance(rel.begin(), rel.end()) < 2) continue;
    const std::string from = rel.begin()->string();
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string to = m[1];
      if (to != from) graph[from][to].push_back({rel.string(), line});
    }
  }
  return graph;
}

// "from → to" for each forbidden pair that occurs, with the first file that does it.
std::vector<std::string> layer_violations(const FolderGraph& graph,
                                          const std::vector<std::pair<std::string, std::string>>& forbidden) {
  std::vector<std::string> out;
  for (const auto& [from, to] : forbidden) {
    auto f = graph.find(from);
    if (f == graph.end()) continue;
    auto t = f->second.find(to);
    if (t == f->second.end()) continue;
    out.push_back(from + " → " + to + " (" + t->second.front().file + ": " + t->second.front().target + ")");
  }
  return out;
}

// The folders of each cycle (strongly connected set of two or more folders), sorted.
std::vector<std::vector<std::string>> folder_cycles(const FolderGraph& graph) {
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> cycles;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    if (auto it = graph.find(v); it != graph.end()) {
      for (const auto& [w, _] : it->second) {
        if (!index.contains(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.contains(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    }
    if (low[v] != index[v]) return;
    std::vector<std::string> component;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      component.push_back(w);
    } while (w != v);
    if (component.size() > 1) {
      std::sort(component.begin(), component.end());
      cycles.push_back(component);
    }
  };
  for (const auto& [v, _] : graph)
    if (!index.contains(v)) visit(v);
  return cycles;
}

std::string joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : sep) + p;
  return out;
}

const std::vector<std::pair<std::string, std::string>> kForbidden = {
    {"commands", "app"}, {"typeset", "db"},    {"typeset", "commands"},
    {"db", "typeset"},   {"host", "commands"}, {"host", "db"},
};

FolderGraph source_graph() { return read_graph(fs::path(VELMORAN_TEST_SOURCE_DIR) / "src"); }

TEST(Layering, NoIncludeRunsAgainstTheLayers) {
  const auto graph = source_graph();
  ASSERT_TRUE(graph.contains("commands") && graph.contains("typeset")) << "source tree not found";
  const auto bad = layer_violations(graph, kForbidden);
  EXPECT_TRUE(bad.empty()) << joined(bad, "\n");
}

TEST(Layering, NoIncludeCycleBetweenFolders) {
  const auto graph = source_graph();
  std::vector<std::string> shown;
  for (const auto& c : folder_cycles(graph)) shown.push_back(joined(c, " ↔ "));
  EXPECT_TRUE(shown.empty()) << joined(shown, "\n");
}

// The checker itself, on a small tree with one wrong include and one cycle: a
// reader that missed includes would let both tests above pass on anything.
TEST(Layering, CheckerFindsAWrongIncludeAndACycle) {
  test::TempDir dir;
  const auto src = dir.path() / "src";
  for (const auto* folder : {"typeset", "db", "commands", "json"}) fs::create_directories(src / folder);
  test::write_file(src / "typeset" / "fill.cpp",
                   "#include \"typeset/fill.hpp\"\n#include <vector>\n  #  include \"db/query.hpp\"\n");
  test::write_file(src / "db" / "query.hpp", "#include \"json/read.hpp\"\n");
  test::write_file(src / "json" / "read.hpp", "// #include \"commands/x.hpp\" is a comment\n#include \"db/y.hpp\"\n");
  test::write_file(src / "commands" / "a.hpp", "#include \"json/read.hpp\"\n");
  test::write_file(src / "main.cpp", "#include \"commands/a.hpp\"\n");

  const auto graph = read_graph(src);
  EXPECT_EQ(layer_violations(graph, kForbidden),
            std::vector<std::string>{"typeset → db (typeset/fill.cpp:   #  include \"db/query.hpp\")"});
  EXPECT_EQ(folder_cycles(graph), (std::vector<std::vector<std::string>>{{"db", "json"}}));
}

}  // namespace
}  // namespace velmoran
