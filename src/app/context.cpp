#include "app/context.hpp"

#include <charconv>
#include <stdexcept>

#include "host/minisign.hpp"

namespace velmoran::app {

namespace {

// The release signing key of this project (minisign, key id F3BAA5B111087007);
// its secret half is kept by whoever signs releases, never in the repository.
constexpr const char* kUpdaterPubkey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgRjNCQUE1QjExMTA4NzAwNwpSV1FIY0FnUnNhVzY4NHZjKzNOS2VEaFdOY051c2x0V1"
    "JhUFl0VHNURFVNWURuelluMDIraDNISwo=";
constexpr const char* kUpdateEndpoint =
    "https://updates.velmoran.example/update?version={{current_version}}&target={{target}}&arch={{arch}}";
constexpr const char* kAuthor = "Velmoran-Entwicklung";

unsigned parse_number(std::string_view part, std::string_view whole) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (part.empty() || ec != std::errc() || end != part.data() + part.size() || (part.size() > 1 && part[0] == '0'))
    throw std::invalid_argument("not a semantic version: " + std::string(whole));
  return value;
}

}  // namespace

SemVer parse_semver(std::string_view text) {
  SemVer v;
  std::string_view core = text;
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    v.build = std::string(core.substr(plus + 1));
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    v.pre = std::string(core.substr(dash + 1));
    core = core.substr(0, dash);
    if (v.pre.empty()) throw std::invalid_argument("not a semantic version: " + std::string(text));
  }
  const auto d1 = core.find('.');
  const auto d2 = d1 == std::string_view::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string_view::npos) throw std::invalid_argument("not a semantic version: " + std::string(text));
  v.major = parse_number(core.substr(0, d1), text);
  v.minor = parse_number(core.substr(d1 + 1, d2 - d1 - 1), text);
  v.patch = parse_number(core.substr(d2 + 1), text);
  return v;
}

nlohmann::json ApplicationContext::updater_settings() const {
  return {{"endpoints", updater.endpoints}, {"pubkey", updater.pubkey}};
}

ApplicationContext build_application_context() {
  ApplicationContext ctx;
  ctx.version = parse_semver(ctx.version_text);
  ctx.author = kAuthor;
  // Images also from data: and blob: URLs: the practice logo and the document
  // previews are such images. Nothing else is widened.
  ctx.page.csp = {{"default-src", "'self'"},
                  {"style-src", "'self' 'unsafe-inline'"},
                  {"img-src", "'self' data: blob:"},
                  {"script-src", "'self'"}};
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
