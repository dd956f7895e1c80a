/*
 * Inflates gzip data held in memory into one growing buffer. Each turn of the loop checks the
 * limit, makes room, supplies input when zlib has none left, and decodes. Only the ok status
 * leaves bytes in the result; the other two drop the partial output.
 */
#include "commands/gunzip.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace hym::commands {
namespace {

constexpr std::size_t kInputBlock = 32 * 1024;

}  // namespace

GunzipResult gunzip_limited(std::string_view input, std::size_t output_limit, std::size_t initial_reservation) {
  GunzipResult result;
  auto corrupt = [&](const char* text) {
    result.status = GunzipResult::Status::corrupt;
    result.error = text;
    result.buffer.reset();
    result.size = 0;
    return std::move(result);
  };
  std::size_t capacity = 0;
  auto grow = [&](std::size_t wanted) {
    char* larger = static_cast<char*>(std::realloc(result.buffer.get(), wanted));
    // On failure the old block is untouched and still owned by result.buffer, so the exception
    // does not leak it.
    if (larger == nullptr) throw std::bad_alloc();
    static_cast<void>(result.buffer.release());  // realloc has freed or moved the old block
    result.buffer.reset(larger);
    capacity = wanted;
  };

  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return corrupt("the gzip decoder could not start");
  struct End {
    z_stream* stream;
    ~End() { inflateEnd(stream); }
  } end{&stream};

  // At least one byte, because doubling a capacity of zero would never grow it.
  grow(std::max<std::size_t>(1, std::min(initial_reservation, output_limit)));
  std::size_t& produced = result.size;
  std::size_t consumed = 0;
  for (;;) {
    if (produced >= output_limit) {
      result.status = GunzipResult::Status::limit_reached;
      result.buffer.reset();
      result.size = 0;
      return result;
    }
    // Doubles up to the limit: from 30 with a limit of 100 the capacity goes 30, 60, 100.
    if (produced == capacity) grow(std::min(output_limit, capacity * 2));
    if (stream.avail_in == 0 && consumed < input.size()) {
      std::size_t size = std::min(kInputBlock, input.size() - consumed);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
      stream.avail_in = static_cast<uInt>(size);
      consumed += size;
    }
    // zlib counts room in a uInt, so the cap of 2^30 keeps the cast below from cutting a larger
    // size short.
    std::size_t room = std::min<std::size_t>(capacity - produced, 1u << 30);
    stream.next_out = reinterpret_cast<Bytef*>(result.buffer.get() + produced);
    stream.avail_out = static_cast<uInt>(room);
    int status = inflate(&stream, Z_NO_FLUSH);
    produced += room - stream.avail_out;
    if (status == Z_STREAM_END) {
      if (produced >= output_limit) continue;  // refused at the top of the loop
      return result;
    }
    if (status == Z_BUF_ERROR && stream.avail_in == 0 && consumed == input.size())
      return corrupt("unexpected end of file");
    if (status != Z_OK && status != Z_BUF_ERROR) return corrupt(stream.msg ? stream.msg : "corrupt gzip stream");
  }
}

}  // namespace hym::commands
