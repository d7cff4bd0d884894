#pragma once
// The native tier's translator, private to src/native: one template of
// machine code per entry of the decoded form (interp/tier.h), laid out in
// entry order so that an entry falls through to the next. Its files, by
// concern: nt.cpp the translation loop (labels, the table of entry addresses,
// the slow paths); regs.cpp which values stay in which registers, operand.cpp
// where a template finds each; number.cpp the templates of numbers;
// control.cpp those of transfers and stacks; boundary.cpp the way in and out
// of translated code, with the exception relay; position.cpp the position
// each call out leaves; range.cpp the int ranges proved before the run;
// live.cpp the saves of locals that no one reads; dump.cpp what each entry
// became.
//
// Registers while translated code runs: rbx the first decoded entry, r12 the
// table, r14 a base near the run's state (most symbols are within 2 GB of it
// and are reached with one displacement), and rbp, r13 and rsi the tops of
// the local, return and call stacks: these seven stay pinned. rax, rcx, rdx,
// r11 (an address beyond r14's reach) and xmm0 to xmm2 are scratch within a
// template. The allocator (regs.cpp) gives values rdi, r8, r9, r10 and r15
// (ints) and xmm3 to xmm15 (rats) across entries; a frame call's template,
// which comes after every value is written back, uses r8 to r10 as scratch
// too. Every call out of translated code may change any of those but the
// pinned ones, so values in registers are written back before it and read
// again after it. The prologue saves every pinned and allocated general
// register the C++ conventions keep (rdi and rsi too, which Windows' keeps),
// and on Windows xmm6 to xmm15, which its convention keeps.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#if defined(__x86_64__) && !defined(TAMI_NO_NATIVE) && !defined(TAMI_TRACE) && !defined(__EMSCRIPTEN__)
#define TAMI_NATIVE_TIER 1
#endif

#ifdef TAMI_NATIVE_TIER
#include "interp/rules.h"
#include "interp/tier.h"
#include "native/range.h"
#include "native/regs.h"
#include "native/templates.h"
#include "native/x64.h"

