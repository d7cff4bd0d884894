// The native tier's translator: one template per entry of the decoded form,
// laid out in entry order so that an entry falls through to the next, a
// table of the entries' addresses for every transfer whose target is known
// only at run time (a ret, the entry a boundary call names), and the stubs
// that enter and leave the code.
//
// Registers while translated code runs: rbx the first decoded entry, r12 the
// table, r14 a base near the program's data (most symbols are within 2 GB
// of it and are reached with one displacement), r15 the boundary function,
// and rbp, r13 and rsi the tops of the local, return and call stacks; rax,
// rcx, rdx, rdi, r8 to r10 and xmm0 to xmm2 hold values within a template,
// r11 an address beyond r14's reach. The one value that passes from an entry
// to the next in a register is the result an entry leaves in eax (and xmm0),
// and code that enters the next entry from anywhere else loads it first, so
// any entry can be entered from the table.
//
// Entries are translated by the instruction each stands for: a fused entry of
// the loop is its first instruction here, and the entries after it follow in
// the code without a dispatch, so nothing is lost. Some fusions do more than
// save a dispatch, and are kept: the frame call (the arguments go straight
// into the parameters), an operation with the cond on its result (the branch
// on the flags or the value just computed), and runs of pushes and pops onto
// one stack (its top checked and moved once).
#include "native/nt.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/bits.h"
#include "core/sym.h"
#include "driver/fuzzhook.h"
#include "driver/global.h"
#include "icode/icm.h"
#include "interp/decoded.h"
#include "interp/interp_internal.h"

#if defined(__x86_64__) && !defined(TAMI_NO_NATIVE) && !defined(TAMI_TRACE) && !defined(__EMSCRIPTEN__)
#define TAMI_NATIVE_TIER 1
#include "native/templates.h"
#include "native/x64.h"
#include "native/xmem.h"
#endif

namespace tami {

namespace {
bool mEnabled = true;
NativeStats mStats;
}  // namespace

void nt_setEnabled(bool on) { mEnabled = on; }
NativeStats nt_stats() { return mStats; }

#ifndef TAMI_NATIVE_TIER
bool nt_run(int) { return false; }
void nt_reset() {}
void nt_caught() {}
#else

namespace {

struct NativeState {
  ExecMemory memory;
  std::size_t tableOffset = 0;
  // An exception a boundary call caught (the fuzz build's end of a run): it
  // must not unwind through translated code, which has no unwind tables, so
  // the code returns to nt_run, which throws it again.
  std::exception_ptr pending;
};
NativeState mNat;

#ifdef TAMI_FUZZ
const rinst* mFuzzEnd(const rinst*) {
  try {
    fuzz_end();
  } catch (...) {
    nt_caught();
  }
  return nullptr;
}
#endif

#ifdef _WIN32
constexpr X64Reg kArg = X64_RCX;
#else
constexpr X64Reg kArg = X64_RDI;
#endif
// The callee-saved registers of both conventions that the code uses, pushed
// in this order; then 40 bytes: the 32 of the Windows convention's home area
// and 8 that align the stack for calls.
constexpr X64Reg kSaved[] = {X64_RBX, X64_RBP, X64_RSI, X64_RDI, X64_R12, X64_R13, X64_R14, X64_R15};
constexpr std::int32_t kFrameRoom = 40;
constexpr X64Reg kEntries = X64_RBX;
constexpr X64Reg kTable = X64_R12;
constexpr X64Reg kBase = X64_R14;
constexpr X64Reg kBoundary = X64_R15;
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

// The stacks' arrays are read from their owners' first word.
static_assert(sizeof(GrowingArray<rentry>) == sizeof(rentry*) && sizeof(GrowingArray<std::int32_t>) == sizeof(void*));
static_assert(sizeof(rentry) == 8 && offsetof(rentry, type) == 4);

using EntryFunction = const rinst* (*)(const void* start);

class Translator {
 public:
  Translator() : mBase(reinterpret_cast<std::intptr_t>(&mRun)) {}
  bool translate();

 private:
  struct Slow {
    X64Label at;
    int entry;
  };

  // ---- operands ----
  X64Mem mem(const void* p);
  X64Mem cellOf(const sym* s) { return mem(cellAddress(s)); }
  const void* cellAddress(const sym* s) const {
    return s->type == T_rat ? static_cast<const void*>(&s->r) : static_cast<const void*>(&s->i);
  }
  int indexOf(const rinst* e) const { return static_cast<int>(e - mDec.mEntries); }
  X64Label at(const rinst* e) { return mAt[static_cast<std::size_t>(indexOf(e))]; }
  X64Label slow(int entry);

  // ---- pieces ----
  void prologue();
  void epilogue();
  void entry(int k);
  // handler: the function that runs the entry; null for mRunEntryCaught.
  void boundary(int k, bool nextFallsThrough, EntryHandler handler = nullptr);
  void dispatchRax();
  void count(NtTemplate t);
  void fuzzStep();
  void branchOnEax(const rinst& cond);
  void branch(X64Cond cc, const rinst& cond);
  void loadDouble(X64Xmm x, const sym* s);

