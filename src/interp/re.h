#pragma once
// The interpreter: runs the instruction store from index 0 to a stop.
#include <string>

namespace tami {

struct sym;

inline constexpr long kMaxActiveCalls = 50000000;

void re_init();
void re_run();  // returns only at a stop; every run-time error is fatal
void re_deinit();
// The interrupt watcher's delivery: flushes standard output and the
// program's open files, from another thread while the run goes on. What the
// run writes after it waits for good, as the process is about to end.
void re_flushOutputs();
// Hands what a run's writes gathered (core/gather.h) to standard output, and
// to the open files too: before anything else writes to standard output or
// the streams are flushed, and when a run ends.
void re_handOverConsole();
void re_handOverOutputs();

// The text _prim_cout writes for v (an int in decimal, a rat with its six
// decimals, a str as it is), over out; other types give the empty text.
void re_coutText(const sym& v, std::string& out);

}  // namespace tami
