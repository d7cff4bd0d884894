#pragma once
// The interpreter: runs the instruction store from index 0 to a stop.
#include <string>

namespace tami {

struct sym;
struct ReTier;

inline constexpr long kMaxActiveCalls = 50000000;

// The tier that runs the decoded form in place of the run loop (tier.h),
// chosen by the driver, kept from run to run; null (the default): the run
// loop alone.
void re_setTier(const ReTier* tier);

void re_init();
void re_run();  // returns only at a stop; every run-time error is fatal
void re_deinit();
// Flushes standard output and the program's open files. Safe from another
// thread while the run goes on (the interrupt watcher calls it).
void re_flushOutputs();

// The text _prim_cout writes for v (an int in decimal, a rat with its six
// decimals, a str as it is), over out; other types give the empty text.
void re_coutText(const sym& v, std::string& out);

}  // namespace tami
