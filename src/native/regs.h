#pragma once
// Values in registers across entries (regs.cpp): what a template declares it
// reads and writes, the registers the allocator gives values, and the plan
// it makes for a translation, private to src/native.
#include <cstddef>
#include <cstdint>
#include <span>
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

// A value's register at a place: a symbol and its register.
// Eight bytes, since an entry entered from the table loads every value live
// there: the value by its index among the translation's (RegsPlan::symOf).
struct RegsPlace {
  std::uint32_t value = 0;
  std::int8_t reg = -1;
};
// An operand of an entry: the register its value is read from, and the one
// the entry's result goes into (a value written takes the register of its
// new live range, which may differ from the old one's).
struct RegsOperand {
  const sym* s = nullptr;
  std::int8_t read = -1;  // small: one of these for every operand of the plan
  std::int8_t write = -1;
  bool writeLive = false;  // the value written is read after the entry
};

// Where each value is across the translation: for each entry, the
// registers of its operands (or -1: their symbols), the values it loads
// where it is entered from the table, and those it writes back before it
// calls out.
class RegsPlan {
 public:
  int readReg(int k, const sym* s) const;
  int writeReg(int k, const sym* s) const;
  bool writeLive(int k, const sym* s) const;
  const sym* symOf(const RegsPlace& p) const { return mValues[p.value]; }
  std::span<const RegsPlace> loadsAt(int k) const { return listAt(mLoads, k, 1); }
  std::span<const RegsPlace> storesAt(int k) const { return listAt(mStores, k, 2); }
  // Whether entry k may call out where the allocator knows it (its slow path).
  bool callsOut(int k) const { return mCallsOut[static_cast<std::size_t>(k)]; }
  bool barrier(int k) const { return mBarrier[static_cast<std::size_t>(k)]; }
  bool usesKeptXmm() const { return mUsesKeptXmm; }
  // Live ranges given a register, and those that found none (spills).
  std::size_t inRegisters() const { return mInRegisters; }
  std::size_t spills() const { return mSpills; }
  // Gives back the entries' places once their code is written; the figures
  // stay.
  void releaseEntries() {
    mLists = {};
    mValues = {};
    mOperands = {};
    mLoads = {};
    mStores = {};
    mCallsOut = {};
    mBarrier = {};
  }

 private:
  friend class RegsAllocator;
  friend class Translator;
  // Where each entry's operands, loads and stores begin in the pools, and
  // how many it has: one record an entry and three pools for all of them,
  // instead of three vectors an entry.
  struct Lists {
    std::uint32_t at[3] = {0, 0, 0};
    std::uint32_t count[3] = {0, 0, 0};
  };
  template <typename T>
  std::span<const T> listAt(const std::vector<T>& pool, int k, int which) const {
    if (mLists.empty()) return {};
    const Lists& l = mLists[static_cast<std::size_t>(k)];
    return {pool.data() + l.at[which], l.count[which]};
  }
  std::span<const RegsOperand> operandsAt(int k) const { return listAt(mOperands, k, 0); }
  std::vector<Lists> mLists;
  std::vector<const sym*> mValues;  // the values the places name
  std::vector<RegsOperand> mOperands;
  std::vector<RegsPlace> mLoads, mStores;
  std::vector<bool> mCallsOut, mBarrier;
  bool mUsesKeptXmm = false;
  std::size_t mInRegisters = 0;
  std::size_t mSpills = 0;
};

// An entry as the allocator sees it (operand.cpp makes them from the
// templates' declarations): its operands' values (indices of the run's
// values, in one pool for all entries: reads from from, writes from
// writesFrom, up to to), where it goes on to within translated code.
struct RegsNode {
  int from = 0, writesFrom = 0, to = 0;
  int next[2] = {-1, -1};
  int copyFrom = -1;  // a set: the value it copies into its one write
  int consumedAfter = -1;
  bool barrier = false;
  bool callsOut = false;
  bool writesThrough = false;  // into the symbols as well: they stay clean
  double weight = 1;
};

// The plan of a translation: each group (its entries, in order) analysed
// and its live ranges given registers (regs.cpp).
void regs_allocate(RegsPlan& plan, std::vector<RegsNode>& nodes, const std::vector<const sym*>& values,
                   std::vector<int>& pool, const std::vector<std::vector<int>>& groups);

}  // namespace tami
