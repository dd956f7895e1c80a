// A scope of web addresses: patterns "scheme://host[:port]/**", where the host may hold glob
// characters ("*.example.org"). An address is compared by scheme, host and port as the HTTP
// client will read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hym::platform {

struct Address {
  std::string scheme, host;  // lower case; an IPv6 host keeps its brackets
  int port = 0;              // the scheme's default when the address names none
};

// Scheme, host and port of an address (the host follows any user part); nothing for an address
// with blanks or control characters, without a scheme or host, or with a malformed port.
std::optional<Address> parse_address(const std::string& text);
int default_port(const std::string& scheme);

class AddressScope {
 public:
  explicit AddressScope(std::vector<std::string> patterns) : patterns_(std::move(patterns)) {}
  bool admits(const std::string& address) const;
  const std::vector<std::string>& patterns() const { return patterns_; }

 private:
  std::vector<std::string> patterns_;
};

}  // namespace hym::platform
