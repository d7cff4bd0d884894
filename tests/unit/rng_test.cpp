#include "core/rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace tami {
namespace {

// The published first draws of the generator seeded with 1 (also its state
// before any seed): every build must give them.
TEST(Rng, SeedOneAndZeroGiveTheKnownFirstDraws) {
  const std::int32_t want[] = {1804289383, 846930886, 1681692777, 1714636915, 1957747793};
  for (std::uint32_t seed : {1u, 0u}) {
    SCOPED_TRACE(seed);
    rng_seed(seed);
    for (std::int32_t w : want) EXPECT_EQ(rng_next(), w);
  }
}

#ifdef __GLIBC__
// Natively nothing changes: the same numbers as the C library's rand, for small
// seeds, seeds that fill the ring through a negative word, and a time of day.
TEST(Rng, DrawsAsTheCLibraryRandForEverySeed) {
  for (std::uint32_t seed : {2u, 42u, 12345u, 2147483647u, 2147483648u, 3000000000u, 4294967295u, 1766397600u}) {
    SCOPED_TRACE(seed);
    std::srand(seed);
    rng_seed(seed);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(rng_next(), std::rand()) << "draw " << i;
  }
}
#endif

}  // namespace
}  // namespace tami
