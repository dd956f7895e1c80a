// Bounded gzip decoding of a whole in-memory stream.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace hym::commands {

struct GunzipResult {
  struct Free {
    void operator()(char* data) const { std::free(data); }
  };
  enum class Status { ok, corrupt, limit_reached } status = Status::ok;
  // The decoded bytes when ok. Raw memory: a reservation costs nothing until it is written.
  std::unique_ptr<char, Free> buffer;
  std::size_t size = 0;
  std::string error;  // the decoder's text when corrupt

  std::string_view bytes() const { return {buffer.get(), size}; }
};

// Decodes the first gzip member. An output that reaches `output_limit` bytes is refused, even
// when the stream would have ended exactly there. The output buffer starts with
// min(initial_reservation, output_limit) bytes and grows as needed.
GunzipResult gunzip_limited(std::string_view input, std::size_t output_limit, std::size_t initial_reservation);

}  // namespace hym::commands
