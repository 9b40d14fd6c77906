#include "app/context.hpp"

#include <stdexcept>

#include "host/minisign.hpp"
#include "host/version.hpp"

namespace velmoran::app {

namespace {

// The release signing key of this project (minisign, key id F3BAA5B111087007);
// its secret half is kept by whoever signs releases, never in the repository.
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjNCQUE1QjExMTA4NzAwNwpSV1FIY0FnUnNhVzY4NHZjKzNOS2VEaFdOY051c2"
    "x0V1"
    "JhUFl0VHNURFVNWURuelluMDIraDNISwo=";
constexpr const char* kUpdateEndpoint =
    "https://updates.velmoran.example/update?version={{current_version}}&target={{target}}&arch={{arch}}";
constexpr const char* kAuthor = "Velmoran-Entwicklung";

}  // namespace

nlohmann::json ApplicationContext::updater_settings() const {
  return {{"endpoints", updater.endpoints}, {"pubkey", updater.pubkey}};
}

ApplicationContext build_application_context() {
  ApplicationContext ctx;
  ctx.version_text = host::program_version();
  ctx.version = parse_semver(ctx.version_text);
  ctx.author = kAuthor;
  // Images also from data: and blob: URLs: the practice logo and the document
  // previews are such images. Nothing else is widened. No frame loads anything
  // (the print frame is an empty document the page writes into), no page may
  // frame this one, and neither a <base> nor a form can send it elsewhere.
  ctx.page.csp = {{"default-src", "'self'"},         {"style-src", "'self' 'unsafe-inline'"},
                  {"img-src", "'self' data: blob:"}, {"script-src", "'self'"},
                  {"frame-src", "'none'"},           {"base-uri", "'none'"},
                  {"form-action", "'none'"},         {"frame-ancestors", "'none'"}};
  ctx.assets = embedded::assets();
  if (host::find_embedded(ctx.assets, ctx.window.url) == nullptr)
    throw std::runtime_error("the embedded page has no " + ctx.window.url);
  ctx.page.hashes = host::compute_page_hashes(ctx.assets);
  ctx.permissions = host::build_page_permissions();
  ctx.updater.endpoints = {kUpdateEndpoint};
  if (!ctx.updater.endpoints.front().starts_with("https://"))
    throw std::invalid_argument("the update endpoint must use https");
  ctx.updater.pubkey = kUpdaterPubkey;
  if (auto key = host::minisign::parse_public_key(ctx.updater.pubkey); !key)
    throw std::invalid_argument("the updater's " + key.error());
  return ctx;
}

std::string csp_text(const ApplicationContext& ctx) { return host::build_csp(ctx.page.csp, {}); }

}  // namespace velmoran::app
