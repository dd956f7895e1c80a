// Bounded gzip decoding of a whole in-memory stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hym::commands {

struct GunzipResult {
  enum class Status { ok, corrupt, limit_reached } status = Status::ok;
  std::string output;  // the decoded bytes when ok
  std::string error;   // the decoder's text when corrupt
};

// Decodes the first gzip member. An output that reaches `output_limit` bytes is refused, even
// when the stream would have ended exactly there. The output buffer starts with
// min(initial_reservation, output_limit) bytes and grows as needed.
GunzipResult gunzip_limited(std::string_view input, std::size_t output_limit, std::size_t initial_reservation);

}  // namespace hym::commands