namespace tami {

#ifdef _WIN32
constexpr X64Reg kArg = X64_RCX;
#else
constexpr X64Reg kArg = X64_RDI;
#endif
constexpr X64Reg kEntries = X64_RBX;
constexpr X64Reg kTable = X64_R12;
constexpr X64Reg kBase = X64_R14;
constexpr X64Reg kFar = X64_R11;
// The tops of the three stacks, kept in registers while translated code runs
// and written back to the stacks before any call out of it (and read again
// after it, since the interpreter may have moved them).
constexpr X64Reg kLocalTop = X64_RBP;
constexpr X64Reg kReturnTop = X64_R13;
constexpr X64Reg kCallTop = X64_RSI;
// A frame call's arguments, held in registers between their reads and the
// parameters' writes.
constexpr X64Reg kArgRegs[] = {X64_RAX, X64_RCX, X64_RDX, X64_R8};
// The size of an entry, as the shift that turns an entry's offset into its
// index.
constexpr int kEntryShift = 5;
static_assert(sizeof(rinst) == std::size_t{1} << kEntryShift);
// The tier's own limit: an entry's offset from the first must fit the
// displacement of one instruction.
constexpr int kMaxEntries = std::numeric_limits<std::int32_t>::max() >> kEntryShift;
// The most return sites a ret compares its return position with before the
// table.
constexpr std::size_t kMostDirectReturns = 4;

#ifdef TAMI_FUZZ
// The fuzz build's end of a run at its step limit, called from translated
// code (boundary.cpp).
const rinst* nt_fuzzEnd(const rinst*);
#endif

class Translator;
using Emitter = void (Translator::*)(int k, const rinst& e);
// The template of an entry: its name (what coverage counts and the dump
// shows), the code that writes it, what it reads and writes (Access), and
// whether the cond fused after it branches on the value it leaves.
struct Template {
  NtTemplate name = NT_boundary;
  Emitter emit = nullptr;
  Access access = ACCESS_barrier;
  bool thenBranch = false;
};

// Where each entry's code lies, for the dump: in the order written.
struct EntryCode {
  int entry = 0;
  NtTemplate name = NT_boundary;
  std::size_t from = 0, to = 0;
};

// Whether a frame call is one template (up to four arguments, held in
// registers) rather than its pushes one by one.
inline bool nt_framesInOne(const rinst& e) { return e.n <= 4; }
// Whether an entry is a line's (a line entry, or a line with the entry after
// it fused).
bool nt_isLine(const rinst& e);
// Which entries' code calls out of translated code (position.cpp), as a
// translation from start finds them (empty where it fails), and how many
// bytes of code it wrote.
struct CallsOut {
  std::vector<bool> entries;
  std::size_t codeBytes = 0;
};
CallsOut nt_entriesCallingOut(int start);

// The address of the 32 value bits of a symbol.
inline const void* nt_cellOf(const sym* s) {
  return s->type == T_rat ? static_cast<const void*>(&s->r) : static_cast<const void*>(&s->i);
}

class Translator {
 public:
  // start: the entry the run begins at; callsOut: which entries call out
  // (nt_entriesCallingOut), empty for the translation that finds them, which
  // writes no position; keepStarts: the assembler keeps where each
  // instruction begins (the dump's).
  Translator(int start, CallsOut callsOut, bool keepStarts = false);
  bool translate();
  const X64Asm& assembler() const { return a; }
  std::size_t offsetOf(int entry) const { return a.offsetOf(mAt[static_cast<std::size_t>(entry)]); }
  const std::vector<EntryCode>& entryCode() const { return mEntryCode; }
  const ReEntries& entries() const { return mEntries; }
  std::size_t boundaryEntries() const { return mBoundaryEntries; }
  const std::vector<bool>& callsOut() const { return mCallsOut; }
  std::size_t overflowChecksDropped() const { return mOverflowChecksDropped; }
  std::size_t savesLeftOut() const { return mSavesLeftOut; }
  const RegsPlan& regs() const { return mRegs; }

 private:
  struct Slow {
    X64Label at;
    int entry;
  };
  struct Overflow {
    X64Label at;
    X64Label back;
    X64Reg reg = X64_RAX;
  };
  // ---- the translation loop (nt.cpp) ----
  X64Mem mem(const void* p);
  X64Mem cellOf(const sym* s) { return mem(nt_cellOf(s)); }
  int indexOf(const rinst* e) const { return static_cast<int>(e - mEntries.first); }
  X64Label at(const rinst* e) { return mAt[static_cast<std::size_t>(indexOf(e))]; }
  X64Label slow(int entry);
  void prologue();
  void epilogue();
  void entry(int k);
  Template templateOf(int k, const rinst& e) const;
  void tables();
  void dispatchRax();
  void count(NtTemplate t);
  void fuzzStep();
  void storeTops();
  void loadTops();
  void callOut(X64Reg function);
  void findWrittenLiterals();
  bool constantInt(const sym* s, std::int32_t& v) const;
  bool floatExact(const sym* s) const;
  void releaseAnalysis();

  // ---- positions (position.cpp) ----
  // The entries an entry can run next (-1: none), and whether it can return.
  struct NextEntries {
    int to[2] = {-1, -1};
    bool returns = false;
  };
  bool successors(int k, NextEntries& next) const;
  // The ways between the entries, found once for the analyses that follow
  // them (positions, ranges, saves): each entry's next entries, the entries
  // before entry k (before[firstBefore[k]] up to before[firstBefore[k + 1]],
  // two arrays rather than a vector an entry), and the entries that return.
  // known is false where a transfer is not known from the entries.
  struct Flow {
    bool known = false;
    std::vector<NextEntries> next;
    std::vector<int> firstBefore;
    std::vector<int> before;
    std::vector<int> returning;
    int waysInto(int k) const {
      return firstBefore[static_cast<std::size_t>(k) + 1] - firstBefore[static_cast<std::size_t>(k)];
    }
  };
  void findFlow();
  void findPositions(int start, const std::vector<bool>& callsOut);
  void recordLine(int k);
  void writePosition(int k);
  void resetLastLine();
  // Whether entry k is entered from a return (it follows a call).
  bool isReturnSite(int k) const;

