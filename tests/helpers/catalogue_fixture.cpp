/*
 * Loads the checked-in command table into rows of five fields, reporting a test failure for a
 * missing file or a wrong field count but still returning what was read.
 */
#include "helpers/catalogue_fixture.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace velmoran::test {

std::string run_name(commands::RunKind k) {
  switch (k) {
    case commands::RunKind::Wrapper:
      return "Wrapper";
    case commands::RunKind::Task:
      return "Task";
  }
  return "?";
}

std::vector<CatalogueRow> catalogue_fixture() {
  std::ifstream in(std::string(VELMORAN_TEST_SOURCE_DIR) + "/tests/fixtures/catalogue.tsv");
  EXPECT_TRUE(in) << "tests/fixtures/catalogue.tsv missing";
  std::vector<CatalogueRow> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.starts_with("#")) continue;
    CatalogueRow row{{}, line};
    for (std::size_t start = 0;;) {
      const auto tab = line.find('\t', start);
      // On the last field tab is npos, and substr cuts the oversized count at the line's end; a
      // trailing tab yields an empty last field.
      row.fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    EXPECT_EQ(row.fields.size(), 5u) << line;
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velmoran::test
