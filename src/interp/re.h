#pragma once
// The interpreter: runs the instruction store from index 0 to a stop.

namespace tami {

inline constexpr long kMaxActiveCalls = 50000000;

void re_init();
void re_run();  // returns only at a stop; every run-time error is fatal
void re_deinit();
// Flushes standard output and the program's open files. Safe from another
// thread while the run goes on (the interrupt watcher calls it).
void re_flushOutputs();

}  // namespace tami
