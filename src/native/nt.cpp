// The translation loop: a label per entry, each entry's template chosen and
// written in entry order (an entry reached only by jumps after all the
// others), then the slow paths, the stubs that load a carried value, the
// exit, and the table of the entries' addresses for every transfer whose
// target is known only at run time (a ret, the entry a boundary call names).
//
// Entries are translated by the instruction each stands for: a fused entry of
// the loop is its first instruction here, and the entries after it follow in
// the code without a dispatch, so nothing is lost. Some fusions do more than
// save a dispatch, and are kept: the frame call (the arguments go straight
// into the parameters), an operation with the cond on its result (the branch
// on the flags or the value just computed), and runs of pushes and pops onto
// one stack (its top checked and moved once).
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
#include <cstring>
#include <utility>

#include "core/sym.h"
#include "icode/icm.h"
#include "native/range.h"
#include "report/fuzzhook.h"
#include "report/global.h"

namespace tami {

namespace {

// The callee-saved registers of both conventions that the code uses, pushed
// in this order; then 40 bytes: the 32 of the Windows convention's home area
// and 8 that align the stack for calls, and on Windows the room where the
// prologue keeps xmm6 to xmm15 (saveKeptXmm).
constexpr X64Reg kSaved[] = {X64_RBX, X64_RBP, X64_RSI, X64_RDI, X64_R12, X64_R13, X64_R14, X64_R15};
#ifdef _WIN32
constexpr std::int32_t kFrameRoom = 40 + 16 * 10;
#else
constexpr std::int32_t kFrameRoom = 40;
#endif

}  // namespace

// The code a translation that writes positions and keeps values in
// registers writes is up to about twice the one that finds the calls out
// (more only where a few entries load many values, on small programs): its
// room is made at once, so that the second translation's code is not copied
// as it grows (a doubling would hold three times the code at its peak), nor
// scattered where the first one's was.
Translator::Translator(int start, CallsOut callsOut, bool keepStarts)
    : mEntries(re_tierEntries()),
      mCells(re_tierCells()),
      mBase(reinterpret_cast<std::intptr_t>(mCells.near)),
      mStart(start),
      mKnownCallsOut(std::move(callsOut.entries)) {
  if (keepStarts) a.keepStarts();
  if (callsOut.codeBytes > 0) a.reserve(2 * callsOut.codeBytes);
}

// The run's state, then the heap beside the decoded entries (where the
// symbols are when it lies beyond 2 GB of the program, as on Windows), then
// the full address.
X64Mem Translator::mem(const void* p) {
  const auto at = reinterpret_cast<std::intptr_t>(p);
  for (auto [base, from] :
       {std::pair{kBase, mBase}, std::pair{kEntries, reinterpret_cast<std::intptr_t>(mEntries.first)}}) {
    std::intptr_t d = at - from;
    if (d >= std::numeric_limits<std::int32_t>::min() && d <= std::numeric_limits<std::int32_t>::max())
      return X64Mem{base, static_cast<std::int32_t>(d)};
  }
  a.oimm64(kFar, reinterpret_cast<std::uintptr_t>(p));
  return X64Mem{kFar, 0};
}

// ---- constants ----

// A literal is a constant unless some instruction names it where a value
// could be written (a compiled program never does; a damaged store might).
void Translator::findWrittenLiterals() {
  for (int k = 0; k < gxLast; ++k)
    for (const sym* s : nt_writtenOperands(gvProgram[static_cast<std::size_t>(k)]).s)
      if (s != nullptr) mWrittenLiterals.insert(s);
}

bool Translator::constantInt(const sym* s, std::int32_t& v) const {
  if (s->representation != REP_literal || s->type != T_int || mWrittenLiterals.count(s) != 0) return false;
  v = s->i;
  return true;
}

// An operand whose widening to double precision is the widening of a rat: a
// rat, or an int literal of mFloatExact.
bool Translator::floatExact(const sym* s) const {
  if (s->type == T_rat) return true;
  std::int32_t v = 0;
  return constantInt(s, v) && mFloatExact(v);
}

// ---- pieces ----

// A slow path of entry k, which writes back its dirty values first: only
// where the allocator knew of it.
X64Label Translator::slow(int k) {
  if (mAllocates && !mRegs.callsOut(k) && !mRegs.barrier(k)) mRegFault = true;
  mCallsOut[static_cast<std::size_t>(k)] = true;
  X64Label l = a.label();
  mSlows.push_back({l, k});
  return l;
}

void Translator::prologue() {
  for (X64Reg r : kSaved) a.o(X64F_push_r64, r);
  a.r(X64F_sub_rm64_imm32, X64_RSP, kFrameRoom);
  saveKeptXmm(true);
  a.oimm64(kEntries, reinterpret_cast<std::uintptr_t>(mEntries.first));
  a.ripLea(kTable, mTableLabel);
  a.oimm64(kBase, static_cast<std::uint64_t>(mBase));
  if (!mPositionAt.empty()) resetLastLine();
  loadTops();
  a.r(X64F_jmp_rm64, kArg);
}

void Translator::storeTops() {
  a.rm(X64F_mov_rm_r64, kLocalTop, mem(&mCells.localStack->top));
  a.rm(X64F_mov_rm_r64, kReturnTop, mem(&mCells.returnStack->top));
  a.rm(X64F_mov_rm_r64, kCallTop, mem(mCells.callTop));
}

void Translator::loadTops() {
  a.rm(X64F_mov_r64_rm, kLocalTop, mem(&mCells.localStack->top));
  a.rm(X64F_mov_r64_rm, kReturnTop, mem(&mCells.returnStack->top));
  a.rm(X64F_mov_r64_rm, kCallTop, mem(mCells.callTop));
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
  saveKeptXmm(false);
  a.r(X64F_add_rm64_imm32, X64_RSP, kFrameRoom);
  for (int k = static_cast<int>(std::size(kSaved)) - 1; k >= 0; --k) a.o(X64F_pop_r64, kSaved[k]);
  a.none(X64F_ret);
#ifdef TAMI_FUZZ
  a.bind(mFuzzStop);
  a.oimm64(X64_RAX, reinterpret_cast<std::uintptr_t>(&nt_fuzzEnd));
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

// ---- entries ----

Template Translator::templateOf(int k, const rinst& e) const {
  if (re_isLined(e.code)) return controlTemplate(k, e);
  switch (kCodes[e.code].family) {
    case FAM_set:
    case FAM_neg:
    case FAM_xir:
    case FAM_xri:
    case FAM_binary: return numberTemplate(e);
    default: return controlTemplate(k, e);
  }
}

void Translator::entry(int k) {
  const rinst& e = mEntries.first[k];
  const Template t = templateOf(k, e);
  const std::size_t from = a.size();
  mEntry = k;
  mAccess = t.access;
  if (mAllocates) operandsOf(k, t, mDeclared);
  bindEntry(k, t);
  fuzzStep();
  count(t.name);
  (this->*t.emit)(k, e);
  if (t.thenBranch) {
    count(NT_branch);
    branchOnEax(mEntries.first[k + 1]);
  }
  mEntryCode.push_back({k, t.name, from, a.size()});
}

// The slow paths (a barrier's values are written back already), the
// overflows' int minimum and the stubs that load the values in registers,
// out of line after every entry.
void Translator::tables() {
  for (const Slow& s : mSlows) {
    a.bind(s.at);
    if (mAllocates && !mRegs.barrier(s.entry)) writeBack(s.entry);
    boundary(s.entry, false);
  }
  for (const Overflow& o : mOverflows) {
    a.bind(o.at);
    a.oimm32(o.reg, 0x80000000u);
    a.jmp(o.back);
  }
  loadStubs();
}

bool Translator::translate() {
  const int entries = mEntries.count;
  if (entries == 0 || entries > kMaxEntries) return false;
  if (mStart < 0 || mStart >= entries) return false;
  mCallsOut.assign(static_cast<std::size_t>(entries), false);
  findFlow();
  if (static_cast<int>(mKnownCallsOut.size()) == entries) findPositions(mStart, mKnownCallsOut);
  mAt.resize(static_cast<std::size_t>(entries));
  for (X64Label& l : mAt) l = a.label();
  mExit = a.label();
  mUnwind = a.label();
  mTableLabel = a.label();
  mFuzzStop = a.label();
  findWrittenLiterals();
  // The translation that finds the calls out keeps every value in its symbol.
  mAllocates = !mPositionAt.empty();
  if (mAllocates) allocate();
  findOverflowFree();
  findDeadSaves();
  mFlow = {};
  prologue();
  for (int k = 0; k < entries; ++k) {
    if (mDeferNext) {
      mDeferNext = false;
      mDeferred.push_back(k);
      continue;
    }
    entry(k);
  }
  // A deferred entry goes on to the entry after it, if its code falls through.
  for (int k : mDeferred) {
    entry(k);
    mDeferNext = false;
    if (k + 1 < entries) a.jmp(bodyOf(k + 1));
  }
  tables();
  epilogue();
  while (a.size() % 8 != 0) a.none(X64F_ret);  // padding, never run
  a.bind(mTableLabel);
  releaseAnalysis();
  return a.complete() && !mRegFault;
}

// What the code was written from, given back before the code is sealed (the
// seal maps a copy of it beside the code buffer): only the entries' labels,
// the code and the figures outlive it.
void Translator::releaseAnalysis() {
  mRegs.releaseEntries();
  mBody = {};
  mSlows = {};
  mOverflows = {};
  mDeferred = {};
  mWrittenLiterals = {};
  mKnownCallsOut = {};
  mPositionAt = {};
  mLineRecords = {};
  mOverflowFree = {};
  mFollowed = {};
  mDeadValue = {};
  mSureSlot = {};
  mReturnsFound = false;
  mRoutineEntries = {};
  mReturnsOf = {};
  mNoReturns = {};
}

}  // namespace tami
#endif
