/*
 * Joins header and items into one string; each payload's length is its byte count, so raw dumps
 * may contain newlines.
 */
#include "platform/crash/envelope.h"

namespace hym::crash {

std::string make_envelope(const nlohmann::json& header, const std::vector<EnvelopeItem>& items) {
  std::string out = header.dump() + "\n";
  for (const auto& item : items) {
    nlohmann::json h = item.header;
    h["length"] = item.payload.size();
    out += h.dump() + "\n" + item.payload + "\n";
  }
  return out;
}

}  // namespace hym::crash
