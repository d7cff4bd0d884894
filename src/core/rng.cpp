// The additive-feedback generator: a ring of 31 words where each new word is
// the sum of the words 31 and 3 places back; a draw is the new word without its
// lowest bit. The seed fills the ring by the minimal standard multiplier 16807
// modulo 2^31 - 1, and the first 310 draws are thrown away.
#include "core/rng.h"

#include <array>
#include <cstddef>

namespace tami {

namespace {

constexpr std::size_t kWords = 31;
constexpr std::size_t kLag = 3;  // the front word runs this far ahead of the rear one

struct RngState {
  std::array<std::uint32_t, kWords> ring{};
  std::size_t front = kLag;
  std::size_t rear = 0;
};

constexpr std::int32_t mDraw(RngState& s) {
  std::uint32_t v = s.ring[s.front] += s.ring[s.rear];
  s.front = (s.front + 1) % kWords;
  s.rear = (s.rear + 1) % kWords;
  return static_cast<std::int32_t>(v >> 1);
}

constexpr RngState mSeeded(std::uint32_t seed) {
  RngState s;
  // The ring is filled through a 32-bit signed word, so seeds from 2^31 up
  // start negative; Schrage's split keeps 16807 * word within range.
  std::int32_t word = static_cast<std::int32_t>(seed == 0 ? 1 : seed);
  s.ring[0] = static_cast<std::uint32_t>(word);
  for (std::size_t i = 1; i < kWords; ++i) {
    std::int64_t hi = word / 127773;
    std::int64_t lo = word % 127773;
    word = static_cast<std::int32_t>(16807 * lo - 2836 * hi);
    if (word < 0) word += 2147483647;
    s.ring[i] = static_cast<std::uint32_t>(word);
  }
  for (std::size_t i = 0; i < kWords * 10; ++i) mDraw(s);
  return s;
}

constinit RngState mRng = mSeeded(1);

}  // namespace

void rng_seed(std::uint32_t seed) { mRng = mSeeded(seed); }

std::int32_t rng_next() { return mDraw(mRng); }

}  // namespace tami
