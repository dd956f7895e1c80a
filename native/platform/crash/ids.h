// Random identifiers and time stamps of reports.
#pragma once

#include <chrono>
#include <string>

namespace hym::crash {

// A version-4 UUID, hyphenated ("1b4e28ba-2fa1-41d2-883f-0016d3cca427").
std::string random_uuid();
// The same 128 random bits as 32 hex digits, the form event ids take.
std::string random_hex_id();
// UTC, ISO 8601 with milliseconds ("2026-12-15T10:02:01.123Z").
std::string iso_time(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());

}  // namespace hym::crash
