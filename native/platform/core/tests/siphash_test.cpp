// The table's hash: SipHash with 128-bit output.
#include <gtest/gtest.h>

#include "platform/core/assets.h"

namespace hym::platform {
namespace {

// Structure check against the reference implementation's published SipHash-2-4 128-bit
// vectors: the 1-3 variant differs only in its round counts.
TEST(SipHash, MatchesReferenceVectorsOfTheSameConstruction) {
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  // Vector 0 (empty input): a3 81 7f 04 ba 25 a8 e6 6d f6 72 14 c7 55 02 93
  Hash128 h = siphash_128(2, 4, k0, k1, "");
  EXPECT_EQ(h.low, 0xe6a825ba047f81a3ULL);
  EXPECT_EQ(h.high, 0x930255c71472f66dULL);
  // Vectors 1, 7 and 8 (input bytes 00..len-1): a partial block, a block less one byte, a full block.
  struct Vector { int len; std::uint64_t low, high; };
  for (const Vector& v : {Vector{1, 0x44af996bd8c187daULL, 0x45fc229b11597634ULL},
                          Vector{7, 0x53c1dbd8beebf1a1ULL, 0x3982f01fa64ab8c0ULL},
                          Vector{8, 0x61f55862baa9623bULL, 0xb49714f364e2830fULL}}) {
    std::string msg;
    for (int i = 0; i < v.len; ++i) msg += static_cast<char>(i);
    Hash128 got = siphash_128(2, 4, k0, k1, msg);
    EXPECT_EQ(got.low, v.low) << v.len;
    EXPECT_EQ(got.high, v.high) << v.len;
  }
  // The 1-3 variant differs from 2-4 and is deterministic.
  EXPECT_NE(siphash13_128(0, 1, "/index.html").low, siphash_128(2, 4, 0, 1, "/index.html").low);
  EXPECT_EQ(siphash13_128(0, 7, "/a").low, siphash13_128(0, 7, "/a").low);
}

}  // namespace
}  // namespace hym::platform
