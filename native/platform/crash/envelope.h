// The envelope format: a JSON header line, then for each item a JSON item header line
// (with its "type" and the payload's "length" in bytes) and the payload.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace hym::crash {

struct EnvelopeItem {
  nlohmann::json header;  // "type" and any further keys; "length" is added
  std::string payload;    // JSON text or raw bytes
};

std::string make_envelope(const nlohmann::json& header, const std::vector<EnvelopeItem>& items);

}  // namespace hym::crash
