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
  struct Vector {
    int len;
    std::uint64_t low, high;
  };
  for (const Vector& v : {Vector{1, 0x44af996bd8c187daULL, 0x45fc229b11597634ULL},
                          Vector{7, 0x53c1dbd8beebf1a1ULL, 0x3982f01fa64ab8c0ULL},
                          Vector{8, 0x61f55862baa9623bULL, 0xb49714f364e2830fULL}}) {
    std::string msg;
    for (int i = 0; i < v.len; ++i) msg += static_cast<char>(i);
    Hash128 got = siphash_128(2, 4, k0, k1, msg);
    EXPECT_EQ(got.low, v.low) << v.len;
    EXPECT_EQ(got.high, v.high) << v.len;
  }
}

// The table's own variant, SipHash-1-3 with 128-bit output, key 00..0f, input bytes 00..len-1.
// The empty input's value is a published one; the others come from an independent model of
// the construction that reproduces every published vector above. Lengths around the 8-byte
// blocks: a tail of each size, whole blocks, several blocks.
TEST(SipHash, OneThreeMatchesFullReferenceOutputs) {
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  struct Vector {
    int len;
    std::uint64_t low, high;
  };
  const Vector vectors[] = {
      {0, 0xbea58827b2bc7ee7ULL, 0x013030dd6adb62fdULL},  // e7 7e bc b2 27 88 a5 be fd 62 db 6a dd 30 30 01
      {1, 0xa8edd36004376ffcULL, 0x63f02f2bcc73055eULL},  {2, 0x9b836905097f7875ULL, 0x95ea6a8c54c95b85ULL},
      {3, 0x9ff7dc1efaccc56bULL, 0x43d7eb1277182348ULL},  {4, 0x5a282bac714e780cULL, 0x252cbf8fe7928e9fULL},
      {5, 0x0c625b3489db28f3ULL, 0x3e849526a4295279ULL},  {6, 0x10e743f7293dd0dcULL, 0xf8a68539e8b05109ULL},
      {7, 0xc3e0aaf223b98410ULL, 0x77ab4808c82e2fa6ULL},  {8, 0xb4dae3d5e1fe12aaULL, 0x99c7f935ab164f72ULL},
      {9, 0x9439f32c04b8dd81ULL, 0x427c1394000e72f4ULL},  {15, 0x6c52bdb205557ec1ULL, 0x09017e1eeccd2129ULL},
      {16, 0xeb8e511557d9a8d0ULL, 0x93179e3df8b013b5ULL}, {17, 0x8d66bb3ff9264123ULL, 0xecf7bdfee8125197ULL},
      {23, 0xb9ea5c40847b121dULL, 0x59c5e69b5a77d89fULL}, {24, 0xca92fdbc37f84b9eULL, 0x4ad0841a06d209ceULL},
      {31, 0x8b853c5b1c96ea42ULL, 0x1090a7df50e5c317ULL}, {32, 0xb25778e6de446c40ULL, 0xd317740cf3603194ULL},
      {63, 0x6f42fe4ee300584cULL, 0xad6052a70a6b9f07ULL},
  };
  for (const Vector& v : vectors) {
    std::string msg;
    for (int i = 0; i < v.len; ++i) msg += static_cast<char>(i);
    const Hash128 got = siphash13_128(k0, k1, msg);
    EXPECT_EQ(got.low, v.low) << v.len;
    EXPECT_EQ(got.high, v.high) << v.len;
  }
  EXPECT_EQ(siphash13_128(0, 1, "/index.html").low, 0x2ca2ece68114f8e0ULL);  // another key
}

}  // namespace
}  // namespace hym::platform
