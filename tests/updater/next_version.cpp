// The program as a newer release: the file an update test installs in place of
// the running one.
#include "host/version.hpp"

namespace velmoran::host {

const char* program_version() { return "0.6.2"; }

}  // namespace velmoran::host
