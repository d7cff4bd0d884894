// The native tier's translator: one template per entry of the decoded form,
// laid out in entry order so that an entry falls through to the next, a
// table of the entries' addresses for every transfer whose target is known
// only at run time (a ret, the entry a boundary call names), and the stubs
// that enter and leave the code.
//
// Registers while translated code runs: rbx the first decoded entry, r12 the
// table, r14 a base near the program's data (most symbols are within 2 GB
// of it and are reached with one displacement), r15 the boundary function;
// rax, rcx, rdx, rsi, r8 to r10 and xmm0 to xmm2 hold values within a
// template, r11 an address beyond r14's reach. No value stays in a register
// from one entry to the next, so any entry can be entered from the table.
//
// Entries are translated by the instruction each stands for: a fused entry of
// the loop is its first instruction here, and the entries after it follow in
// the code without a dispatch, so nothing is lost. Two fusions do more than
// save a dispatch, and are kept: the frame call (the arguments go straight
// into the parameters) and an operation with the cond on its result (the
// branch on the value just computed).
#include "native/nt.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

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
bool nt_enabled() { return mEnabled; }
NativeStats nt_stats() { return mStats; }

#ifndef TAMI_NATIVE_TIER
bool nt_run(int) { return false; }
void nt_reset() {}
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

// The boundary: an entry run by the interpreter; the next entry, or null
// when the run unwinds.
const rinst* mStep(const rinst* ip) {
  try {
    return mRunEntry(ip);
  } catch (...) {
    mNat.pending = std::current_exception();
    return nullptr;
  }
}

