// docs/ARCHITECTURE.md, docs/DECISIONS.md and bench/README.md point into the checkout: every path
// they name must exist, so that a move or a rename that forgets them fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/temp_dir.hpp"

namespace velmoran {
namespace {

namespace fs = std::filesystem;

// Every file ("a/b.cpp") and folder ("a/") of the checkout, relative to `root`,
// without what is installed or built into it.
std::set<std::string> checkout_paths(const fs::path& root) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    if (it->is_directory() &&
        (name == "node_modules" || name == ".git" || name == "dist" || name.starts_with("build"))) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string rel = it->path().lexically_relative(root).generic_string();
    out.insert(it->is_directory() ? rel + "/" : rel);
  }
  return out;
}

// What the docs name that looks like a path: a word with a slash ("src/db/kdf.*",
// "api/", "tests/<area>/*_test.cpp") or a file name with a source extension.
std::vector<std::string> named_paths(const std::string& text) {
  static const std::regex kPath(
      R"((?:^|[^\w$~/.:-])((?:[\w.<>*-]+/)+[\w.<>*-]*|[\w<>*-]+(?:\.[\w*]+)*\.(?:cpp|hpp|ts|tsx|mjs|sh|sql|md|typ|json|tsv|txt|cmake)\b\*?))");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPath); it != std::sregex_iterator(); ++it) {
    std::string path = (*it)[1];
    while (path.ends_with(".")) path.pop_back();
    out.push_back(path);
  }
  return out;
}

// The path as a pattern: "<name>" stands for one path part, "*" for any text within
// one, "NNNN" for four digits.
std::regex pattern_of(const std::string& path) {
  static const std::regex kPiece(R"(<[^>]+>|\*|NNNN|[\s\S])");
  std::string out;
  for (auto it = std::sregex_iterator(path.begin(), path.end(), kPiece); it != std::sregex_iterator(); ++it) {
    const std::string piece = (*it)[0];
    if (piece.starts_with("<"))
      out += "[^/]+";
    else if (piece == "*")
      out += "[^/]*";
    else if (piece == "NNNN")
      out += "[0-9]{4}";
    else if (std::string_view("\\^$.|?+()[]{}").find(piece[0]) != std::string_view::npos)
      out += "\\" + piece;
    else
      out += piece;
  }
  return std::regex(out);
}

const std::vector<std::string> kBases = {"", "src/", "src/commands/", "ui/", "ui/src/", "tests/", "e2e/"};

// Whether `named` (a path with a folder) exists: from the checkout's root or, as
// the docs write paths within a part, from src/, src/commands/, ui/, ui/src/,
// tests/ or e2e/. A folder may be named with or without its slash.
bool exists_in(const std::set<std::string>& paths, const std::string& named) {
  const bool plain = named.find_first_of("<*") == std::string::npos && named.find("NNNN") == std::string::npos;
  if (plain) {
    const std::string folder = named.ends_with("/") ? named : named + "/";
    for (const auto& base : kBases)
      if (paths.contains(base + named) || paths.contains(base + folder)) return true;
    return false;
  }
  const std::regex want = pattern_of(named);
  for (const auto& p : paths) {
    for (const auto& base : kBases) {
      if (!p.starts_with(base) || p.size() == base.size()) continue;
      const std::string rel = p.substr(base.size());
      if (std::regex_match(rel, want) || (rel.ends_with("/") && std::regex_match(rel.substr(0, rel.size() - 1), want)))
        return true;
    }
  }
  return false;
}

// Whether a bare file name exists where the docs mean it: as they write lists
// ("src/host/window.cpp, bridge.cpp"), in the folder of the path named last before
// it in its paragraph, list item or table row (`near`); without one, directly in a
// base. Another file of the name elsewhere is not the one meant.
bool bare_name_exists(const std::set<std::string>& paths, const std::string& name, const std::string& near) {
  const fs::path folder = fs::path(near).parent_path();
  if (folder.empty())
    return std::ranges::any_of(kBases, [&](const std::string& base) { return paths.contains(base + name); });
  return exists_in(paths, folder.generic_string() + "/" + name);
}

// Names in the docs that look like paths but are none of the checkout's: the
// folders the build scripts make, and a library's name.
const std::set<std::string> kNotInTheCheckout = {"build/", "build-release/", "whisper.cpp"};

std::vector<std::string> missing_paths(const fs::path& root, const std::vector<std::string>& docs) {
  const auto paths = checkout_paths(root);
  std::vector<std::string> out;
  static const std::regex kItemStart(R"(^\s*(?:$|[-*|#] ?|\d+\. ))");
  for (const auto& doc : docs) {
    std::istringstream text(test::read_file(root / doc));
    std::string near;  // the last path with a folder in this item
    for (std::string line; std::getline(text, line);) {
      if (std::regex_search(line, kItemStart)) near.clear();
      for (const auto& named : named_paths(line)) {
        if (kNotInTheCheckout.contains(named)) continue;
        const bool bare = named.find('/') == std::string::npos;
        if (!(bare ? bare_name_exists(paths, named, near) : exists_in(paths, named))) out.push_back(doc + ": " + named);
        if (!bare) near = named.ends_with("/") ? named + "x" : named;
      }
    }
  }
  return out;
}

TEST(Docs, EveryPathTheDocsNameExists) {
  const fs::path root = VELMORAN_TEST_SOURCE_DIR;
  const auto missing = missing_paths(root, {"docs/ARCHITECTURE.md", "docs/DECISIONS.md", "bench/README.md"});
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string all;
    for (const auto& m : missing) all += m + "\n";
    return all;
  }();
}

// The reader on a small checkout: each form the docs use, found or reported.
TEST(Docs, CheckerReadsEachFormOfPath) {
  test::TempDir dir;
  const auto root = dir.path();
  for (const auto* folder : {"docs", "src/db", "src/commands/pdf", "ui/src/api", "tests/app", "migrations/0017-x"})
    fs::create_directories(root / folder);
  for (const auto* file :
       {"src/db/kdf.cpp", "src/db/kdf.hpp", "src/commands/pdf/loaders.cpp", "src/commands/wrappers.cpp",
        "ui/src/api/client.ts", "tests/app/layering_test.cpp", "migrations/0017-x/up.sql", "CMakeLists.txt"})
    test::write_file(root / file, "");
  fs::create_directories(root / "build" / "gone");
  test::write_file(root / "docs" / "A.md",
                   "Keys (src/db/kdf.*, kdf.hpp), loaders in commands/pdf/ (loaders.cpp) and api/client.ts;\n"
                   "tests/<area>/*_test.cpp, migrations/NNNN-<name>/up.sql, up.sql. Gone: src/db/keys.cpp,\n"
                   "api/queries.ts, tests/<area>/*_bench.cpp and build/gone/x.cpp; not paths: $HOME/x, ~/.local/y,\n"
                   "1.4.0. Elsewhere: src/db/kdf.cpp, client.ts, and in src/commands/pdf/ a wrappers.cpp.\n"
                   "- A new item: CMakeLists.txt of the root, kdf.hpp none of it.\n");
  EXPECT_EQ(missing_paths(root, {"docs/A.md"}),
            (std::vector<std::string>{"docs/A.md: src/db/keys.cpp", "docs/A.md: api/queries.ts",
                                      "docs/A.md: tests/<area>/*_bench.cpp", "docs/A.md: build/gone/x.cpp",
                                      "docs/A.md: client.ts", "docs/A.md: wrappers.cpp", "docs/A.md: kdf.hpp"}));
}

}  // namespace
}  // namespace velmoran