  // ---- ranges (range.cpp) ----
  // Which int sums, differences and products cannot leave the int range, so
  // that their overflow test is not written (intArith asks overflowFree).
  void findOverflowFree();
  bool overflowFree(int k) const { return !mOverflowFree.empty() && mOverflowFree[static_cast<std::size_t>(k)]; }
  const statement* comparisonBefore(int k, const std::vector<int>& ways) const;
  void forgetWritten(int k, std::vector<NtFact>& facts) const;
  NtRange rangeOf(const std::vector<NtFact>& facts, const sym* s) const;
  bool afterComparison(const statement& cmp, int op, std::vector<NtFact>& facts) const;

  // ---- saves that no one reads (live.cpp) ----
  // Which pushes of a local need not write its value and which pops of one
  // need not load it (deadValue).
  void findDeadSaves();
  bool deadValue(const rinst* e) const {
    return !mDeadValue.empty() && mDeadValue[static_cast<std::size_t>(indexOf(e))];
  }
  // A return site's pop of a local that finds its value on top, of its type,
  // and a call's push of one whose type no one reads.
  bool surePop(const rinst* e) const { return !mSureSlot.empty() && mSureSlot[static_cast<std::size_t>(indexOf(e))]; }
  bool surePush(const rinst* e) const { return surePop(e); }
  int followedIndex(const sym* s) const;
  void liveThrough(int k, std::vector<std::uint64_t>& live) const;
  int localRunBefore(int call, int& n) const;
  bool localStackDisciplined(const std::vector<int>& ways) const;
  void markDeadSaves(const std::vector<std::vector<std::uint64_t>>& liveIn, const std::vector<int>& ways);

  // ---- control templates (control.cpp) ----
  void line(int k, const rinst& e);
  void stop(int k, const rinst& e);
  void jump(int k, const rinst& e);
  void cond(int k, const rinst& e);
  void call(int k, const rinst& e);
  void ret(int k, const rinst& e);
  const std::vector<int>& likelyReturns(int k);
  void findLikelyReturns();
  void push(int k, const rinst& e);
  void pop(int k, const rinst& e);
  void pushRun(int k, const rinst& e);
  void popRun(int k, const rinst& e);
  void frame(int k, const rinst& e);
  void boundaryEntry(int k, const rinst& e);
  Template controlTemplate(int k, const rinst& e) const;
  void boundary(int k, bool nextFallsThrough, ReEntryHandler handler = nullptr);
  void branchOnEax(const rinst& cond);
  void branch(X64Cond cc, const rinst& cond);
  X64Reg topOf(const rstack* s) const;
  void needRoom(X64Reg top, const rstack& s, int bytes, X64Label slowPath);
  void pushBlock(X64Reg top, const rinst* entries, int n, X64Reg scratch);

  // ---- number templates (number.cpp) ----
  void setSame(int k, const rinst& e);
  void setIntToRat(int k, const rinst& e);
  void setRatToInt(int k, const rinst& e);
  void neg(int k, const rinst& e);
  void intArith(int k, const rinst& e);
  void doubleArith(int k, const rinst& e);
  void floatArith(int k, const rinst& e);
  void truth(int k, const rinst& e);
  void logic(int k, const rinst& e);
  void compareAndBranch(int k, const rinst& e);
  Template numberTemplate(const rinst& e) const;
  Template binaryTemplate(const rinst& e) const;
  void loadDouble(X64Xmm x, const sym* s);
  void loadFloat(X64Xmm x, const sym* s, X64Reg scratch);
  void zeroDivisorGoesSlow(int k, bool single);
  bool constantPowerOfTwo(const sym* s, int& shift) const;
  void divideByPowerOfTwo(int op, int shift);
  void storeTruth(const rinst& e);
  void sumDifferenceOrProduct(int op, const rinst& e);
  void ratResult(const rinst& e, X64Xmm x);
  void intCompare(X64Reg reg, const sym* s);

