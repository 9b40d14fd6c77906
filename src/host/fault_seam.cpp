#include "host/fault_seam.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace velmoran::host {

void stop_point([[maybe_unused]] std::string_view point) {
#ifdef VELMORAN_FAULT_SEAMS
  const char* at = std::getenv("VELMORAN_STOP_AT");
  if (at != nullptr && point == at) ::kill(::getpid(), SIGKILL);
#endif
}

}  // namespace velmoran::host
