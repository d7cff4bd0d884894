#pragma once
// Values in registers across entries (regs.cpp): what a template declares it
// reads and writes, the registers the allocator gives values, and the plan
// it makes for a translation, private to src/native.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "native/x64.h"

namespace tami {

struct sym;

// What a template reads and writes of its entry's operands, which it takes
// and leaves through the allocator (Translator::operand and the loads and
// stores beside it) and the allocator reads to know where each value is
// live; or that the entry is a barrier: it calls out of translated code, or
// passes between routines (call, frame, ret, stop, the way back), so every
// value in a register is written back before it and the code after it reads
// its values from their symbols again.
enum Access : std::uint8_t {
  ACCESS_barrier,
  ACCESS_none,     // line, jump
  ACCESS_a,        // reads a (cond)
  ACCESS_b_a,      // reads b, writes a (set, the conversions, neg)
  ACCESS_bc_a,     // reads b and c, writes a (a binary row)
  ACCESS_push,     // reads a
  ACCESS_pop,      // writes a
  ACCESS_pushRun,  // reads the a of each of the run's n entries
  ACCESS_popRun,   // writes the a of each of the run's m entries
};
// The registers the allocator gives values.
constexpr X64Reg kIntRegs[] = {X64_RDI, X64_R8, X64_R9, X64_R10, X64_R15};
constexpr X64Xmm kRatRegs[] = {X64_XMM3,  X64_XMM4,  X64_XMM5,  X64_XMM6,  X64_XMM7,  X64_XMM8, X64_XMM9,
                               X64_XMM10, X64_XMM11, X64_XMM12, X64_XMM13, X64_XMM14, X64_XMM15};
// The first XMM register a Windows callee keeps.
constexpr X64Xmm kFirstKeptXmm = X64_XMM6;

// Where each value is across the translation: a register or its symbol, per
// group of entries that pass values to one another (an entry's group); the
// symbols each entry loads where it is entered from the table, and those it
// writes back before it calls out.
class RegsPlan {
 public:
  // -1: in its symbol.
  int regOf(int entry, const sym* s) const;
  // The symbols entry k loads where it is entered from the table, and those
  // it writes back before a call out.
  const std::vector<const sym*>& loadsAt(int k) const { return mLoads[static_cast<std::size_t>(k)]; }
  const std::vector<const sym*>& storesAt(int k) const { return mStores[static_cast<std::size_t>(k)]; }
  // Whether entry k may call out where the allocator knows it (its slow path).
  bool callsOut(int k) const { return mCallsOut[static_cast<std::size_t>(k)]; }
  bool barrier(int k) const { return mBarrier[static_cast<std::size_t>(k)]; }
  bool usesKeptXmm() const { return mUsesKeptXmm; }
  std::size_t inRegisters() const { return mInRegisters; }
  std::size_t spills() const { return mSpills; }

 private:
  friend class RegsAllocator;
  friend class Translator;
  std::vector<int> mGroupOf;
  std::vector<std::unordered_map<const sym*, int>> mGroups;
  std::vector<std::vector<const sym*>> mLoads, mStores;
  std::vector<bool> mCallsOut, mBarrier;
  bool mUsesKeptXmm = false;
  std::size_t mInRegisters = 0;
  std::size_t mSpills = 0;
};

}  // namespace tami