  // ---- values in registers (regs.cpp; the operands' places, operand.cpp) ----
  // The operands an entry's template reads and writes (its Access), and the
  // entries it goes on to within translated code.
  struct Operands {
    std::vector<const sym*> reads, writes;
  };
  void operandsOf(int k, const Template& t, Operands& o) const;
  void allocate();
  void successorsIn(int k, const Template& t, std::vector<int>& to) const;
  bool mayCallOut(int k, const Template& t) const;
  bool inRegisters(const sym* s) const;
  // The register of s in this entry (X64Reg or X64Xmm) where the template
  // reads it, and where it writes it, or -1: its symbol.
  int readRegOf(const sym* s);
  int writeRegOf(const sym* s);
  bool declared(const sym* s) const;
  // form reg, s: s from its register or its symbol.
  void operand(X64FormId form, int reg, const sym* s);
  void loadInt(X64Reg dst, const sym* s);
  void storeInt(X64Reg src, const sym* s);
  void loadRat(X64Xmm dst, const sym* s);
  void storeRat(X64Xmm src, const sym* s);
  // The 32 bits of an int or a rat, in a general register.
  void loadBits(X64Reg dst, const sym* s);
  void storeBits(X64Reg src, const sym* s);
  // The same for a push's or a pop's operand, by its cell.
  void loadCellBits(X64Reg dst, const rinst& e);
  void storeCellBits(X64Reg src, const rinst& e);
  // Where entry k's code begins for a transfer from translated code, its
  // values in their registers (at(): from the table, loading them).
  X64Label bodyAt(const rinst* e) { return bodyOf(indexOf(e)); }
  X64Label bodyOf(int k);
  void bindEntry(int k, const Template& t);
  void writeBack(int k);
  void loadStubs();
  void saveKeptXmm(bool save);

  X64Asm a;
  ReEntries mEntries;
  ReTierCells mCells;
  std::intptr_t mBase;
  std::vector<X64Label> mAt;
  std::vector<Slow> mSlows;
  std::vector<Overflow> mOverflows;
  std::vector<X64Label> mBody;
  RegsPlan mRegs;
  bool mAllocates = false;
  int mEntry = -1;  // the entry being written
  Access mAccess = ACCESS_barrier;
  Operands mDeclared;  // what it declared
  std::vector<EntryCode> mEntryCode;
  std::size_t mBoundaryEntries = 0;
  // A template that took through the allocator what it did not declare, or
  // a slow path the allocator did not know of: the translation is not used.
  bool mRegFault = false;
  // The entry after this one is reached only by jumps: it is written after
  // all the others.
  bool mDeferNext = false;
  std::vector<int> mDeferred;
  std::unordered_set<const sym*> mWrittenLiterals;
  int mStart = 0;
  // Each entry whose code calls out; each entry's position (the line entry
  // that ran last, or negative: the last that recorded itself), and which
  // line entries record themselves. Empty for the translation that finds
  // the calls out.
  std::vector<bool> mCallsOut;
  std::vector<bool> mKnownCallsOut;
  std::vector<int> mPositionAt;
  Flow mFlow;
  std::vector<bool> mLineRecords;
  X64Label mExit, mUnwind, mTableLabel, mFuzzStop;
  // Each entry whose int operation is proved to stay in range (range.cpp).
  std::vector<bool> mOverflowFree;
  std::size_t mOverflowChecksDropped = 0;
  // The symbols liveness follows, by index; each push or pop entry whose
  // value no one reads (live.cpp).
  std::unordered_map<const sym*, int> mFollowed;
  std::vector<bool> mDeadValue;
  std::vector<bool> mSureSlot;
  // The entries of the routines the calls name, in order, and the return
  // sites each ret of one compares with (control.cpp).
  bool mReturnsFound = false;
  std::vector<int> mRoutineEntries;
  std::vector<std::vector<int>> mReturnsOf;
  std::vector<int> mNoReturns;
  std::size_t mSavesLeftOut = 0;
};

}  // namespace tami
#endif