#ifdef TAMI_FUZZ
const rinst* mFuzzEnd(const rinst*) {
  try {
    fuzz_end();
  } catch (...) {
    mNat.pending = std::current_exception();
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
  X64Mem cellOf(const sym* s) const;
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
  void boundary(int k, bool nextFallsThrough);
  void dispatchRax();
  void count(NtTemplate t);
  void fuzzStep();
  void branchOnEax(const rinst& cond);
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
  void truth(int op, const rinst& e);
  void logic(int op, const rinst& e);

  X64Asm a;
  std::intptr_t mBase;
  std::vector<X64Label> mAt;
  std::vector<Slow> mSlows;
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
  a.oimm64(kBoundary, reinterpret_cast<std::uintptr_t>(&mStep));
  a.r(X64F_jmp_rm64, kArg);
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
  a.r(X64F_call_rm64, X64_RAX);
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
void Translator::boundary(int k, bool nextFallsThrough) {
  a.rm(X64F_lea_r64_m, kArg, X64Mem{kEntries, k << kEntryShift});
  a.r(X64F_call_rm64, kBoundary);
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
  a.jcc(X64_NE, at(c.t));
  a.jmp(at(c.f));
}

void Translator::cond(int, const rinst& e) {
  count(NT_cond);
  a.m(X64F_cmp_rm32_imm8, cellOf(e.a), 0);
  a.jcc(X64_NE, at(e.t));
  a.jmp(at(e.f));
}

void Translator::call(int k, const rinst& e) {
  count(NT_call);
  CallStack& s = mRun.mCallStack;
  a.rm(X64F_mov_r64_rm, X64_RAX, mem(&s.top));
  a.rm(X64F_cmp_r64_rm, X64_RAX, mem(&s.limit));
  a.jcc(X64_E, slow(k));
  a.m(X64F_mov_rm32_imm32, X64Mem{X64_RAX, 0}, k + 1);
  a.r(X64F_add_rm64_imm8, X64_RAX, 4);
  a.rm(X64F_mov_rm_r64, X64_RAX, mem(&s.top));
  a.jmp(at(e.t));
}

void Translator::ret(int k) {
  count(NT_ret);
  CallStack& s = mRun.mCallStack;
  a.rm(X64F_mov_r64_rm, X64_RAX, mem(&s.top));
  a.rm(X64F_cmp_r64_rm, X64_RAX, mem(&s.base));
  a.jcc(X64_E, slow(k));
  a.r(X64F_sub_rm64_imm8, X64_RAX, 4);
  a.rm(X64F_mov_rm_r64, X64_RAX, mem(&s.top));
  a.rm(X64F_movsxd_r64_rm, X64_RAX, X64Mem{X64_RAX, 0});
  a.m(X64F_jmp_rm64, X64Mem{kTable, 0, X64_RAX, 8});
}

// ---- stacks ----

void Translator::push(int k, const rinst& e) {
  count(NT_push);
  rstack& s = *e.stack;
  a.rm(X64F_mov_r64_rm, X64_RAX, mem(&s.top));
  a.rm(X64F_cmp_r64_rm, X64_RAX, mem(&s.end));
  a.jcc(X64_E, slow(k));
  a.rm(X64F_mov_r32_rm, X64_RCX, mem(e.cell));
  a.rm(X64F_mov_rm_r32, X64_RCX, X64Mem{X64_RAX, 0});
  a.m(X64F_mov_rm32_imm32, X64Mem{X64_RAX, 4}, e.type);
  a.r(X64F_add_rm64_imm8, X64_RAX, 8);
  a.rm(X64F_mov_rm_r64, X64_RAX, mem(&s.top));
}

// A pop onto an empty stack or of another type is the interpreter's report.
void Translator::pop(int k, const rinst& e) {
  count(NT_pop);
  rstack& s = *e.stack;
  X64Label fails = slow(k);
  a.rm(X64F_mov_r64_rm, X64_RAX, mem(&s.top));
  a.rm(X64F_cmp_r64_rm, X64_RAX, mem(&s.base));
  a.jcc(X64_E, fails);
  a.m(X64F_cmp_rm32_imm32, X64Mem{X64_RAX, -4}, e.type);
  a.jcc(X64_NE, fails);
  a.rm(X64F_mov_r32_rm, X64_RCX, X64Mem{X64_RAX, -8});
  a.rm(X64F_mov_rm_r32, X64_RCX, mem(e.cell));
  a.r(X64F_sub_rm64_imm8, X64_RAX, 8);
  a.rm(X64F_mov_rm_r64, X64_RAX, mem(&s.top));
}

// A frame call (decoded.h): the argument pushes, the local pushes, the call
// and the routine's parameter pops in one template. Both stacks are checked
// for room first, so the interpreter can run the whole entry instead where
// one must grow. Up to four arguments, held in registers.
constexpr X64Reg kArgRegs[] = {X64_RAX, X64_RCX, X64_RDX, X64_R8};
bool Translator::frame(int k, const rinst& e) {
  const int args = e.n;
  const int locals = e.m;
  if (args > static_cast<int>(std::size(kArgRegs))) return false;
  count(NT_frame);
  X64Label grow = slow(k);
  rstack& l = mRun.mLocalStack;
  CallStack& c = mRun.mCallStack;
  if (locals > 0) {
    a.rm(X64F_mov_r64_rm, X64_R9, mem(&l.top));
    a.rm(X64F_mov_r64_rm, X64_R10, mem(&l.end));
    a.rr(X64F_sub_r64_rm, X64_R10, X64_R9);
    a.r(X64F_cmp_rm64_imm32, X64_R10, locals * 8);
    a.jcc(X64_B, grow);
  }
  a.rm(X64F_mov_r64_rm, X64_R10, mem(&c.top));
  a.rm(X64F_cmp_r64_rm, X64_R10, mem(&c.limit));
  a.jcc(X64_E, grow);
  const rinst* ip = &e;
  for (int j = 0; j < args; ++j) a.rm(X64F_mov_r32_rm, kArgRegs[j], mem(ip[j].cell));
  const rinst* local = ip + args;
  for (int j = 0; j < locals; ++j) {
    a.rm(X64F_mov_r32_rm, X64_RSI, mem(local[j].cell));
    a.rm(X64F_mov_rm_r32, X64_RSI, X64Mem{X64_R9, 8 * j});
    a.m(X64F_mov_rm32_imm32, X64Mem{X64_R9, 8 * j + 4}, local[j].type);
  }
  if (locals > 0) {
    a.r(X64F_add_rm64_imm32, X64_R9, locals * 8);
    a.rm(X64F_mov_rm_r64, X64_R9, mem(&l.top));
  }
  const rinst* callEntry = local + locals;
  a.m(X64F_mov_rm32_imm32, X64Mem{X64_R10, 0}, indexOf(callEntry) + 1);
  a.r(X64F_add_rm64_imm8, X64_R10, 4);
  a.rm(X64F_mov_rm_r64, X64_R10, mem(&c.top));
  // The routine's pops take the arguments from the top: the last pushed first.
  const rinst* params = callEntry->t;
  for (int j = 0; j < args; ++j) a.rm(X64F_mov_rm_r32, kArgRegs[args - 1 - j], mem(params[j].cell));
  a.jmp(at(params + args));
  return true;
}

// ---- data ----

X64Mem Translator::cellOf(const sym* s) const { return const_cast<Translator*>(this)->mem(cellAddress(s)); }

bool Translator::set(const rinst& e, bool srcRat, bool destRat) {
  if (srcRat == destRat) {
    count(srcRat ? NT_set_rr : NT_set_ii);
    a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(e.b));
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
  return true;
}

void Translator::neg(const rinst& e, bool rat) {
  count(rat ? NT_neg_r : NT_neg_i);
  a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(e.b));
  if (rat)
    a.r(X64F_xor_rm32_imm32, X64_RAX, static_cast<std::int32_t>(0x80000000u));
  else
    a.r(X64F_neg_rm32, X64_RAX);
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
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
  if (op == OP_div || op == OP_mod) {
    a.rm(X64F_mov_r32_rm, X64_RCX, cellOf(e.c));
    a.rm(X64F_lea_r32_m, X64_RDX, X64Mem{X64_RCX, 1});
    a.r(X64F_cmp_rm32_imm8, X64_RDX, 1);
    a.jcc(X64_BE, slow(k));
    a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(e.b));
    a.none(X64F_cdq);
    a.r(X64F_idiv_rm32, X64_RCX);
    if (op == OP_mod) a.rr(X64F_mov_r32_rm, X64_RAX, X64_RDX);
  } else {
    a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(e.b));
    X64FormId form = op == OP_add ? X64F_add_r32_rm : op == OP_sub ? X64F_sub_r32_rm : X64F_imul_r32_rm;
    a.rm(form, X64_RAX, cellOf(e.c));
    a.oimm32(X64_RCX, 0x80000000u);
    a.rrcc(X64F_cmovcc_r32_rm, X64_O, X64_RAX, X64_RCX);
  }
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
}

