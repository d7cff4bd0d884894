#pragma once
// The interpreter: runs the instruction store from index 0 to a stop.
#include <string>

namespace tami {

struct sym;
struct rstack;

inline constexpr long kMaxActiveCalls = 50000000;

void re_init();
void re_run();  // returns only at a stop; every run-time error is fatal
void re_deinit();
// Flushes standard output and the program's open files. Safe from another
// thread while the run goes on (the interrupt watcher calls it).
void re_flushOutputs();

// The text _prim_cout writes for v (an int in decimal, a rat with its six
// decimals, a str as it is), over out; other types give the empty text.
void re_coutText(const sym& v, std::string& out);

// The local stack, where callers' locals wait for their calls to return (a
// debugger reads outer calls' values there).
const rstack& re_localStack();

}  // namespace tami
