/*
 * Decides whether a web address falls within a list of patterns. Address and pattern go through
 * the same parser, so case and default ports are evened out on both sides before they are
 * compared. The parser lets more hosts through than the scope accepts, because a pattern's host
 * may hold "*"; the stricter character check is therefore applied to the address alone, before
 * matching. One matching pattern is enough, and an empty list admits nothing.
 */
#include "platform/capability/address_scope.h"

#include <algorithm>
#include <cctype>

#include "platform/capability/glob.h"

namespace hym::platform {
namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A host name is letters, digits, "-", "_" and dots; an IPv6 host is hex digits, ":" and dots
// in brackets. Anything else (a backslash, "%", "@") is read differently by other parsers, so
// a pattern's "*" must never stretch over it.
bool host_characters_only(const std::string& host) {
  if (host.empty()) return false;
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    return std::all_of(host.begin() + 1, host.end() - 1,
                       [](unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; });
  }
  return std::all_of(host.begin(), host.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '_' || c == '.'; });
}

bool matches(const Address& address, const std::string& pattern) {
  const std::string any_path = "/**";
  if (pattern.size() < any_path.size() ||
      pattern.compare(pattern.size() - any_path.size(), any_path.size(), any_path) != 0) {
    return false;
  }
  const std::optional<Address> p = parse_address(pattern.substr(0, pattern.size() - any_path.size()) + "/");
  if (!p || p->scheme != address.scheme || p->port != address.port) return false;
  return glob_match(p->host, address.host);
}

}  // namespace

int default_port(const std::string& scheme) { return scheme == "https" ? 443 : scheme == "http" ? 80 : 0; }

std::optional<Address> parse_address(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const auto sep = text.find("://");
  if (sep == std::string::npos || sep == 0) return std::nullopt;
  Address url;
  url.scheme = lower(text.substr(0, sep));
  // The authority ends at the first "/", "?" or "#". Without one, the length comes out huge and
  // substr cuts it to the end of the text.
  std::string authority = text.substr(sep + 3, text.find_first_of("/?#", sep + 3) - (sep + 3));
  // Parsers disagree on where a backslash ends the host: an address holding one is no address.
  if (authority.find('\\') != std::string::npos) return std::nullopt;
  if (auto at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
  std::string port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    url.host = authority.substr(0, close + 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else {
    const auto colon = authority.find(':');
    url.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  url.host = lower(url.host);
  if (url.host.empty()) return std::nullopt;
  if (port.empty()) {
    url.port = default_port(url.scheme);
  } else {
    // At most five digits also keeps stoi from overflowing.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    url.port = std::stoi(port);
  }
  return url;
}

bool AddressScope::admits(const std::string& address) const {
  const std::optional<Address> parsed = parse_address(address);
  return parsed && host_characters_only(parsed->host) &&
         std::any_of(patterns_.begin(), patterns_.end(), [&](const std::string& p) { return matches(*parsed, p); });
}

}  // namespace hym::platform
