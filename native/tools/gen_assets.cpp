// Build-time generator of the embedded-asset table: every file of the front-end build,
// Brotli-compressed, in a compress-hash-displace map keyed by SipHash-1-3, with the script
// hashes that the content-security policy needs.
//
//   gen_assets <dist folder> <output .cpp>
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/assets.h"

namespace fs = std::filesystem;
using hym::platform::siphash13_128;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string brotli(const std::string& data) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string csp_sha256(const std::string& data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), digest, &len, EVP_sha256(), nullptr);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, static_cast<int>(len));
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

struct Phf {
  std::uint64_t key;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> disps;
  std::vector<std::size_t> slot_of;  // input index -> table index
};

std::optional<Phf> try_key(std::uint64_t key, const std::vector<std::string>& paths, std::size_t m) {
  const std::size_t n = paths.size();
  struct H {
    std::uint32_t g, f1, f2;
  };
  std::vector<H> hs;
  for (const auto& p : paths) {
    auto h = siphash13_128(0, key, p);
    hs.push_back({static_cast<std::uint32_t>(h.low >> 32), static_cast<std::uint32_t>(h.low),
                  static_cast<std::uint32_t>(h.high)});
  }
  std::vector<std::vector<std::size_t>> buckets(m);
  for (std::size_t i = 0; i < n; ++i) buckets[hs[i].g % m].push_back(i);
  std::vector<std::size_t> order(m);
  for (std::size_t i = 0; i < m; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return buckets[a].size() > buckets[b].size(); });
  Phf phf{key, std::vector<std::pair<std::uint32_t, std::uint32_t>>(m, {0, 0}), std::vector<std::size_t>(n)};
  std::vector<bool> taken(n, false);
  for (std::size_t b : order) {
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<std::size_t> slots;
        bool ok = true;
        for (std::size_t i : buckets[b]) {
          std::size_t s = (d2 + hs[i].f1 * d1 + hs[i].f2) % n;
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          phf.slot_of[buckets[b][k]] = slots[k];
        }
        phf.disps[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return phf;
}

Phf build_phf(const std::vector<std::string>& paths) {
  const std::size_t m = std::max<std::size_t>(1, (paths.size() + 4) / 5);
  std::mt19937_64 rng(0x48796d6e6172696fULL);  // NOLINT(cert-msc51-cpp): fixed seed, reproducible builds
  for (int attempt = 0; attempt < 100000; ++attempt) {
    if (auto phf = try_key(rng(), paths, m)) return *phf;
  }
  throw std::runtime_error("no perfect hash found");
}

void write_bytes(std::ostream& out, const std::string& name, const std::string& bytes) {
  out << "alignas(16) const std::uint8_t " << name << "[" << std::max<std::size_t>(1, bytes.size()) << "] = {";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 40 == 0) out << "\n";
    out << static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << ",";
  }
  if (bytes.empty()) out << "0";
  out << "};\n";
}

std::string c_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