  // ---- templates ----
  void line(const rinst& e);
  void cond(int k, const rinst& e);
  void call(int k, const rinst& e);
  void ret(int k);
  void push(int k, const rinst& e);
  void pop(int k, const rinst& e);
  bool frame(int k, const rinst& e);
  bool set(const rinst& e, bool srcRat, bool destRat);
  void neg(const rinst& e, bool rat);
  bool binary(int k, const rinst& e);
  void intArith(int k, int op, const rinst& e);
  void ratArith(int k, int op, const rinst& e);
  bool floatExact(const sym* s) const;
  void loadFloat(X64Xmm x, const sym* s, X64Reg scratch);
  void floatArith(int k, int op, const rinst& e);
  void zeroDivisorGoesSlow(int k, bool single);
  void truth(int op, const rinst& e);
  void compareAndBranch(int op, const rinst& e, const rinst& cond);
  void pushRun(int k, const rinst& e);
  X64Reg topOf(const rstack* s) const;
  void needRoom(X64Reg top, const rstack& s, int bytes, X64Label slowPath);
  void pushBlock(X64Reg top, const rinst* entries, int n, X64Reg scratch);
  void storeTops();
  void loadTops();
  void callOut(X64Reg function);
  void popRun(int k, const rinst& e);
  void logic(int op, const rinst& e);

  // ---- the value carried in eax from one entry into the next ----
  bool usesCarry(const rinst& e, const sym* carried) const;
  void loadEax(const sym* s);
  // ---- constants ----
  void findWrittenLiterals();
  bool constantPowerOfTwo(const sym* s, int& shift) const;
  bool constantInt(const sym* s, std::int32_t& v) const;
  void divideByPowerOfTwo(int op, int shift);

  X64Asm a;
  std::intptr_t mBase;
  std::vector<X64Label> mAt;
  std::vector<Slow> mSlows;
  struct Overflow {
    X64Label at;
    X64Label back;
  };
  std::vector<Overflow> mOverflows;
  // An entry whose template takes a symbol's value from eax, where the entry
  // before it left it: the code entered from anywhere else (the table, a
  // branch) loads it first.
  struct Reload {
    X64Label at;
    X64Label body;
    const sym* s;
  };
  std::vector<Reload> mReloads;
  const sym* mCarryIn = nullptr;   // in eax at the start of this entry's body
  const sym* mCarryOut = nullptr;  // in eax where this entry falls through
  // A rat's carried value is also in xmm0's low part.
  bool mCarryXmmIn = false;
  bool mCarryXmmOut = false;
  // The entry after this one is reached only by jumps: it is written after
  // all the others.
  bool mDeferNext = false;
  std::vector<int> mDeferred;
  std::unordered_set<const sym*> mWrittenLiterals;
  X64Label mExit, mUnwind, mTableLabel, mFuzzStop;
};

// The program's data, then the heap beside the decoded entries (where the
// symbols are when it lies beyond 2 GB of the program, as on Windows), then
// the full address.
X64Mem Translator::mem(const void* p) {
  const auto at = reinterpret_cast<std::intptr_t>(p);
  for (auto [base, from] :
       {std::pair{kBase, mBase}, std::pair{kEntries, reinterpret_cast<std::intptr_t>(mDec.mEntries)}}) {
    std::intptr_t d = at - from;
    if (d >= std::numeric_limits<std::int32_t>::min() && d <= std::numeric_limits<std::int32_t>::max())
      return X64Mem{base, static_cast<std::int32_t>(d)};
  }
  a.oimm64(kFar, reinterpret_cast<std::uintptr_t>(p));
  return X64Mem{kFar, 0};
}

void Translator::loadEax(const sym* s) {
  if (s == mCarryIn) {
    mCarryIn = nullptr;
    return;
  }
  mCarryIn = nullptr;
  a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(s));
}

// Whether the entry's template loads the carried symbol into eax before it
// writes eax otherwise (so that the load can be left out).
bool Translator::usesCarry(const rinst& e, const sym* c) const {
  if (mIsLined(e.code)) return false;
  const CodeInfo& info = kCodes[e.code];
  switch (info.family) {
    case FAM_cond: return e.a == c;
    case FAM_set:
    case FAM_neg: return (info.variant == 0 || info.variant == 3) && e.b == c;
    case FAM_frameCall: return e.n >= 1 && e.n <= static_cast<int>(std::size(kArgRegs)) && e.cell == cellAddress(c);
    case FAM_binary: {
      if (info.opcode == OP_pow || e.b != c) return false;
      bool ints = e.b->type != T_rat && e.c->type != T_rat;
      return ints || info.opcode == OP_or_ || info.opcode == OP_and_ || (floatExact(e.b) && floatExact(e.c));
    }
    default: return false;
  }
}

// A literal is a constant unless some instruction names it where a value
// could be written (a compiled program never does; a damaged store might).
void Translator::findWrittenLiterals() {
  for (int k = 0; k < gxLast; ++k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    bool readsFirst = st.opcode == OP_pushl || st.opcode == OP_pushr || st.opcode == OP_cond || st.opcode == OP_cout ||
                      st.opcode == OP_jump || st.opcode == OP_call || st.opcode == OP_line;
    bool writesFirstOnly = st.opcode == OP_set || st.opcode == OP_neg || mBinaryIndex(st.opcode) >= 0 ||
                           (st.opcode >= OP_xir && st.opcode <= OP_xsr);
    if (readsFirst) continue;
    if (st.operand1 != nullptr) mWrittenLiterals.insert(st.operand1);
    if (writesFirstOnly) continue;
    if (st.operand2 != nullptr) mWrittenLiterals.insert(st.operand2);
    if (st.operand3 != nullptr) mWrittenLiterals.insert(st.operand3);
  }
}

bool Translator::constantInt(const sym* s, std::int32_t& v) const {
  if (s->representation != REP_literal || s->type != T_int || mWrittenLiterals.count(s) != 0) return false;
  v = s->i;
  return true;
}

// An int literal 2, 4, ... 2^30, and its power.
bool Translator::constantPowerOfTwo(const sym* s, int& shift) const {
  std::int32_t value = 0;
  if (!constantInt(s, value)) return false;
  std::uint32_t v = static_cast<std::uint32_t>(s->i);
  if (s->i < 2 || (v & (v - 1)) != 0) return false;
  shift = 0;
  while ((1u << shift) != v) ++shift;
  return true;
}

X64Label Translator::slow(int k) {
  X64Label l = a.label();
  mSlows.push_back({l, k});
  return l;
}

void Translator::prologue() {
  for (X64Reg r : kSaved) a.o(X64F_push_r64, r);
  a.r(X64F_sub_rm64_imm32, X64_RSP, kFrameRoom);
  a.oimm64(kEntries, reinterpret_cast<std::uintptr_t>(mDec.mEntries));
  a.ripLea(kTable, mTableLabel);
  a.oimm64(kBase, static_cast<std::uint64_t>(mBase));
  a.oimm64(kBoundary, reinterpret_cast<std::uintptr_t>(&mRunEntryCaught));
  loadTops();
  a.r(X64F_jmp_rm64, kArg);
}

void Translator::storeTops() {
  a.rm(X64F_mov_rm_r64, kLocalTop, mem(&mRun.mLocalStack.top));
  a.rm(X64F_mov_rm_r64, kReturnTop, mem(&mRun.mReturnStack.top));
  a.rm(X64F_mov_rm_r64, kCallTop, mem(&mRun.mCallStack.top));
}

void Translator::loadTops() {
  a.rm(X64F_mov_r64_rm, kLocalTop, mem(&mRun.mLocalStack.top));
  a.rm(X64F_mov_r64_rm, kReturnTop, mem(&mRun.mReturnStack.top));
  a.rm(X64F_mov_r64_rm, kCallTop, mem(&mRun.mCallStack.top));
}

// A call of a C++ function (the argument set up), with the stacks as the
// interpreter keeps them on both sides of it.
void Translator::callOut(X64Reg function) {
  storeTops();
  a.r(X64F_call_rm64, function);
  loadTops();
}

void Translator::epilogue() {
  a.bind(mUnwind);
  a.oimm32(X64_RAX, 0);
  a.bind(mExit);
  a.r(X64F_add_rm64_imm32, X64_RSP, kFrameRoom);
  for (int k = static_cast<int>(std::size(kSaved)) - 1; k >= 0; --k) a.o(X64F_pop_r64, kSaved[k]);
  a.none(X64F_ret);
#ifdef TAMI_FUZZ
  a.bind(mFuzzStop);
  a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(&mFuzzEnd));
  callOut(X64_RAX);
  a.jmp(mUnwind);
#endif
}

