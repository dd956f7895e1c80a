/*
 * Splits an endpoint string into its parts and accepts it only when each part passes its check.
 * Dsn::parse() first cuts the text at "://", "@" and the first "/", then validates key, host,
 * project and scheme. The URL and the auth header are later assembled from the stored parts
 * without checking them again.
 */
#include "platform/crash/dsn.h"

#include <algorithm>

namespace hym::crash {
namespace {

// An empty string fails, which is how an empty host, port or project is rejected.
bool all_of(const std::string& s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }
bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool host_char(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || digit(c) || c == '.' || c == '-'; }

bool ipv6_char(char c) { return lower_hex(c) || (c >= 'A' && c <= 'F') || c == ':' || c == '.'; }
// The digit and length checks come first, so std::stoi sees at most 99999 and cannot throw.
// "70000" passes both and fails the range.
bool valid_port(const std::string& port) { return all_of(port, digit) && port.size() <= 5 && std::stoi(port) <= 65535; }

// A host name, an IPv4 address or a bracketed IPv6 address, optionally with ":port";
// name receives the part before the port.
bool valid_host(const std::string& host, std::string& name) {
  std::size_t name_end;
  if (!host.empty() && host.front() == '[') {
    name_end = host.find(']');
    // A closing bracket at index 1 means "[]", which holds no address.
    if (name_end == std::string::npos || name_end < 2 ||
        !std::all_of(host.begin() + 1, host.begin() + static_cast<long>(name_end), ipv6_char))
      return false;
    // Steps past the bracket, so the name keeps both: "[::1]:8080" gives "[::1]" and leaves
    // ":8080".
    ++name_end;
  } else {
    // Without a colon, find() gives npos and the name runs to the end of the text.
    name_end = std::min(host.find(':'), host.size());
    if (!all_of(host.substr(0, name_end), host_char)) return false;
  }
  name = host.substr(0, name_end);
  if (name_end == host.size()) return true;
  return host[name_end] == ':' && valid_port(host.substr(name_end + 1));
}

bool loopback(const std::string& name) { return name == "localhost" || name == "[::1]" || name.rfind("127.", 0) == 0; }

}  // namespace

std::optional<Dsn> Dsn::parse(const std::string& text) {
  Dsn dsn;
  dsn.text = text;
  auto scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return std::nullopt;
  dsn.scheme = text.substr(0, scheme_end);
  std::string rest = text.substr(scheme_end + 3);

  auto at = rest.find('@');
  auto slash = rest.find('/');
  // The "@" must come before the first "/"; otherwise it would belong to the path and there would
  // be no key.
  if (at == std::string::npos || slash == std::string::npos || at > slash) return std::nullopt;
  dsn.public_key = rest.substr(0, at);
  dsn.host = rest.substr(at + 1, slash - at - 1);
  dsn.project = rest.substr(slash + 1);
  // One trailing slash is tolerated: "42/" becomes "42", while "42//" leaves "42/" and fails the
  // digit check.
  if (!dsn.project.empty() && dsn.project.back() == '/') dsn.project.pop_back();

  std::string name;
  if (dsn.public_key.size() != 32 || !all_of(dsn.public_key, lower_hex)) return std::nullopt;
  if (!valid_host(dsn.host, name) || !all_of(dsn.project, digit)) return std::nullopt;
  // Plain http would carry crash reports through the network in clear.
  if (dsn.scheme != "https" && !(dsn.scheme == "http" && loopback(name))) return std::nullopt;
  return dsn;
}

std::string Dsn::envelope_url() const { return scheme + "://" + host + "/api/" + project + "/envelope/"; }

std::string Dsn::auth_header(const std::string& client) const {
  return "Sentry sentry_version=7, sentry_key=" + public_key + ", sentry_client=" + client;
}

}  // namespace hym::crash
