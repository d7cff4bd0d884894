#pragma once
// Hooks that exist only in the fuzz build (TAMI_FUZZ): there a fatal end must
// end one input's run, not the fuzzer, and a program that loops forever must
// be stopped after a bounded number of executed instructions.

namespace tami {

#ifdef TAMI_FUZZ
inline constexpr long kFuzzMaxSteps = 200000;
extern long gnFuzzSteps;
[[noreturn]] void fuzz_end();
#endif

}  // namespace tami
