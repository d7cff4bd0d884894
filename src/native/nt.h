#pragma once
// The native tier: the decoded form (interp/decoded.h) translated into x86-64
// machine code when the run starts, and run from there. Values stay in their
// symbols and every stack is the interpreter's own, so the two tiers can hand
// a run to each other at any entry: what the tier does not translate, and
// every rare path of what it does (a stack to grow, a pop of the wrong type,
// a division by zero), runs through the interpreter's handler of that entry
// (mRunEntry), and the run goes on at whatever entry the handler names.
//
// Where the tier does not apply (another processor, a build without it,
// executable memory refused, a program beyond its limits) nt_run runs
// nothing and the interpreter runs the program alone.
#include <cstddef>

namespace tami {

// Whether runs use the tier (default: yes, where it is built). For tests and
// the fuzz harness; tami itself never switches it off.
void nt_setEnabled(bool on);

// Translates the decoded form and runs it from the entry start to a stop,
// with the state a stop leaves (gxCurr after it, the position synced); false,
// with nothing run, where the tier does not apply.
bool nt_run(int start);
// Keeps the exception being handled, for nt_run to throw again once the
// translated code has returned (it has no unwind tables).
void nt_caught();
// Gives the translated code back.
void nt_reset();

// What the last translation made, for the tests and the measurements.
struct NativeStats {
  std::size_t entries = 0;          // entries translated
  std::size_t codeBytes = 0;        // machine code, without the dispatch table
  std::size_t boundaryEntries = 0;  // entries run through the interpreter
  double seconds = 0;               // translation time, sealing included
};
NativeStats nt_stats();

}  // namespace tami
