#pragma once

namespace velmoran::host {

// The program's version text ("0.6.1"). A test build links a second program that
// names a newer version here, to be installed as an update.
const char* program_version();

}  // namespace velmoran::host
