/*
 * With VELMORAN_FAULT_SEAMS defined these functions read the environment at each call; without it
 * they do nothing or return an empty string.
 */
#include "host/fault_seam.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

namespace velmoran::host {

void stop_point([[maybe_unused]] std::string_view point) {
#ifdef VELMORAN_FAULT_SEAMS
  const char* at = std::getenv("VELMORAN_STOP_AT");
  // SIGKILL cannot be caught, so no destructor or exit handler runs first.
  if (at != nullptr && point == at) ::kill(::getpid(), SIGKILL);
#endif
}

std::string print_to_file() {
#ifdef VELMORAN_FAULT_SEAMS
  const char* to = std::getenv("VELMORAN_PRINT_TO");
  if (to != nullptr) return to;
#endif
  return {};
}

std::string print_paper() {
#ifdef VELMORAN_FAULT_SEAMS
  const char* paper = std::getenv("VELMORAN_PRINT_PAPER");
  if (paper != nullptr) return paper;
#endif
  return {};
}

}  // namespace velmoran::host
