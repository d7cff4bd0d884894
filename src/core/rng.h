#pragma once
// The generator behind _prim_rand: the additive-feedback generator that the GNU
// C library's rand() uses, reproduced so that every build, whatever its C
// library, draws the same numbers from 0 to 2147483647 for the same seed.
// Until it is seeded it draws as seeded with 1, as rand() does.
#include <cstdint>

namespace tami {

void rng_seed(std::uint32_t seed);  // 0 is taken as 1
std::int32_t rng_next();

}  // namespace tami