// rax: the entry to run next, or null to unwind.
void Translator::dispatchRax() {
  a.rr(X64F_test_rm64_r64, X64_RAX, X64_RAX);
  a.jcc(X64_E, mUnwind);
  a.rr(X64F_sub_r64_rm, X64_RAX, kEntries);
  a.r(X64F_shr_rm64_imm8, X64_RAX, kEntryShift);
  a.m(X64F_jmp_rm64, X64Mem{kTable, 0, X64_RAX, 8});
}

// The entry k run by the interpreter, then the entry it names: the next one
// without a table lookup where the code falls through to it.
void Translator::boundary(int k, bool nextFallsThrough, EntryHandler handler) {
  a.rm(X64F_lea_r64_m, kArg, X64Mem{kEntries, k << kEntryShift});
  if (handler == nullptr) {
    callOut(kBoundary);
  } else {
    a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(handler));
    callOut(X64_RAX);
  }
  if (nextFallsThrough) {
    a.rm(X64F_lea_r64_m, X64_RCX, X64Mem{kEntries, (k + 1) << kEntryShift});
    a.rr(X64F_cmp_r64_rm, X64_RAX, X64_RCX);
    a.jcc(X64_E, mAt[static_cast<std::size_t>(k) + 1]);
  }
  dispatchRax();
}

void Translator::count([[maybe_unused]] NtTemplate t) {
#ifdef TAMI_CODE_COUNTS
  a.m(X64F_inc_rm64, mem(nt_templateCounter(t)));
#endif
}

void Translator::fuzzStep() {
#ifdef TAMI_FUZZ
  static_assert(sizeof gnFuzzSteps == 8);
  a.m(X64F_inc_rm64, mem(&gnFuzzSteps));
  a.m(X64F_cmp_rm64_imm32, mem(&gnFuzzSteps), static_cast<std::int32_t>(kFuzzMaxSteps));
  a.jcc(X64_G, mFuzzStop);
#endif
}

// ---- control ----

void Translator::line(const rinst& e) {
  count(NT_line);
  a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(e.st));
  a.rm(X64F_mov_rm_r64, X64_RAX, mem(&mControl.mLine));
  a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(e.c));
  a.rm(X64F_mov_rm_r64, X64_RAX, mem(&mControl.mFile));
}

// The branch of a cond on the 32 bits in eax (a value is true when they are
// not all zero).
void Translator::branchOnEax(const rinst& c) {
  a.rr(X64F_test_rm32_r32, X64_RAX, X64_RAX);
  branch(X64_NE, c);
}

// The two ways of a cond taken by a branch on cc from a fused operation: the
// cond's own entry is then reached only by jumps, so it goes out of line,
// and the entry after it follows here, often one of the two ways.
void Translator::branch(X64Cond cc, const rinst& c) {
  mDeferNext = true;
  const rinst* next = &c + 1;
  if (c.t == next) return a.jcc(static_cast<X64Cond>(cc ^ 1), at(c.f));
  a.jcc(cc, at(c.t));
  if (c.f != next) a.jmp(at(c.f));
}

void Translator::cond(int, const rinst& e) {
  count(NT_cond);
  if (e.a == mCarryIn)
    a.rr(X64F_test_rm32_r32, X64_RAX, X64_RAX);
  else
    a.m(X64F_cmp_rm32_imm8, cellOf(e.a), 0);
  a.jcc(X64_NE, at(e.t));
  a.jmp(at(e.f));
}

