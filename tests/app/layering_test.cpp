// The folders of src/ form layers: app on top, commands below it, typeset, db,
// crypto and transcribe below commands, the small ground modules at the bottom.
// Inside commands each area is a module of its own: it may use commands/shared
// (the record reads and money helpers several areas need), the frame directly in
// commands/, and only the few other areas kAreaUses lists. These tests read the
// quoted includes of every source file and fail on an include that runs against
// the layers or the list, or closes a cycle between folders or between areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/temp_dir.hpp"

namespace velmoran {
namespace {

namespace fs = std::filesystem;

struct Include {
  std::string file;    // relative to the source root
  std::string target;  // as written
};

// Module → module → the includes that make the edge. A module is a folder of the
// root, and inside commands/ one area folder ("commands/rechnungen"); the files
// directly in commands/ are the module "commands". Files directly in the root
// (main.cpp) and includes without a folder are left out.
using FolderGraph = std::map<std::string, std::map<std::string, std::vector<Include>>>;

// The module of a path relative to the root ("commands/pdf/rechnung/x.cpp" →
// "commands/pdf"); empty for a file directly in the root.
std::string module_of(const fs::path& rel) {
  auto part = rel.begin();
  if (std::distance(part, rel.end()) < 2) return {};
  const std::string folder = part->string();
  if (folder != "commands" || std::distance(part, rel.end()) < 3) return folder;
  return folder + "/" + std::next(part)->string();
}

// Where a quoted include leads, relative to the root, as the compiler looks: beside
// the including file first ("../rechnungen/x.hpp", "rechnung/x.hpp"), then along
// the include path, which is the root.
fs::path include_target(const fs::path& root, const fs::path& from, const std::string& written) {
  const fs::path beside = (from.parent_path() / written).lexically_normal();
  if (written.starts_with("./") || written.starts_with("../") || fs::exists(root / beside)) return beside;
  return fs::path(written).lexically_normal();
}

FolderGraph read_graph(const fs::path& root) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+/[^"]*)")re");
  FolderGraph graph;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const auto ext = entry.path().extension();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
    const auto rel = entry.path().lexically_relative(root);
    const std::string from = module_of(rel);
    if (from.empty()) continue;
    std::ifstream in(entry.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, kInclude)) continue;
      const std::string to = module_of(include_target(root, rel, m[1].str()));
      if (to != from) graph[from][to].push_back({rel.string(), line});
    }
  }
  return graph;
}

std::string folder_of(const std::string& module) { return module.substr(0, module.find('/')); }

// The graph between the root's folders: the areas of commands fold into "commands".
FolderGraph folders(const FolderGraph& graph) {
  FolderGraph out;
  for (const auto& [from, edges] : graph)
    for (const auto& [to, includes] : edges)
      if (folder_of(from) != folder_of(to)) {
        auto& list = out[folder_of(from)][folder_of(to)];
        list.insert(list.end(), includes.begin(), includes.end());
      }
  return out;
}

// The graph inside commands: its areas and the frame "commands", named without the prefix.
FolderGraph areas(const FolderGraph& graph) {
  FolderGraph out;
  auto inside = [](const std::string& m) { return folder_of(m) == "commands"; };
  auto name = [](const std::string& m) { return m == "commands" ? m : m.substr(std::string("commands/").size()); };
  for (const auto& [from, edges] : graph)
    for (const auto& [to, includes] : edges)
      if (inside(from) && inside(to)) out[name(from)][name(to)] = includes;
  return out;
}

using AreaUses = std::map<std::string, std::set<std::string>>;