// With a rat: both operands widened to double precision, the result narrowed
// to the nearest rat (an overflow to the infinity, as conv_narrow); a
// division by zero (either zero, not a nan) is the interpreter's.
void Translator::ratArith(int k, int op, const rinst& e) {
  loadDouble(X64_XMM0, e.b);
  loadDouble(X64_XMM1, e.c);
  if (op == OP_div) {
    X64Label divide = a.label();
    a.rr(X64F_xorpd_x_rm, X64_XMM2, static_cast<X64Reg>(X64_XMM2));
    a.rr(X64F_ucomisd_x_rm, X64_XMM1, static_cast<X64Reg>(X64_XMM2));
    a.jcc(X64_P, divide);
    a.jcc(X64_E, slow(k));
    a.bind(divide);
  }
  X64FormId form = op == OP_add    ? X64F_addsd_x_rm
                   : op == OP_sub  ? X64F_subsd_x_rm
                   : op == OP_mult ? X64F_mulsd_x_rm
                                   : X64F_divsd_x_rm;
  a.rr(form, X64_XMM0, static_cast<X64Reg>(X64_XMM1));
  a.rr(X64F_cvtsd2ss_x_rm, X64_XMM0, static_cast<X64Reg>(X64_XMM0));
  a.rr(X64F_movd_rm32_x, X64_XMM0, X64_RAX);
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
}

