#pragma once
#include <expected>

#include "error/app_error.hpp"

namespace velmoran::commands {

// The answer of a command body that is not built yet.
std::unexpected<AppError> not_implemented();

}  // namespace velmoran::commands