void Translator::call(int k, const rinst& e) {
  count(NT_call);
  a.rm(X64F_cmp_r64_rm, kCallTop, mem(&mRun.mCallStack.limit));
  a.jcc(X64_E, slow(k));
  a.m(X64F_mov_rm32_imm32, X64Mem{kCallTop, 0}, k + 1);
  a.r(X64F_add_rm64_imm8, kCallTop, 4);
  a.jmp(at(e.t));
}

void Translator::ret(int k) {
  count(NT_ret);
  a.rm(X64F_cmp_r64_rm, kCallTop, mem(&mRun.mCallStack.base));
  a.jcc(X64_E, slow(k));
  a.r(X64F_sub_rm64_imm8, kCallTop, 4);
  a.rm(X64F_movsxd_r64_rm, X64_RAX, X64Mem{kCallTop, 0});
  a.m(X64F_jmp_rm64, X64Mem{kTable, 0, X64_RAX, 8});
}

// ---- stacks ----

X64Reg Translator::topOf(const rstack* s) const { return s == &mRun.mLocalStack ? kLocalTop : kReturnTop; }

void Translator::push(int k, const rinst& e) {
  count(NT_push);
  X64Reg top = topOf(e.stack);
  a.rm(X64F_cmp_r64_rm, top, mem(&e.stack->end));
  a.jcc(X64_E, slow(k));
  a.rm(X64F_mov_r32_rm, X64_RCX, mem(e.cell));
  a.rm(X64F_mov_rm_r32, X64_RCX, X64Mem{top, 0});
  a.m(X64F_mov_rm32_imm32, X64Mem{top, 4}, e.type);
  a.r(X64F_add_rm64_imm8, top, 8);
}

// A pop onto an empty stack or of another type is the interpreter's report.
void Translator::pop(int k, const rinst& e) {
  count(NT_pop);
  X64Reg top = topOf(e.stack);
  X64Label fails = slow(k);
  a.rm(X64F_cmp_r64_rm, top, mem(&e.stack->base));
  a.jcc(X64_E, fails);
  a.m(X64F_cmp_rm32_imm32, X64Mem{top, -4}, e.type);
  a.jcc(X64_NE, fails);
  a.rm(X64F_mov_r32_rm, X64_RCX, X64Mem{top, -8});
  a.rm(X64F_mov_rm_r32, X64_RCX, mem(e.cell));
  a.r(X64F_sub_rm64_imm8, top, 8);
}

// Room for bytes more on the stack whose top is in top, or the slow path.
void Translator::needRoom(X64Reg top, const rstack& s, int bytes, X64Label slowPath) {
  a.rm(X64F_lea_r64_m, X64_R10, X64Mem{top, bytes});
  a.rm(X64F_cmp_r64_rm, X64_R10, mem(&s.end));
  a.jcc(X64_A, slowPath);
}

// The pushes of entries[0] .. entries[n-1] onto the stack whose top is in
// top, room made already; scratch is the register the values pass through.
void Translator::pushBlock(X64Reg top, const rinst* entries, int n, X64Reg scratch) {
  for (int j = 0; j < n; ++j) {
    a.rm(X64F_mov_r32_rm, scratch, mem(entries[j].cell));
    a.rm(X64F_mov_rm_r32, scratch, X64Mem{top, 8 * j});
    a.m(X64F_mov_rm32_imm32, X64Mem{top, 8 * j + 4}, entries[j].type);
  }
  a.r(X64F_add_rm64_imm32, top, 8 * n);
}

// A run of pushes onto one stack: room made once, the top moved once. Pushes
// onto both stacks go one by one.
void Translator::pushRun(int k, const rinst& e) {
  const int n = e.n;
  for (int j = 1; j < n; ++j)
    if ((&e)[j].stack != e.stack) return push(k, e);
  if (n == 1) return push(k, e);
  count(NT_pushRun);
  X64Reg top = topOf(e.stack);
  needRoom(top, *e.stack, 8 * n, slow(k));
  pushBlock(top, &e, n, X64_RDX);
  a.jmp(mAt[static_cast<std::size_t>(k + n)]);
}

// The head of a run of pops that takes from one stack (a return site's
// locals): the types checked, then the values moved and the top moved once.
// Where the stack holds too few or a type differs, the interpreter runs the
// pops one by one up to the report.
void Translator::popRun(int k, const rinst& e) {
  const int m = e.m;
  if (m <= 1) return pop(k, e);
  count(NT_popRun);
  X64Reg top = topOf(e.stack);
  X64Label fails = slow(k);
  a.rr(X64F_mov_r64_rm, X64_RCX, top);
  a.rm(X64F_sub_r64_rm, X64_RCX, mem(&e.stack->base));
  a.r(X64F_cmp_rm64_imm32, X64_RCX, 8 * m);
  a.jcc(X64_B, fails);
  for (int j = 0; j < m; ++j) {
    a.m(X64F_cmp_rm32_imm32, X64Mem{top, -8 * j - 4}, (&e)[j].type);
    a.jcc(X64_NE, fails);
  }
  for (int j = 0; j < m; ++j) {
    a.rm(X64F_mov_r32_rm, X64_RDX, X64Mem{top, -8 * j - 8});
    a.rm(X64F_mov_rm_r32, X64_RDX, mem((&e)[j].cell));
  }
  a.r(X64F_sub_rm64_imm32, top, 8 * m);
  a.jmp(mAt[static_cast<std::size_t>(k + m)]);
}

