// The capability of the window "main" as values: the plugins' commands it is granted, the
// permission catalogue, and the entries of the file-system, asset, HTTP and shell scopes.
#pragma once

#include <string>

#include "platform/capability/capability.h"

namespace hym::config {

// backend_url: the configured backend address (its host names feed the HTTP scope).
// The second domain is the backend vendor's other domain ("vendor.example"), or empty.
// storage_api_host: the storage provider's upload host ("www.example.com").
platform::CapabilityTable capability_table(const std::string& backend_url, const std::string& second_domain,
                                           const std::string& storage_api_host);

}  // namespace hym::config
