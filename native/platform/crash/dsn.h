// The crash-report endpoint: https://<public key>@<host>[:port]/<project>.
#pragma once

#include <optional>
#include <string>

namespace hym::crash {

struct Dsn {
  std::string scheme;      // "https", or "http" towards a loopback host
  std::string public_key;  // 32 lower-case hex digits
  std::string host;        // host with its port when one was given
  std::string project;     // decimal project number
  std::string text;        // the endpoint as given

  // Where envelopes are POSTed.
  std::string envelope_url() const;
  // Value of the auth header, naming this client.
  std::string auth_header(const std::string& client) const;

  // nullopt for anything that is not exactly of the form above.
  static std::optional<Dsn> parse(const std::string& text);
};

}  // namespace hym::crash
