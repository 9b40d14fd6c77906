// The folders of src/ form layers, as docs/ARCHITECTURE.md draws them: app on top,
// commands below it, then crypto, then typeset, db and transcribe, and the small
// ground modules at the bottom; a folder uses only folders of a lower layer.
// Inside commands each area is a module of its own: it may use commands/shared
// (the record reads and money helpers several areas need), the frame directly in
// commands/, and only the few other areas kAreaUses lists. These tests read the
// includes of every source file (quoted, and in angle brackets where the name is
// one of src/) and fail on an include that runs against the layers or the list, or
// closes a cycle between folders or between areas.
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

// Where an include leads, relative to the root, as the compiler looks; empty where
// it leads out of the root. A quoted one beside the including file first
// ("../rechnungen/x.hpp", "rechnung/x.hpp"), then along the include path, which is
// the root; one in angle brackets along the include path alone, where the root
// holds it ("<db/sqlite.hpp>"), else among the system's headers.
fs::path include_target(const fs::path& root, const fs::path& from, const std::string& written, bool angled) {
  const fs::path beside = (from.parent_path() / written).lexically_normal();
  if (!angled && (written.starts_with("./") || written.starts_with("../") || fs::exists(root / beside))) return beside;
  const fs::path along = fs::path(written).lexically_normal();
  return !angled || fs::exists(root / along) ? along : fs::path();
}

FolderGraph read_graph(const fs::path& root) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*(?:"([^"]+/[^"]*)"|<([^>]+/[^>]*)>))re");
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
      const bool angled = m[2].matched;
      const std::string to = module_of(include_target(root, rel, angled ? m[2].str() : m[1].str(), angled));
      if (!to.empty() && to != from) graph[from][to].push_back({rel.string(), line});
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

// Each folder's layer, the ground 1.
using Layers = std::map<std::string, int>;

// "from → to" for each use of a folder that is not of a lower layer, with the first
// file that does it, and "from: no layer" for a folder the layers leave out.
std::vector<std::string> layer_violations(const FolderGraph& graph, const Layers& layers) {
  std::vector<std::string> out;
  std::set<std::string> told;
  const auto unlayered = [&](const std::string& folder) {
    if (layers.contains(folder)) return false;
    if (told.insert(folder).second) out.push_back(folder + ": no layer");
    return true;
  };
  for (const auto& [from, edges] : graph) {
    if (unlayered(from)) continue;
    for (const auto& [to, includes] : edges) {
      if (unlayered(to) || layers.at(to) < layers.at(from)) continue;
      out.push_back(from + " → " + to + " (" + includes.front().file + ": " + includes.front().target + ")");
    }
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

// docs/ARCHITECTURE.md draws the same layers.
const Layers kLayers = {
    {"app", 8},       {"commands", 7}, {"crypto", 6},  {"typeset", 5}, {"db", 5},   {"transcribe", 5},
    {"templates", 4}, {"error", 4},    {"records", 4}, {"host", 3},    {"json", 2}, {"text", 1},
};

// The layers an architecture text draws: the rows of the block below "## Layers",
// each a layer (the top first) of the folders written before its description, which
// follows three spaces or more; the folders of tests/ aside.
Layers documented_layers(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      inside = line.starts_with("## Layers");
      continue;
    }
    if (line.starts_with("```")) {
      if (!rows.empty()) break;
      rows.emplace_back();  // the block opens
      continue;
    }
    if (rows.empty()) continue;
    std::istringstream words(line.substr(0, line.find("   ")));
    std::vector<std::string> row;
    for (std::string w; words >> w;)
      if (!w.starts_with("tests/")) row.push_back(w);
    rows.push_back(row);
  }
  Layers out;
  int layer = 0;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (row->empty()) continue;
    ++layer;
    for (const auto& folder : *row) out[folder] = layer;
  }
  return out;
}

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
  const auto bad = layer_violations(graph, kLayers);
  EXPECT_TRUE(bad.empty()) << joined(bad, "\n");
}

TEST(Layering, TheArchitectureDrawsTheLayers) {
  const auto text = test::read_file(fs::path(VELMORAN_TEST_SOURCE_DIR) / "docs" / "ARCHITECTURE.md");
  EXPECT_EQ(documented_layers(text), kLayers);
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

// The checker itself, on a small tree with includes up and across the layers, in
// quotes and in angle brackets, a folder without a layer and a cycle: a reader that
// missed includes would let the tests above pass on anything. System headers and
// includes down the layers pass.
TEST(Layering, CheckerFindsAWrongIncludeAndACycle) {
  test::TempDir dir;
  const auto src = dir.path() / "src";
  for (const auto* folder : {"typeset/page", "db", "commands", "crypto", "json", "host", "transcribe", "extra"})
    fs::create_directories(src / folder);
  test::write_file(src / "typeset" / "fill.cpp",
                   "#include \"typeset/fill.hpp\"\n#include <vector>\n  #  include \"db/query.hpp\"\n"
                   "#include \"page/layout.hpp\"\n#include <crypto/keys.hpp>\n");
  test::write_file(src / "typeset" / "page" / "layout.hpp", "#include \"../fill.hpp\"\n");
  test::write_file(src / "host" / "window.cpp",
                   "#include \"../db/query.hpp\"\n#include <commands/a.hpp>\n#include \"records/patient.hpp\"\n"
                   "#include <nlohmann/json.hpp>\n");
  test::write_file(src / "db" / "query.hpp", "#include \"json/read.hpp\"\n");
  test::write_file(src / "crypto" / "keys.hpp", "#include <db/query.hpp>\n");
  test::write_file(src / "json" / "read.hpp", "// #include \"commands/x.hpp\" is a comment\n#include \"db/y.hpp\"\n");
  test::write_file(src / "commands" / "a.hpp", "#include \"json/read.hpp\"\n");
  test::write_file(src / "transcribe" / "audio.cpp", "#include <db/query.hpp>\n");
  test::write_file(src / "extra" / "x.cpp", "#include \"json/read.hpp\"\n");
  test::write_file(src / "main.cpp", "#include \"commands/a.hpp\"\n");

  const auto graph = folders(read_graph(src));
  EXPECT_EQ(layer_violations(graph, kLayers), (std::vector<std::string>{
                                                  "extra: no layer",
                                                  "host → commands (host/window.cpp: #include <commands/a.hpp>)",
                                                  "host → db (host/window.cpp: #include \"../db/query.hpp\")",
                                                  "host → records (host/window.cpp: #include \"records/patient.hpp\")",
                                                  "json → db (json/read.hpp: #include \"db/y.hpp\")",
                                                  "transcribe → db (transcribe/audio.cpp: #include <db/query.hpp>)",
                                                  "typeset → crypto (typeset/fill.cpp: #include <crypto/keys.hpp>)",
                                                  "typeset → db (typeset/fill.cpp:   #  include \"db/query.hpp\")",
                                              }));
  EXPECT_EQ(folder_cycles(graph), (std::vector<std::vector<std::string>>{{"db", "json"}}));
}

// The layer reader on a planted text: a row per layer from the bottom, folders
// side by side in one, the description and the folders of tests/ left out.
TEST(Layering, CheckerReadsTheLayers) {
  const std::string text =
      "## Layers\n\nIntro.\n\n```\ntests/<area>       the tests\napp  tests/helpers   start-up\n"
      "typeset  db\njson                 (the ground)\n```\n\n```\nother\n```\n";
  EXPECT_EQ(documented_layers(text), (Layers{{"app", 3}, {"typeset", 2}, {"db", 2}, {"json", 1}}));
  EXPECT_TRUE(documented_layers("no layers\n").empty());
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