// A frame call (decoded.h): the argument pushes, the local pushes, the call
// and the routine's parameter pops in one template. Both stacks are checked
// for room first, so the interpreter can run the whole entry instead where
// one must grow. Up to four arguments, held in registers.
bool Translator::frame(int k, const rinst& e) {
  const int args = e.n;
  const int locals = e.m;
  if (args > static_cast<int>(std::size(kArgRegs))) return false;
  count(NT_frame);
  X64Label grow = slow(k);
  if (locals > 0) needRoom(kLocalTop, mRun.mLocalStack, 8 * locals, grow);
  a.rm(X64F_cmp_r64_rm, kCallTop, mem(&mRun.mCallStack.limit));
  a.jcc(X64_E, grow);
  const rinst* ip = &e;
  for (int j = 0; j < args; ++j)
    if (j > 0 || mCarryIn == nullptr || cellAddress(mCarryIn) != ip[j].cell)
      a.rm(X64F_mov_r32_rm, kArgRegs[j], mem(ip[j].cell));
  const rinst* local = ip + args;
  if (locals > 0) pushBlock(kLocalTop, local, locals, X64_R9);
  const rinst* callEntry = local + locals;
  a.m(X64F_mov_rm32_imm32, X64Mem{kCallTop, 0}, indexOf(callEntry) + 1);
  a.r(X64F_add_rm64_imm8, kCallTop, 4);
  // The routine's pops take the arguments from the top: the last pushed first.
  const rinst* params = callEntry->t;
  for (int j = 0; j < args; ++j) a.rm(X64F_mov_rm_r32, kArgRegs[args - 1 - j], mem(params[j].cell));
  a.jmp(at(params + args));
  return true;
}

// ---- data ----

bool Translator::set(const rinst& e, bool srcRat, bool destRat) {
  if (srcRat == destRat) {
    count(srcRat ? NT_set_rr : NT_set_ii);
    loadEax(e.b);
  } else if (destRat) {  // an int stored into a rat: the nearest rat
    count(NT_set_ir);
    a.rr(X64F_xorpd_x_rm, X64_XMM0, static_cast<X64Reg>(X64_XMM0));
    a.rm(X64F_cvtsi2ss_x_rm32, X64_XMM0, cellOf(e.b));
    a.rr(X64F_movd_rm32_x, X64_XMM0, X64_RAX);
  } else {  // a rat into an int: truncated; out of range and nan give the int minimum
    count(NT_set_ri);
    a.rm(X64F_cvttss2si_r32_rm, X64_RAX, cellOf(e.b));
  }
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
  mCarryOut = e.a;
  return true;
}

void Translator::neg(const rinst& e, bool rat) {
  count(rat ? NT_neg_r : NT_neg_i);
  loadEax(e.b);
  if (rat)
    a.r(X64F_xor_rm32_imm32, X64_RAX, static_cast<std::int32_t>(0x80000000u));
  else
    a.r(X64F_neg_rm32, X64_RAX);
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
  mCarryOut = e.a;
}

// Each conversion into an XMM register first clears it: the conversions
// write only its low part, and would otherwise wait for its last value.
void Translator::loadDouble(X64Xmm x, const sym* s) {
  a.rr(X64F_xorpd_x_rm, x, static_cast<X64Reg>(x));
  if (s->type == T_rat)
    a.rm(X64F_cvtss2sd_x_rm, x, cellOf(s));
  else
    a.rm(X64F_cvtsi2sd_x_rm32, x, cellOf(s));
}

// int op int into an int: a sum, difference or product outside the int range
// is the int minimum (the overflow flag says so); a division by 0 or by -1
// is the interpreter's.
void Translator::intArith(int k, int op, const rinst& e) {
  int shift = 0;
  if ((op == OP_div || op == OP_mod) && constantPowerOfTwo(e.c, shift)) {
    loadEax(e.b);
    divideByPowerOfTwo(op, shift);
  } else if (op == OP_div || op == OP_mod) {
    a.rm(X64F_mov_r32_rm, X64_RCX, cellOf(e.c));
    a.rm(X64F_lea_r32_m, X64_RDX, X64Mem{X64_RCX, 1});
    a.r(X64F_cmp_rm32_imm8, X64_RDX, 1);
    a.jcc(X64_BE, slow(k));
    loadEax(e.b);
    a.none(X64F_cdq);
    a.r(X64F_idiv_rm32, X64_RCX);
    if (op == OP_mod) a.rr(X64F_mov_r32_rm, X64_RAX, X64_RDX);
  } else {
    loadEax(e.b);
    X64FormId form = op == OP_add ? X64F_add_r32_rm : op == OP_sub ? X64F_sub_r32_rm : X64F_imul_r32_rm;
    a.rm(form, X64_RAX, cellOf(e.c));
    // Out of line: the int minimum, and back.
    Overflow o{a.label(), a.label()};
    a.jcc(X64_O, o.at);
    a.bind(o.back);
    mOverflows.push_back(o);
  }
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
  mCarryOut = e.a;
}

// The SSE form of add, sub, mult or div, in single or double precision.
X64FormId mArithForm(int op, bool single) {
  switch (op) {
    case OP_add: return single ? X64F_addss_x_rm : X64F_addsd_x_rm;
    case OP_sub: return single ? X64F_subss_x_rm : X64F_subsd_x_rm;
    case OP_mult: return single ? X64F_mulss_x_rm : X64F_mulsd_x_rm;
    default: return single ? X64F_divss_x_rm : X64F_divsd_x_rm;
  }
}

// A divisor in xmm1 that is a zero of either sign (not a nan, which divides)
// sends entry k to the interpreter, whose division reports R03.
void Translator::zeroDivisorGoesSlow(int k, bool single) {
  X64Label divide = a.label();
  a.rr(single ? X64F_xorps_x_rm : X64F_xorpd_x_rm, X64_XMM2, static_cast<X64Reg>(X64_XMM2));
  a.rr(single ? X64F_ucomiss_x_rm : X64F_ucomisd_x_rm, X64_XMM1, static_cast<X64Reg>(X64_XMM2));
  a.jcc(X64_P, divide);
  a.jcc(X64_E, slow(k));
  a.bind(divide);
}

