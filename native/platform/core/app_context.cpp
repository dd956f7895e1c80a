/*
 * Converts version text to numbers and back, and fits a page's script hashes into the configured
 * content security policy. Parsing strips the suffixes before it reads the three numbers, and
 * to_string joins the same fields again. The policy function is independent of both and works on a
 * copy, leaving the configuration unchanged.
 */
#include "platform/core/app_context.h"

#include <charconv>
#include <stdexcept>

namespace hym::platform {
namespace {

// Leading zeros ("01"), signs, trailing characters and values beyond 64 bits are refused; "0"
// alone is valid.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && p == text.data() + text.size();
}

}  // namespace

SemVer SemVer::parse(const std::string& text) {
  SemVer v;
  std::string core = text;
  // "+" is cut before "-" because build metadata may itself hold a dash: "1.2.3+x-y" has the
  // metadata "x-y" and no pre-release.
  if (auto plus = core.find('+'); plus != std::string::npos) {
    v.build_metadata = core.substr(plus + 1);
    core.erase(plus);
  }
  if (auto dash = core.find('-'); dash != std::string::npos) {
    v.pre_release = core.substr(dash + 1);
    core.erase(dash);
  }
  auto d1 = core.find('.');
  auto d2 = d1 == std::string::npos ? d1 : core.find('.', d1 + 1);
  if (d2 == std::string::npos || !parse_number(std::string_view(core).substr(0, d1), v.major) ||
      !parse_number(std::string_view(core).substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_number(std::string_view(core).substr(d2 + 1), v.patch)) {
    throw std::invalid_argument("invalid version: " + text);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build_metadata.empty()) s += "+" + build_metadata;
  return s;
}

std::string csp_for_page(const AppContext& ctx, const std::string& page_path) {
  std::string extra;
  for (const std::string& h : ctx.assets.script_hashes(page_path)) extra += " " + h;
  std::string policy = ctx.config.security.csp;
  const std::string directive = "script-src 'self' 'unsafe-inline'";
  // The hashes join the existing source list, each bringing its own leading space; a policy
  // without this exact directive text is returned unchanged.
  if (auto at = policy.find(directive); at != std::string::npos) policy.insert(at + directive.size(), extra);
  return policy;
}

}  // namespace hym::platform
