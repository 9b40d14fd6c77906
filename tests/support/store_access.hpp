#pragma once
#include <filesystem>
#include <string>

#include "db/sqlite.hpp"

namespace velmoran::test {

// Opens the program's velmoran.db in `app_data` from the outside, as the program
// does: the master key read from password.key with `password`, then the keyed
// connection. Tests use it to seed or inspect rows no command writes yet.
db::Connection open_store(const std::filesystem::path& app_data, const std::string& password);

}  // namespace velmoran::test
