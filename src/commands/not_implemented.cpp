/*
 * Wraps one fixed internal error as the failure of a Result.
 */
#include "commands/not_implemented.hpp"

namespace velmoran::commands {

std::unexpected<AppError> not_implemented() { return std::unexpected(AppError::internal("not implemented")); }

}  // namespace velmoran::commands
