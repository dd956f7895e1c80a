// The embedded web assets: Brotli streams in a perfect-hash table generated at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hym::platform {

struct AssetEntry {
  const char* path;
  std::size_t path_len;
  const std::uint8_t* data;  // complete Brotli stream
  std::size_t data_len;
};

// A compress-hash-displace map keyed by SipHash-1-3 (k0 = 0, k1 = key).
struct PhfMap {
  std::uint64_t key;
  const std::uint32_t (*displacements)[2];
  std::size_t displacement_count;
  const AssetEntry* entries;
  std::size_t entry_count;
  const AssetEntry* find(std::string_view path) const;
};

struct PageHashes {
  const char* path;
  const char* const* hashes;
  std::size_t count;
};

struct EmbeddedAssetsData {
  PhfMap files;
  const char* const* global_hashes;
  std::size_t global_hash_count;
  std::uint64_t page_key;
  const std::uint32_t (*page_displacements)[2];
  std::size_t page_displacement_count;
  const PageHashes* pages;
  std::size_t page_count;
};

class EmbeddedAssets {
 public:
  explicit EmbeddedAssets(const EmbeddedAssetsData* data) : data_(data) {}
  // The unpacked bytes of the file at path ("/index.html"), or nothing.
  std::optional<std::string> get(std::string_view path) const;
  void iterate(const std::function<void(std::string_view path, const AssetEntry&)>& visit) const;
  // The global hashes and, when the page has an entry, that page's hashes.
  std::vector<std::string> script_hashes(std::string_view page_path) const;
  const EmbeddedAssetsData* data() const { return data_; }

 private:
  const EmbeddedAssetsData* data_;
};

// Serving: strip one "/", empty means "index.html", then the fallbacks path, path.html,
// path/index.html, index.html. Returns the served path ("/x") and bytes, or nothing.
struct ServedAsset {
  std::string path;
  std::string bytes;
};
std::optional<ServedAsset> resolve_asset(const EmbeddedAssets& assets, std::string_view request_path);

// SipHash-c-d with 128-bit output; the table uses SipHash-1-3.
struct Hash128 {
  std::uint64_t low, high;
};
Hash128 siphash_128(int c, int d, std::uint64_t k0, std::uint64_t k1, std::string_view data);
Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view data);
std::size_t phf_index(std::uint64_t key, const std::uint32_t (*disps)[2], std::size_t disp_count, std::size_t n,
                      std::string_view path);

}  // namespace hym::platform
