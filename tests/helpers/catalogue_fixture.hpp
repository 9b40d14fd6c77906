#pragma once
#include <string>
#include <vector>

#include "commands/command.hpp"

namespace velmoran::test {

// The fixture's word for a way of running ("Wrapper", "Task").
std::string run_name(commands::RunKind k);

// One line of tests/fixtures/catalogue.tsv, split at its tabs.
struct CatalogueRow {
  std::vector<std::string> fields;  // name, way of running, states, arguments, reply
  std::string line;
};

// The checked-in command catalogue, comments and blank lines skipped, in file order.
std::vector<CatalogueRow> catalogue_fixture();

}  // namespace velmoran::test
