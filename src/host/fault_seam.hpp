#pragma once
#include <string_view>

namespace velmoran::host {

// A point where tests kill the process as a crash would, to reach states that
// timing cannot hit. Builds with the tests read VELMORAN_STOP_AT: when it names
// `point`, the process dies there at once (SIGKILL). Other builds do nothing.
void stop_point(std::string_view point);

}  // namespace velmoran::host
