#pragma once
// The native tier: the decoded form translated into x86-64 machine code when
// the run starts, and run from there. It uses of the interpreter only what
// interp/tier.h lists, and the interpreter reaches it only through the
// ReTier the driver registers (re_setTier). Values are in their symbols
// wherever the interpreter can see them (in between, ints and rats may stay
// in registers) and every stack is the interpreter's own, so the two tiers
// can hand a run to each other at any entry: what the tier does not translate, and every rare
// path of what it does (a stack to grow, a pop of the wrong type, a division
// by zero), runs through the interpreter's handler of that entry
// (re_tierEntry), and the run goes on at whatever entry the handler names.
//
// The templates restate some of rules.h in machine code (each names the
// function it restates); the two tiers are kept equal by tests, not by
// sharing code: the differential grid of tests/unit/re_decoded_test.cpp runs
// every number row through both under its rule's name, and every golden case
// runs through both builds.
//
// Where the tier does not apply (another processor, a build without it,
// executable memory refused, memory run out while it translates, a program
// beyond its limits) its run declines and the interpreter runs the program
// alone.
#include <cstddef>
#include <string>

namespace tami {

struct ReTier;

// The tier to register with re_setTier; null where it is not built.
const ReTier* nt_tier();

// Whether runs use the tier (default: yes, where it is built). For tests and
// the fuzz harness; tami itself never switches it off.
void nt_setEnabled(bool on);

// What the last translation made, for the tests and the measurements.
struct NativeStats {
  std::size_t entries = 0;                // entries translated
  std::size_t codeBytes = 0;              // machine code, without the dispatch table
  std::size_t boundaryEntries = 0;        // entries run through the interpreter
  std::size_t overflowChecksDropped = 0;  // int operations proved to stay in range
  std::size_t savesLeftOut = 0;           // pushes and pops of locals that move no value
  double seconds = 0;                     // translation time, sealing included
};
NativeStats nt_stats();

// The translation of the decoded form as it stands (after re_decode), for a
// developer and the tests: first "registers N spills S" (the values the
// allocator kept in registers, and those that found none free), then an
// entry a line, its index, its code's name (as
// re_dumpDecoded names it) and its template's, then each of its
// instructions on a line of its own, its bytes in hex as a disassembler
// shows them; the code before the first entry and after the last under
// "prologue" and "out of line". Empty where the tier is not built or does
// not apply.
std::string nt_dump();

}  // namespace tami