// al (1 or 0) stored as the rat 1.0 or 0.0.
void mStoreTruth(X64Asm& a, const X64Mem& dest) {
  a.rr(X64F_movzx_r32_rm8, X64_RAX, X64_RAX);
  a.r(X64F_neg_rm32, X64_RAX);
  a.r(X64F_and_rm32_imm32, X64_RAX, 0x3F800000);
  a.rm(X64F_mov_rm_r32, X64_RAX, dest);
}

// A comparison: of two ints as ints, otherwise in double precision, where a
// nan is unordered (equal to nothing, unequal to everything).
void Translator::truth(int op, const rinst& e) {
  bool ints = e.b->type != T_rat && e.c->type != T_rat;
  if (ints) {
    a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(e.b));
    a.rm(X64F_cmp_r32_rm, X64_RAX, cellOf(e.c));
    X64Cond cc = op == OP_eq     ? X64_E
                 : op == OP_neq  ? X64_NE
                 : op == OP_lt   ? X64_L
                 : op == OP_gt   ? X64_G
                 : op == OP_lteq ? X64_LE
                                 : X64_GE;
    a.setcc(cc, X64_RAX);
  } else {
    loadDouble(X64_XMM0, e.b);
    loadDouble(X64_XMM1, e.c);
    // x < y and x <= y as y > x and y >= x: above and above-or-equal are
    // false on an unordered pair.
    bool swap = op == OP_lt || op == OP_lteq;
    a.rr(X64F_ucomisd_x_rm, swap ? X64_XMM1 : X64_XMM0, static_cast<X64Reg>(swap ? X64_XMM0 : X64_XMM1));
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
}

// or and and: each operand is true when it is not zero (in double
// precision, so a rat's sign does not count and a nan is true).
void Translator::logic(int op, const rinst& e) {
  a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(e.b));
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
}

// A binary entry's operation; false for pow, which the interpreter computes.
// eax holds the result's 32 bits afterwards.
bool Translator::binary(int k, const rinst& e) {
  const CodeInfo& info = kCodes[e.code];
  int op = info.opcode;
  if (op == OP_pow) return false;
  count(nt_binaryTemplate(op, info.variant));
  bool ints = info.variant == 0;
  if (op >= OP_add && op <= OP_mod)
    ints ? intArith(k, op, e) : ratArith(k, op, e);
  else if (op == OP_or_ || op == OP_and_)
    logic(op, e);
  else
    truth(op, e);
  if (info.follow == FOLLOW_cond) {
    count(NT_branch);
    branchOnEax(mDec.mEntries[k + 1]);
  }
  return true;
}

// ---- entries ----

void Translator::entry(int k) {
  const rinst& e = mDec.mEntries[k];
  a.bind(mAt[static_cast<std::size_t>(k)]);
  fuzzStep();
  if (mIsLined(e.code)) return line(e);
  const CodeInfo& info = kCodes[e.code];
  switch (info.family) {
    case FAM_stop:
      count(NT_stop);
      a.rm(X64F_lea_r64_m, X64_RAX, X64Mem{kEntries, k << kEntryShift});
      a.jmp(mExit);
      return;
    case FAM_line: return line(e);
    case FAM_jump: count(NT_jump); return a.jmp(at(e.t));
    case FAM_cond: return cond(k, e);
    case FAM_call: return call(k, e);
    case FAM_ret: return ret(k);
    case FAM_pushes:
    case FAM_pushRet: return push(k, e);
    case FAM_frameCall:
      if (!frame(k, e)) push(k, e);
      return;
    case FAM_pop:
    case FAM_popRun: return pop(k, e);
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
  boundary(k, k + 1 < static_cast<int>(mDec.mDecoded.size()));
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
  prologue();
  for (int k = 0; k < entries; ++k) entry(k);
  // The end entry has no successor to fall through to: it reports and never
  // comes back, but a boundary call must still have somewhere to go.
  for (const Slow& s : mSlows) {
    a.bind(s.at);
    boundary(s.entry, false);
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

#endif

}  // namespace tami