// "from → to" for each include of one area by another that `allowed` does not
// list, with the first file that does it. Every area may use shared and the
// frame; shared and the frame use no area.
std::vector<std::string> unlisted_area_uses(const FolderGraph& areas, const AreaUses& allowed) {
  std::vector<std::string> out;
  for (const auto& [from, edges] : areas)
    for (const auto& [to, includes] : edges) {
      const bool lower = to == "commands" || (to == "shared" && from != "commands");
      const auto listed = allowed.find(from);
      if (lower || (listed != allowed.end() && listed->second.contains(to))) continue;
      out.push_back(from + " → " + to + " (" + includes.front().file + ": " + includes.front().target + ")");
    }
  return out;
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

// The command areas that use another area, and which: a document prints the
// invoice's frozen copy, a dunning letter is frozen as the invoice's copy is, the
// dashboard reads through the list bodies, deleting an appointment cancels the
// invoice that bills it, the diagnostics archive is written as backups are, and a
// support ticket carries the diagnostics.
// docs/ARCHITECTURE.md shows the same list.
const AreaUses kAreaUses = {
    {"dashboard", {"rechnungen", "therapien"}},
    {"database", {"backup"}},
    {"diagnostics", {"backup"}},
    {"mahnungen", {"rechnungen"}},
    {"pdf", {"rechnungen"}},
    {"support", {"diagnostics"}},
    {"termine", {"rechnungen"}},
};

// The area table of an architecture text (the rows below "| area | may use |"):
// each area and the areas it may use, as written.
AreaUses documented_area_uses(const std::string& text) {
  const auto trimmed = [](std::string cell) {
    const auto first = cell.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return cell.substr(first, cell.find_last_not_of(' ') - first + 1);
  };
  AreaUses out;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line.starts_with("| area | may use |");
      continue;
    }
    if (!line.starts_with("|")) break;
    if (line.starts_with("|-")) continue;
    std::vector<std::string> cells;
    std::istringstream row(line.substr(1));
    for (std::string cell; std::getline(row, cell, '|');) cells.push_back(trimmed(cell));
    if (cells.size() < 2) continue;
    auto& uses = out[cells[0]];
    std::istringstream list(cells[1]);
    for (std::string used; std::getline(list, used, ',');) uses.insert(trimmed(used));
  }
  return out;
}

FolderGraph source_graph() { return read_graph(fs::path(VELMORAN_TEST_SOURCE_DIR) / "src"); }

std::vector<std::string> shown_cycles(const FolderGraph& graph) {
  std::vector<std::string> shown;
  for (const auto& c : folder_cycles(graph)) shown.push_back(joined(c, " ↔ "));
  return shown;
}

TEST(Layering, NoIncludeRunsAgainstTheLayers) {
  const auto graph = folders(source_graph());
  ASSERT_TRUE(graph.contains("commands") && graph.contains("typeset")) << "source tree not found";
  const auto bad = layer_violations(graph, kForbidden);
  EXPECT_TRUE(bad.empty()) << joined(bad, "\n");
}

TEST(Layering, NoIncludeCycleBetweenFolders) {
  const auto shown = shown_cycles(folders(source_graph()));
  EXPECT_TRUE(shown.empty()) << joined(shown, "\n");
}

TEST(Layering, CommandAreasUseOnlyTheListedAreas) {
  const auto graph = areas(source_graph());
  ASSERT_TRUE(graph.contains("pdf") && graph.contains("rechnungen")) << "command areas not found";
  const auto bad = unlisted_area_uses(graph, kAreaUses);
  EXPECT_TRUE(bad.empty()) << joined(bad, "\n");
}

TEST(Layering, TheArchitectureShowsTheListedAreaUses) {
  const auto text = test::read_file(fs::path(VELMORAN_TEST_SOURCE_DIR) / "docs" / "ARCHITECTURE.md");
  EXPECT_EQ(documented_area_uses(text), kAreaUses);
}

// The table reader on a planted text: only the rows of that table, each use once; a
// text without the table reads as none, which no list equals.
TEST(Layering, CheckerReadsTheAreaTable) {
  const std::string text =
      "Only these areas use another:\n\n| area | may use | because |\n|---|---|---|\n"
      "| dashboard | rechnungen,  therapien | the summary |\n| pdf | rechnungen | the frozen copy |\n\n"
      "| other | table | x |\n";
  EXPECT_EQ(documented_area_uses(text),
            (AreaUses{{"dashboard", {"rechnungen", "therapien"}}, {"pdf", {"rechnungen"}}}));
  EXPECT_TRUE(documented_area_uses("no table\n").empty());
}

TEST(Layering, NoIncludeCycleBetweenCommandAreas) {
  const auto shown = shown_cycles(areas(source_graph()));
  EXPECT_TRUE(shown.empty()) << joined(shown, "\n");
}

