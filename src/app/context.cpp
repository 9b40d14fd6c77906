#include "app/context.hpp"

namespace velmoran::app {

ApplicationContext build_application_context() {
  ApplicationContext ctx;
  ctx.csp = {{"default-src", "'self'"},
             {"style-src", "'self' 'unsafe-inline'"},
             {"img-src", "'self'"},
             {"script-src", "'self'"}};
  return ctx;
}

std::string csp_text(const ApplicationContext& ctx) {
  std::string out;
  for (const auto& [directive, sources] : ctx.csp) {
    if (!out.empty()) out += "; ";
    out += directive + " " + sources;
  }
  return out;
}

}  // namespace velmoran::app
