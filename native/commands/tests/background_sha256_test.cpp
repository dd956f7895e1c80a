// The digest made on its own thread is the digest of every byte handed over, whatever the pieces.
#include <gtest/gtest.h>

#include "commands/background_sha256.h"
#include "support/test_support.h"

namespace hym::commands::test {
namespace {

TEST(BackgroundSha256, DigestsEveryByteInOrderWhateverThePieces) {
  // Past the blocks that may wait at once, so the writer also waits for the digest; pieces
  // that straddle the blocks; and nothing at all.
  const std::string bytes = patterned_bytes((std::size_t{20} << 20) + 12345);
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4097}, bytes.size()}) {
    SCOPED_TRACE(piece);
    BackgroundSha256 digest;
    for (std::size_t at = 0; at < bytes.size(); at += piece)
      digest.update(bytes.data() + at, std::min(piece, bytes.size() - at));
    EXPECT_EQ(digest.finish_hex(), openssl_sha256_hex(bytes));
  }
  BackgroundSha256 empty;
  EXPECT_EQ(empty.finish_hex(), openssl_sha256_hex(""));
}

TEST(BackgroundSha256, AnUnfinishedDigestEndsWithItsOwner) {
  const std::string bytes = patterned_bytes(std::size_t{12} << 20);
  BackgroundSha256 digest;
  digest.update(bytes.data(), bytes.size());
  // Destroyed here with blocks still waiting: the thread stops and nothing is left running.
}

}  // namespace
}  // namespace hym::commands::test