// The checker itself, on a small tree with one wrong include and one cycle: a
// reader that missed includes would let both tests above pass on anything.
TEST(Layering, CheckerFindsAWrongIncludeAndACycle) {
  test::TempDir dir;
  const auto src = dir.path() / "src";
  for (const auto* folder : {"typeset/page", "db", "commands", "json", "host"}) fs::create_directories(src / folder);
  test::write_file(src / "typeset" / "fill.cpp",
                   "#include \"typeset/fill.hpp\"\n#include <vector>\n  #  include \"db/query.hpp\"\n"
                   "#include \"page/layout.hpp\"\n");
  test::write_file(src / "typeset" / "page" / "layout.hpp", "#include \"../fill.hpp\"\n");
  test::write_file(src / "host" / "window.cpp", "#include \"../db/query.hpp\"\n");
  test::write_file(src / "db" / "query.hpp", "#include \"json/read.hpp\"\n");
  test::write_file(src / "json" / "read.hpp", "// #include \"commands/x.hpp\" is a comment\n#include \"db/y.hpp\"\n");
  test::write_file(src / "commands" / "a.hpp", "#include \"json/read.hpp\"\n");
  test::write_file(src / "main.cpp", "#include \"commands/a.hpp\"\n");

  const auto graph = folders(read_graph(src));
  EXPECT_EQ(layer_violations(graph, kForbidden),
            (std::vector<std::string>{"typeset → db (typeset/fill.cpp:   #  include \"db/query.hpp\")",
                                      "host → db (host/window.cpp: #include \"../db/query.hpp\")"}));
  EXPECT_EQ(folder_cycles(graph), (std::vector<std::vector<std::string>>{{"db", "json"}}));
}

// The same for areas: two areas that include each other through nested folders
// (listed or not), an unlisted use, and shared reaching up into an area. Uses of
// shared and of the frame, and includes inside one area, pass.
TEST(Layering, CheckerFindsAnUnlistedAreaUseAndAnAreaCycle) {
  test::TempDir dir;
  const auto src = dir.path() / "src";
  for (const auto* folder :
       {"commands/pdf/rechnung", "commands/rechnungen", "commands/termine", "commands/shared", "commands/support"})
    fs::create_directories(src / folder);
  test::write_file(src / "commands" / "areas.hpp", "#include \"commands/command.hpp\"\n");
  test::write_file(src / "commands" / "pdf" / "rechnung" / "rechnung.cpp",
                   "#include \"commands/pdf/loaders.hpp\"\n#include \"commands/rechnungen/snapshot.hpp\"\n"
                   "#include \"commands/shared/praxis.hpp\"\n#include \"commands/areas.hpp\"\n");
  test::write_file(src / "commands" / "rechnungen" / "snapshot.cpp", "#include \"commands/pdf/loaders.hpp\"\n");
  test::write_file(src / "commands" / "termine" / "termine.cpp", "#include \"commands/pdf/loaders.hpp\"\n");
  test::write_file(src / "commands" / "shared" / "praxis.hpp", "#include \"commands/termine/termine.hpp\"\n");
  test::write_file(src / "commands" / "support" / "ticket.cpp", "#include \"../rechnungen/snapshot.hpp\"\n");

  const auto graph = areas(read_graph(src));
  EXPECT_EQ(unlisted_area_uses(graph, {{"pdf", {"rechnungen"}}}),
            (std::vector<std::string>{
                "rechnungen → pdf (commands/rechnungen/snapshot.cpp: #include \"commands/pdf/loaders.hpp\")",
                "shared → termine (commands/shared/praxis.hpp: #include \"commands/termine/termine.hpp\")",
                "support → rechnungen (commands/support/ticket.cpp: #include \"../rechnungen/snapshot.hpp\")",
                "termine → pdf (commands/termine/termine.cpp: #include \"commands/pdf/loaders.hpp\")",
            }));
  EXPECT_EQ(folder_cycles(graph), (std::vector<std::vector<std::string>>{{"pdf", "rechnungen", "shared", "termine"}}));
  EXPECT_TRUE(folders(read_graph(src)).empty());
}

}  // namespace
}  // namespace velmoran
