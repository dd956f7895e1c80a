/*
 * Finds embedded files by path and unpacks them with Brotli. A path is hashed with SipHash,
 * phf_index turns the hash into one slot, and a comparison with the path stored there decides
 * whether it is a hit. The files and the per-page script hashes share this scheme, each with its
 * own key and displacement table. resolve_asset sits on top and tries fallback paths in turn. The
 * tables are only read here, so the hash and the index formula must stay in step with whatever
 * generated them.
 */
#include "platform/core/assets.h"

#include <brotli/decode.h>

#include <cstring>

#include "platform/core/log.h"

namespace hym::platform {
namespace {

// b must lie between 1 and 63, since a shift by 64 is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t read_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  // Starting at the highest byte gives the same value on any processor byte order, and p needs no
  // alignment.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

// SipHash with c compression and d finalisation rounds, 128-bit output.
Hash128 siphash_128(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  // The 0xee here, with the 0xee and 0xdd further down, belongs to the 128-bit variant; leaving
  // one out changes the hashes and so the slots.
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  const std::size_t n = data.size();
  const std::size_t whole = n - n % 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = read_le64(p + i);
    s.v3 ^= m;
    for (int r = 0; r < c; ++r) s.round();
    s.v0 ^= m;
  }
  // The closing block holds the low byte of the length on top and the 0 to 7 leftover bytes below
  // it. For 11 bytes, whole is 8, three bytes fill bits 0 to 23 and 11 goes into bits 56 to 63. It
  // is mixed in even when nothing is left over.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  s.v3 ^= last;
  for (int r = 0; r < c; ++r) s.round();
  s.v0 ^= last;
  s.v2 ^= 0xee;
  for (int r = 0; r < d; ++r) s.round();
  Hash128 out{};
  out.low = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  for (int r = 0; r < d; ++r) s.round();
  out.high = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return out;
}

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
  return siphash_128(1, 3, k0, k1, data);
}

// Both disp_count and n must be non-zero, as each is a divisor; the callers check this first. The
// result is a valid slot even for a path that is not in the table, so the caller has to compare
// the stored path. With d = {2, 1}, f1 = 5, f2 = 7 and n = 10 the sum is 1 + 10 + 7 = 18, which
// gives slot 8.
std::size_t phf_index(std::uint64_t key, const std::uint32_t (*disps)[2], std::size_t disp_count, std::size_t n,
                      std::string_view path) {
  Hash128 h = siphash13_128(0, key, path);
  const std::uint32_t g = static_cast<std::uint32_t>(h.low >> 32);
  const std::uint32_t f1 = static_cast<std::uint32_t>(h.low);
  const std::uint32_t f2 = static_cast<std::uint32_t>(h.high);
  const std::uint32_t* d = disps[g % disp_count];
  const std::uint32_t index = d[1] + f1 * d[0] + f2;  // wraps modulo 2^32
  return index % n;
}

const AssetEntry* PhfMap::find(std::string_view path) const {
  if (entry_count == 0 || displacement_count == 0) return nullptr;
  const AssetEntry& e = entries[phf_index(key, displacements, displacement_count, entry_count, path)];
  // Equal lengths are established first, so memcmp stays within both paths.
  if (e.path_len != path.size() || std::memcmp(e.path, path.data(), path.size()) != 0) return nullptr;
  return &e;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const AssetEntry* e = data_->files.find(path);
  if (!e) return std::nullopt;
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  std::string out;
  const std::uint8_t* next_in = e->data;
  std::size_t avail_in = e->data_len;
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output space offered, the decoder keeps the bytes in its own buffer and
    // BrotliDecoderTakeOutput lends them out. That memory holds only until the next decoder call,
    // hence the immediate append.
    std::size_t avail_out = 0;
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, nullptr, nullptr);
    std::size_t size = 0;
    const std::uint8_t* chunk = BrotliDecoderTakeOutput(st, &size);
    if (size) out.append(reinterpret_cast<const char*>(chunk), size);
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    while (BrotliDecoderHasMoreOutput(st)) {
      chunk = BrotliDecoderTakeOutput(st, &size);
      out.append(reinterpret_cast<const char*>(chunk), size);
    }
  }
  BrotliDecoderDestroyInstance(st);
  // The whole stream was offered at once, so a request for more input means it is cut short; that
  // counts as failure too, and the partial output is dropped.
  if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;  // a broken build
  return out;
}

void EmbeddedAssets::iterate(const std::function<void(std::string_view, const AssetEntry&)>& visit) const {
  for (std::size_t i = 0; i < data_->files.entry_count; ++i) {
    const AssetEntry& e = data_->files.entries[i];
    // The visitor sees the data still compressed, in table order.
    visit(std::string_view(e.path, e.path_len), e);
  }
}

std::vector<std::string> EmbeddedAssets::script_hashes(std::string_view page_path) const {
  std::vector<std::string> out(data_->global_hashes, data_->global_hashes + data_->global_hash_count);
  if (data_->page_count && data_->page_displacement_count) {
    const PageHashes& p = data_->pages[phf_index(data_->page_key, data_->page_displacements,
                                                 data_->page_displacement_count, data_->page_count, page_path)];
    if (page_path == p.path) out.insert(out.end(), p.hashes, p.hashes + p.count);
  }
  return out;
}

std::optional<ServedAsset> resolve_asset(const EmbeddedAssets& assets, std::string_view request_path) {
  std::string path(request_path);
  if (!path.empty() && path[0] == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  // "/about" tries about, about.html, about/index.html and then index.html, each with the "/" put
  // back. An unknown path therefore gets the index page, and nullopt is left for when that cannot
  // be read either.
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  constexpr std::size_t count = sizeof(candidates) / sizeof(candidates[0]);
  for (std::size_t i = 0; i < count; ++i) {
    if (auto bytes = assets.get("/" + candidates[i])) return ServedAsset{"/" + candidates[i], std::move(*bytes)};
    if (i + 2 == count) {
      log_debug("Asset `" + path + "` not found; fallback to index.html");
    } else if (i + 1 < count) {
      log_debug("Asset `" + candidates[i] + "` not found; fallback to " + candidates[i + 1]);
    }
  }
  return std::nullopt;
}

}  // namespace hym::platform
