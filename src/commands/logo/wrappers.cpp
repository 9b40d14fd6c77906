/*
 * Registers the logo commands in the catalogue. upload_logo takes "imageData", "filename" and
 * "mimeType" in parameter order; the other three need only the database.
 */
#include "commands/areas.hpp"
#include "commands/logo/logo.hpp"
#include "commands/wrapper.hpp"

namespace velmoran::commands::logo {

void add_wrappers(Catalogue& c) {
  using namespace wrap;
  using enum RunKind;
  c.add(define("upload_logo", Wrapper, &upload_logo, kDb, arg<std::vector<std::uint8_t>>("imageData"),
               arg<std::string>("filename"), arg<std::string>("mimeType")));
  c.add(define("get_logo", Wrapper, &get_logo, kDb));
  c.add(define("get_logo_base64", Wrapper, &get_logo_base64, kDb));
  c.add(define("delete_logo", Wrapper, &delete_logo, kDb));
}

}  // namespace velmoran::commands::logo