// With a rat: both operands widened to double precision, the result narrowed
// to the nearest rat (an overflow to the infinity, as conv_narrow); a
// division by zero (either zero, not a nan) is the interpreter's.
void Translator::ratArith(int k, int op, const rinst& e) {
  if (floatExact(e.b) && floatExact(e.c)) return floatArith(k, op, e);
  loadDouble(X64_XMM0, e.b);
  loadDouble(X64_XMM1, e.c);
  if (op == OP_div) zeroDivisorGoesSlow(k, false);
  X64FormId form = mArithForm(op, false);
  // Of two nans, the machine keeps the first operand's: the interpreter's
  // sum and product keep the right one's, its difference and quotient the
  // left one's.
  if (op == OP_add || op == OP_mult) {
    a.rr(form, X64_XMM1, static_cast<X64Reg>(X64_XMM0));
    a.rr(X64F_cvtsd2ss_x_rm, X64_XMM0, static_cast<X64Reg>(X64_XMM1));
  } else {
    a.rr(form, X64_XMM0, static_cast<X64Reg>(X64_XMM1));
    a.rr(X64F_cvtsd2ss_x_rm, X64_XMM0, static_cast<X64Reg>(X64_XMM0));
  }
  a.rr(X64F_movd_rm32_x, X64_XMM0, X64_RAX);
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
  mCarryOut = e.a;
  mCarryXmmOut = true;
}

// An operand whose widening to double precision is the widening of a rat:
// a rat, or an int literal that a rat holds exactly. On two such operands,
// an operation in double precision narrowed to the nearest rat gives what
// the operation in single precision gives (a double carries more than twice
// a rat's digits, so its rounding never moves the rat's), and a comparison
// compares the same two values.
bool Translator::floatExact(const sym* s) const {
  if (s->type == T_rat) return true;
  std::int32_t v = 0;
  return constantInt(s, v) && v >= -(1 << 24) && v <= (1 << 24);
}

// The rat of a float-exact operand into x (scratch: the register the bits of
// an int literal pass through).
void Translator::loadFloat(X64Xmm x, const sym* s, X64Reg scratch) {
  if (s->type != T_rat) {
    a.oimm32(scratch, bit_cast<std::uint32_t>(static_cast<float>(s->i)));
    a.rr(X64F_movd_x_rm32, x, scratch);
  } else if (x == X64_XMM0 && s == mCarryIn && mCarryXmmIn) {
    mCarryIn = nullptr;
  } else {
    a.rm(X64F_movss_x_rm, x, cellOf(s));
  }
}

// Two float-exact operands: the operation in single precision. A division by
// a zero of either sign is the interpreter's R03 (a nan divides).
void Translator::floatArith(int k, int op, const rinst& e) {
  loadFloat(X64_XMM0, e.b, X64_RCX);
  mCarryIn = nullptr;
  X64FormId form = mArithForm(op, true);
  loadFloat(X64_XMM1, e.c, X64_RDX);
  if (op == OP_div) zeroDivisorGoesSlow(k, true);
  // Which of two nans the result keeps: as ratArith.
  if (op == OP_add || op == OP_mult) {
    a.rr(form, X64_XMM1, static_cast<X64Reg>(X64_XMM0));
    a.rr(X64F_movss_x_rm, X64_XMM0, static_cast<X64Reg>(X64_XMM1));
  } else {
    a.rr(form, X64_XMM0, static_cast<X64Reg>(X64_XMM1));
  }
  a.rm(X64F_movss_rm_x, X64_XMM0, cellOf(e.a));
  a.rr(X64F_movd_rm32_x, X64_XMM0, X64_RAX);
  mCarryOut = e.a;
  mCarryXmmOut = true;
}

// The bits of the rat 1.0, a comparison's true.
constexpr std::uint32_t kRatOne = 0x3F800000;
static_assert(kRatOne == 0x3F800000 && sizeof(float) == 4);

// The condition under which a comparison of two ints holds.
X64Cond mIntCondition(int op) {
  switch (op) {
    case OP_eq: return X64_E;
    case OP_neq: return X64_NE;
    case OP_lt: return X64_L;
    case OP_gt: return X64_G;
    case OP_lteq: return X64_LE;
    default: return X64_GE;
  }
}

// al (1 or 0) stored as the rat 1.0 or 0.0.
void mStoreTruth(X64Asm& a, const X64Mem& dest) {
  a.rr(X64F_movzx_r32_rm8, X64_RAX, X64_RAX);
  a.r(X64F_neg_rm32, X64_RAX);
  a.r(X64F_and_rm32_imm32, X64_RAX, static_cast<std::int32_t>(kRatOne));
  a.rm(X64F_mov_rm_r32, X64_RAX, dest);
}

