#pragma once
// Hooks that exist only in the fuzz build (TAMI_FUZZ): there a fatal end must
// end one input's run, not the fuzzer, and a program that loops forever must
// be stopped after a bounded number of executed instructions.

#include <cstddef>

namespace tami {

#ifdef TAMI_FUZZ
inline constexpr long kFuzzMaxSteps = 200000;
// A text that doubles at every step outgrows any memory well within the step
// bound, so the fuzz build also ends a run whose text would pass this length.
inline constexpr std::size_t kFuzzMaxText = std::size_t{1} << 24;
extern long gnFuzzSteps;
[[noreturn]] void fuzz_end();
#endif

}  // namespace tami
