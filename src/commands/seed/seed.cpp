#include "commands/seed/seed.hpp"

#include "commands/not_implemented.hpp"

namespace velmoran::commands::seed {

Result<std::string> seed_database(db::DatabaseState&) { return not_implemented(); }

}  // namespace velmoran::commands::seed