// A comparison: of two ints as ints, otherwise in double precision, where a
// nan is unordered (equal to nothing, unequal to everything).
void Translator::truth(int op, const rinst& e) {
  bool ints = e.b->type != T_rat && e.c->type != T_rat;
  if (ints) {
    loadEax(e.b);
    a.rm(X64F_cmp_r32_rm, X64_RAX, cellOf(e.c));
    a.setcc(mIntCondition(op), X64_RAX);
  } else {
    bool single = floatExact(e.b) && floatExact(e.c);
    if (single) {
      loadFloat(X64_XMM0, e.b, X64_RCX);
      loadFloat(X64_XMM1, e.c, X64_RDX);
    } else {
      loadDouble(X64_XMM0, e.b);
      loadDouble(X64_XMM1, e.c);
    }
    // x < y and x <= y as y > x and y >= x: above and above-or-equal are
    // false on an unordered pair.
    bool swap = op == OP_lt || op == OP_lteq;
    a.rr(single ? X64F_ucomiss_x_rm : X64F_ucomisd_x_rm, swap ? X64_XMM1 : X64_XMM0,
         static_cast<X64Reg>(swap ? X64_XMM0 : X64_XMM1));
    if (op == OP_eq) {
      a.setcc(X64_E, X64_RAX);
      a.setcc(X64_NP, X64_RCX);
      a.rr(X64F_and_r8_rm8, X64_RAX, X64_RCX);
    } else if (op == OP_neq) {
      a.setcc(X64_NE, X64_RAX);
      a.setcc(X64_P, X64_RCX);
      a.rr(X64F_or_r32_rm, X64_RAX, X64_RCX);
    } else {
      a.setcc(op == OP_lt || op == OP_gt ? X64_A : X64_AE, X64_RAX);
    }
  }
  mStoreTruth(a, cellOf(e.a));
  mCarryOut = e.a;
}

// A comparison of two ints and the cond on its result: the branch on the
// comparison's own flags, the result stored on the way (a conditional move
// changes no flag).
void Translator::compareAndBranch(int op, const rinst& e, const rinst& c) {
  count(NT_compareBranch);
  X64Cond cc = mIntCondition(op);
  if (e.b == mCarryIn)
    a.rr(X64F_mov_r32_rm, X64_RDX, X64_RAX);
  else
    a.rm(X64F_mov_r32_rm, X64_RDX, cellOf(e.b));
  mCarryIn = nullptr;
  a.rr(X64F_xor_r32_rm, X64_RAX, X64_RAX);
  a.oimm32(X64_RCX, kRatOne);
  a.rm(X64F_cmp_r32_rm, X64_RDX, cellOf(e.c));
  a.rrcc(X64F_cmovcc_r32_rm, cc, X64_RAX, X64_RCX);
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
  branch(cc, c);
}

// or and and: each operand is true when it is not zero (in double
// precision, so a rat's sign does not count and a nan is true).
void Translator::logic(int op, const rinst& e) {
  loadEax(e.b);
  if (e.b->type == T_rat) a.r(X64F_and_rm32_imm32, X64_RAX, 0x7FFFFFFF);
  a.rm(X64F_mov_r32_rm, X64_RCX, cellOf(e.c));
  if (e.c->type == T_rat) a.r(X64F_and_rm32_imm32, X64_RCX, 0x7FFFFFFF);
  if (op == OP_or_) {
    a.rr(X64F_or_r32_rm, X64_RAX, X64_RCX);
    a.setcc(X64_NE, X64_RAX);
  } else {
    a.rr(X64F_test_rm32_r32, X64_RAX, X64_RAX);
    a.setcc(X64_NE, X64_RAX);
    a.rr(X64F_test_rm32_r32, X64_RCX, X64_RCX);
    a.setcc(X64_NE, X64_RCX);
    a.rr(X64F_and_r8_rm8, X64_RAX, X64_RCX);
  }
  mStoreTruth(a, cellOf(e.a));
  mCarryOut = e.a;
}

// A binary entry's operation; false for pow, which the interpreter computes.
// eax holds the result's 32 bits afterwards.
bool Translator::binary(int k, const rinst& e) {
  const CodeInfo& info = kCodes[e.code];
  int op = info.opcode;
  if (op == OP_pow) return false;
  count(nt_binaryTemplate(op, info.variant));
  bool ints = info.variant == 0;
  bool intCompare = op >= OP_eq && op <= OP_gteq && e.b->type != T_rat && e.c->type != T_rat;
  if (info.follow == FOLLOW_cond && intCompare) {
    compareAndBranch(op, e, mDec.mEntries[k + 1]);
    return true;
  }
  if (op >= OP_add && op <= OP_mod)
    ints ? intArith(k, op, e) : ratArith(k, op, e);
  else if (op == OP_or_ || op == OP_and_)
    logic(op, e);
  else
    truth(op, e);
  if (info.follow == FOLLOW_cond) {
    count(NT_branch);
    branchOnEax(mDec.mEntries[k + 1]);
    mCarryOut = nullptr;
  }
  return true;
}

// eax div or mod 2^shift, truncated toward zero as the division of two ints
// is: a negative dividend is biased by 2^shift - 1 first.
void Translator::divideByPowerOfTwo(int op, int shift) {
  a.rr(X64F_mov_r32_rm, X64_RDX, X64_RAX);
  a.r(X64F_sar_rm32_imm8, X64_RDX, 31);
  a.r(X64F_shr_rm32_imm8, X64_RDX, 32 - shift);
  if (op == OP_div) {
    a.rr(X64F_add_r32_rm, X64_RAX, X64_RDX);
    a.r(X64F_sar_rm32_imm8, X64_RAX, shift);
    return;
  }
  a.rm(X64F_lea_r32_m, X64_RCX, X64Mem{X64_RAX, 0, X64_RDX, 1});
  a.r(X64F_and_rm32_imm32, X64_RCX, -(1 << shift));
  a.rr(X64F_sub_r32_rm, X64_RAX, X64_RCX);
}

// ---- entries ----

