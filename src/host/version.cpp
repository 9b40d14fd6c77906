/*
 * Returns the build's version macro through a weak, overridable function.
 */
#include "host/version.hpp"

namespace velmoran::host {

__attribute__((weak)) const char* program_version() { return VELMORAN_VERSION; }

}  // namespace velmoran::host