// The window icon: five blue bars on the splash colour, 32 x 32 RGBA.
std::string window_icon() {
  std::string px(32 * 32 * 4, '\0');
  const int heights[5] = {22, 8, 15, 15, 8};
  const int left[5] = {4, 10, 15, 20, 25};
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      unsigned char* p = reinterpret_cast<unsigned char*>(&px[(y * 32 + x) * 4]);
      p[0] = 0x0a;
      p[1] = 0x0a;
      p[2] = 0x13;
      p[3] = 0xff;
      for (int b = 0; b < 5; ++b) {
        if (x >= left[b] && x < left[b] + 4 && y < 27 && y >= 27 - heights[b]) {
          p[0] = 0x3b;
          p[1] = 0x82;
          p[2] = 0xf6;
        }
      }
      if (y >= 28 && y < 30 && x >= 4 && x < 29) {
        p[0] = 0x3b;
        p[1] = 0x82;
        p[2] = 0xf6;
      }
    }
  }
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_assets <dist folder> <output.cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  if (!fs::is_regular_file(dist / "index.html")) {
    std::cerr << "gen_assets: " << (dist / "index.html") << " is missing; build the front end first\n";
    return 1;
  }
  std::vector<std::string> paths;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (e.is_regular_file()) paths.push_back("/" + fs::relative(e.path(), dist).generic_string());
  }
  std::sort(paths.begin(), paths.end());

  const std::string index = read_file(dist / "index.html");
  std::vector<std::string> global_hashes;
  std::smatch m;
  std::regex bundle_re(R"re(<script[^>]*type="module"[^>]*src="([^"]+)")re");
  if (std::regex_search(index, m, bundle_re))
    global_hashes.push_back(csp_sha256(read_file(dist / m[1].str().substr(1))));
  std::vector<std::string> page_hashes;
  std::regex inline_re(R"re(<script>([\s\S]*?)</script>)re");
  for (auto it = std::sregex_iterator(index.begin(), index.end(), inline_re); it != std::sregex_iterator(); ++it) {
    page_hashes.push_back(csp_sha256((*it)[1].str()));
  }

  const Phf phf = build_phf(paths);
  std::vector<std::size_t> input_at(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) input_at[phf.slot_of[i]] = i;
  const Phf page_phf{1, {{0, 0}}, {0}};

  std::ostringstream out;
  out << "// Generated by gen_assets from the front-end build. Do not edit.\n"
         "#include \"config/assets.h\"\n\nnamespace {\nusing hym::platform::AssetEntry;\n";
  for (std::size_t i = 0; i < paths.size(); ++i)
    write_bytes(out, "asset_" + std::to_string(i), brotli(read_file(dist / paths[i].substr(1))));
  write_bytes(out, "window_icon", window_icon());
  out << "const AssetEntry entries[] = {\n";
  for (std::size_t slot = 0; slot < paths.size(); ++slot) {
    std::size_t i = input_at[slot];
    out << "  {" << c_string(paths[i]) << ", " << paths[i].size() << ", asset_" << i << ", sizeof(asset_" << i
        << ")},\n";
  }
  out << "};\nconst std::uint32_t displacements[][2] = {";
  for (auto [d1, d2] : phf.disps) out << "{" << d1 << "u, " << d2 << "u},";
  out << "};\nconst char* const global_hashes[] = {";
  for (auto& h : global_hashes) out << c_string(h) << ",";
  out << "nullptr};\nconst char* const index_hashes[] = {";
  for (auto& h : page_hashes) out << c_string(h) << ",";
  out << "nullptr};\nconst std::uint32_t page_displacements[][2] = {{0u, 0u}};\n"
         "const hym::platform::PageHashes pages[] = {{\"/index.html\", index_hashes, "
      << page_hashes.size()
      << "}};\n"
         "const hym::platform::EmbeddedAssetsData data = {\n"
         "  {"
      << phf.key << "ULL, displacements, " << phf.disps.size() << ", entries, " << paths.size()
      << "},\n"
         "  global_hashes, "
      << global_hashes.size()
      << ",\n"
         "  "
      << page_phf.key
      << "ULL, page_displacements, 1, pages, 1};\n"
         "}  // namespace\n\n"
         "const hym::platform::EmbeddedAssetsData& hym::config::generated_assets() { return data; }\n"
         "const std::uint8_t* hym::config::generated_window_icon() { return window_icon; }\n";

  // Write only when changed, so an unchanged front end triggers no recompilation.
  const std::string text = out.str();
  if (!fs::exists(argv[2]) || read_file(argv[2]) != text) {
    std::ofstream(argv[2], std::ios::binary) << text;
  }
  std::cerr << "gen_assets: " << paths.size() << " files, key " << phf.key << ", " << phf.disps.size()
            << " displacement pairs\n";
  return 0;
}