void Translator::entry(int k) {
  const rinst& e = mDec.mEntries[k];
  const sym* carried = mCarryOut;
  bool carriedXmm = mCarryXmmOut;
  mCarryOut = nullptr;
  mCarryIn = nullptr;
  mCarryXmmOut = false;
  mCarryXmmIn = false;
  if (carried != nullptr && usesCarry(e, carried)) {
    X64Label body = a.label();
    mReloads.push_back({mAt[static_cast<std::size_t>(k)], body, carried});
    a.bind(body);
    mCarryIn = carried;
    mCarryXmmIn = carriedXmm && carried->type == T_rat;
  } else {
    a.bind(mAt[static_cast<std::size_t>(k)]);
  }
  fuzzStep();
  if (mIsLined(e.code)) return line(e);
  const CodeInfo& info = kCodes[e.code];
  switch (info.family) {
    case FAM_stop:
      count(NT_stop);
      storeTops();
      a.rm(X64F_lea_r64_m, X64_RAX, X64Mem{kEntries, k << kEntryShift});
      a.jmp(mExit);
      return;
    case FAM_line: return line(e);
    case FAM_jump: count(NT_jump); return a.jmp(at(e.t));
    case FAM_cond: return cond(k, e);
    case FAM_call: return call(k, e);
    case FAM_ret: return ret(k);
    case FAM_pushes: return pushRun(k, e);
    case FAM_pushRet: return push(k, e);
    case FAM_frameCall:
      if (!frame(k, e)) push(k, e);
      return;
    case FAM_pop: return pop(k, e);
    case FAM_popRun: return popRun(k, e);
    case FAM_set: set(e, (info.variant & 2) != 0, (info.variant & 1) != 0); return;
    case FAM_neg: return neg(e, info.variant != 0);
    case FAM_xir: set(e, false, true); return;
    case FAM_xri: set(e, true, false); return;
    case FAM_binary:
      if (binary(k, e)) return;
      break;
    default: break;
  }
  count(NT_boundary);
  ++mStats.boundaryEntries;
  // A generic entry goes straight to its family's handler.
  EntryHandler handler = nullptr;
  if (e.code == K_generic) handler = mGenericEntryHandler(gvProgram[static_cast<std::size_t>(k)].opcode);
  boundary(k, k + 1 < static_cast<int>(mDec.mDecoded.size()), handler);
}

bool Translator::translate() {
  const int entries = static_cast<int>(mDec.mDecoded.size());
  if (entries == 0 || entries > kMaxEntries) return false;
  mAt.resize(static_cast<std::size_t>(entries));
  for (X64Label& l : mAt) l = a.label();
  mExit = a.label();
  mUnwind = a.label();
  mTableLabel = a.label();
  mFuzzStop = a.label();
  findWrittenLiterals();
  prologue();
  for (int k = 0; k < entries; ++k) {
    if (mDeferNext) {
      mDeferNext = false;
      mCarryOut = nullptr;
      mDeferred.push_back(k);
      continue;
    }
    entry(k);
  }
  // A deferred entry goes on to the entry after it, if its code falls through.
  for (int k : mDeferred) {
    entry(k);
    mDeferNext = false;
    if (k + 1 < entries) a.jmp(mAt[static_cast<std::size_t>(k) + 1]);
  }
  // The end entry has no successor to fall through to: it reports and never
  // comes back, but a boundary call must still have somewhere to go.
  for (const Slow& s : mSlows) {
    a.bind(s.at);
    boundary(s.entry, false);
  }
  for (const Overflow& o : mOverflows) {
    a.bind(o.at);
    a.oimm32(X64_RAX, 0x80000000u);
    a.jmp(o.back);
  }
  for (const Reload& r : mReloads) {
    a.bind(r.at);
    a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(r.s));
    if (r.s->type == T_rat) a.rm(X64F_movss_x_rm, X64_XMM0, cellOf(r.s));
    a.jmp(r.body);
  }
  epilogue();
  while (a.size() % 8 != 0) a.none(X64F_ret);  // padding, never run
  a.bind(mTableLabel);
  if (!a.complete()) return false;
  std::size_t tableBytes = static_cast<std::size_t>(entries) * sizeof(void*);
  if (!mNat.memory.map(a.size() + tableBytes)) return false;
  std::uint8_t* base = mNat.memory.data();
  std::memcpy(base, a.code().data(), a.size());
  for (int k = 0; k < entries; ++k) {
    std::uint8_t* target = base + a.offsetOf(mAt[static_cast<std::size_t>(k)]);
    std::memcpy(base + a.size() + static_cast<std::size_t>(k) * sizeof(void*), &target, sizeof target);
  }
  mNat.tableOffset = a.size();
  mStats.entries = static_cast<std::size_t>(entries);
  mStats.codeBytes = a.size();
  return mNat.memory.seal();
}

// Calling into the translated code is calling through a pointer to a
// function the compiler never saw; clang's check of a callee's type cannot
// know it.
#if defined(__clang__)
__attribute__((no_sanitize("function")))
#endif
const rinst*
mEnter(const void* start) {
  auto function = reinterpret_cast<EntryFunction>(mNat.memory.data());
  return function(start);
}

}  // namespace

bool nt_run(int start) {
  if (!mEnabled) return false;
  auto began = std::chrono::steady_clock::now();
  mStats = {};
  {
    Translator t;
    if (!t.translate()) return false;
  }
  mStats.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const void* startCode = nullptr;
  std::memcpy(&startCode, mNat.memory.data() + mNat.tableOffset + static_cast<std::size_t>(start) * sizeof(void*),
              sizeof startCode);
  const rinst* stop = mEnter(startCode);
  if (stop == nullptr) {
    std::exception_ptr pending = mNat.pending;
    mNat.pending = nullptr;
    std::rethrow_exception(pending);
  }
  gxCurr = static_cast<int>(stop - mDec.mEntries) + 1;  // where the fetch of the stop leaves the cursor
  mSyncPosition();
  return true;
}

void nt_reset() { mNat.memory.release(); }
void nt_caught() { mNat.pending = std::current_exception(); }

#endif

}  // namespace tami
