// The run loop over the decoded form (decoded.h): the specialised and fused
// handlers, one per code, and the loop that jumps from handler to handler
// through a table of label addresses where the compiler has them (GNU C++),
// else switches; defining TAMI_SWITCH_DISPATCH picks the switch everywhere.
// What every handler computes is the rule of rules.h, its stack work that of
// rstack.h.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/conv.h"
#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/decoded.h"
#include "interp/interp_internal.h"
#include "interp/re.h"
#include "interp/rstack.h"
#include "interp/tier.h"
#include "report/fuzzhook.h"
#include "report/global.h"

namespace tami {

namespace {

// The tier the driver chose (re_setTier): kept from run to run, unlike the
// run's own state.
struct TierState {
  const ReTier* tier = nullptr;
};
TierState mTier;

std::int32_t mIndexOf(const rinst* ip) { return static_cast<std::int32_t>(ip - mDec.mEntries); }

// Any instruction: sets the state a fetch leaves behind, runs the family's
// handler (Run, or the one its opcode names) and continues wherever gxCurr
// then points.
template <void (*Run)()>
const rinst* mRunGenericWith(const rinst* ip) {
  mSyncPosition();
  std::int32_t at = mIndexOf(ip);
  gxCurr = at + 1;
  mRun.mSM = &gvProgram[static_cast<std::size_t>(at)];
  mRun.mTAC = mRun.mSM->opcode;
  Run();
  TAMI_RECORD_VALUE(at);
  return mDec.mEntries + gxCurr;
}
const rinst* mRunDecodedGeneric(const rinst* ip) { return mRunGenericWith<mRunStatement>(ip); }

const rinst* mRunDecodedLine(const rinst* ip) {
  mEnterLine(ip->st, ip->c);
  return ip + 1;
}
const rinst* mRunDecodedJump(const rinst* ip) {
  TAMI_RECORD_LANDING(mIndexOf(ip->t));
  return ip->t;
}
const rinst* mRunDecodedCondInt(const rinst* ip) { return mIsTrueInt(ip->a->i) ? ip->t : ip->f; }
const rinst* mRunDecodedCondRat(const rinst* ip) { return mIsTrueRat(ip->a->r) ? ip->t : ip->f; }
const rinst* mRunDecodedCall(const rinst* ip) {
  mEnterCall(mIndexOf(ip) + 1);
  return ip->t;
}
// Every return position is an index after a call, so within the store.
const rinst* mRunDecodedRet(const rinst*) { return mDec.mEntries + mLeaveCall(); }

// ---- pushes and pops of values held in 32 bits ----

// The push of e, and the pop into e; a top of another type (or none) is the
// family handler's report, after the pops before it.
TAMI_STACK_INLINE void mPush(const rinst* e) { rstack_push32(*e->stack, e->cell, e->type); }
TAMI_STACK_INLINE bool mPop(const rinst* e) { return rstack_popIf(*e->stack, e->cell, e->type); }

// Pushes ip[0] .. ip[N-1]; then goes on or returns.
enum RunEnd : int { END_next, END_ret };
template <int End, int N>
const rinst* mRunDecodedPushes(const rinst* ip) {
  static_assert(N >= 1 && N <= kLongestRun);
  mPush(ip);
  if constexpr (N > 1) mPush(ip + 1);
  if constexpr (N > 2) mPush(ip + 2);
  if constexpr (N > 3) mPush(ip + 3);
  if constexpr (End == END_ret)
    return mRunDecodedRet(ip + N);
  else
    return ip + N;
}

const rinst* mRunDecodedPop(const rinst* ip) { return mPop(ip) ? ip + 1 : mRunDecodedGeneric(ip); }

// A run of pops of any length, the pops of a return site above all: the
// caller's locals, then its result. The first m pops take from one stack,
// as one block; where the block does not fit, the pops run one by one up to
// the report.
const rinst* mRunDecodedPopsChecked(const rinst* ip, int from, int to) {
  for (int k = from; k < to; ++k)
    if (!mPop(ip + k)) return mRunDecodedGeneric(ip + k);
  return ip + to;
}
// Same: the length of the head when the handler is made for it (then the
// loops unroll), or -1 for any.
template <int Same>
TAMI_STACK_INLINE const rinst* mPopRunOf(const rinst* ip) {
  const int same = Same >= 0 ? Same : ip->m;
  if (!rstack_popBlock(*ip->stack, ip, same)) return mRunDecodedPopsChecked(ip, 0, ip->n);
  // A return site's result: one pop from the other stack.
  if (ip->n - same == 1) return mPop(ip + same) ? ip + ip->n : mRunDecodedGeneric(ip + same);
  return mRunDecodedPopsChecked(ip, same, ip->n);
}
TAMI_STACK_INLINE const rinst* mRunDecodedPopRun(const rinst* ip) {
  switch (ip->m) {
    case 1: return mPopRunOf<1>(ip);
    case 2: return mPopRunOf<2>(ip);
    case 3: return mPopRunOf<3>(ip);
    case 4: return mPopRunOf<4>(ip);
    default: return mPopRunOf<-1>(ip);
  }
}

// ---- calls with their frames ----

// A call site as the compiler emits it: the pushes of the arguments (the last
// argument first), the pushes of the caller's live locals, the call, and at
// the routine's entry the pops of its parameters. A frame call runs it all in
// one entry: the arguments the routine's pops would take back from the
// return stack go straight into its parameters, and the locals are saved in
// one block. The decoder builds one only where it has seen that each
// parameter's type is the type of the argument it receives, so no pop it
// skips could have failed; everything else stays with the entries of its
// instructions.

// ip[0] .. ip[n-1]: the argument pushes; ip[n] .. ip[n+m-1]: the local
// pushes; ip[n+m]: the call. The arguments are all read before anything is
// written, and the locals saved before a parameter changes, as the pushes
// before the pops do. Args, Locals: the counts when the handler is made for
// them (then the arguments stay in registers and the loops unroll), or -1
// for any count.
template <int Args, int Locals>
TAMI_STACK_INLINE const rinst* mFrameCallOf(const rinst* ip) {
  const int args = Args >= 0 ? Args : ip->n;
  const int locals = Locals >= 0 ? Locals : ip->m;
  std::uint32_t values[Args >= 0 ? (Args > 0 ? Args : 1) : kFrameArgs];
  for (int k = 0; k < args; ++k) std::memcpy(&values[k], ip[k].cell, sizeof values[k]);
  const rinst* local = ip + args;
  rstack_pushBlock(mRun.mLocalStack, local, locals);
  const rinst* call = local + locals;
  mEnterCall(mIndexOf(call) + 1);
  // The routine's pops take the arguments from the top: the last pushed first.
  const rinst* entry = call->t;
  for (int k = 0; k < args; ++k) std::memcpy(entry[k].cell, &values[args - 1 - k], sizeof values[k]);
  return entry + args;
}
template <int Args>
const rinst* mFrameCallWith(const rinst* ip) {
  switch (ip->m) {
    case 0: return mFrameCallOf<Args, 0>(ip);
    case 1: return mFrameCallOf<Args, 1>(ip);
    case 2: return mFrameCallOf<Args, 2>(ip);
    case 3: return mFrameCallOf<Args, 3>(ip);
    case 4: return mFrameCallOf<Args, 4>(ip);
    default: return mFrameCallOf<Args, -1>(ip);
  }
}
const rinst* mRunDecodedFrameCall(const rinst* ip) {
  switch (ip->n) {
    case 0: return mFrameCallWith<0>(ip);
    case 1: return mFrameCallWith<1>(ip);
    case 2: return mFrameCallWith<2>(ip);
    case 3: return mFrameCallWith<3>(ip);
    default: return mFrameCallOf<-1, -1>(ip);
  }
}

// ---- set, neg, conversions ----

// set into an int or a rat from an int or a rat.
template <bool SrcRat, bool DestRat>
const rinst* mRunDecodedSet(const rinst* ip) {
  const sym& s = *ip->b;
  if constexpr (DestRat)
    ip->a->r = mRatValue<SrcRat>(s);
  else
    ip->a->i = mIntValue<SrcRat>(s);
  return ip + 1;
}

// neg of an int into an int, of a rat into a rat.
template <bool Rat>
const rinst* mRunDecodedNeg(const rinst* ip) {
  if constexpr (Rat)
    ip->a->r = mNegateRat(ip->b->r);
  else
    ip->a->i = mNegateInt(ip->b->i);
  return ip + 1;
}

const rinst* mRunDecodedXir(const rinst* ip) {
  ip->a->r = mToRat(ip->b->i);
  return ip + 1;
}

const rinst* mRunDecodedXri(const rinst* ip) {
  ip->a->i = mToInt(ip->b->r);
  return ip + 1;
}

// ---- texts and the console ----

const rinst* mRunDecodedCat(const rinst* ip) {
  mConcatenate(ip->a->s, ip->b->s, ip->c->s);
  return ip + 1;
}

// cat t, left, right; set x, t: x = left & right, and t, which nothing reads
// again, keeps whatever storage is left over. Where t is the left operand,
// its text is taken over, so that a chain's pieces are appended in place.
const rinst* mRunDecodedCatSet(const rinst* ip) {
  std::string& t = ip->a->s;
  std::string& x = ip[1].a->s;
  const std::string& right = ip->c->s;
  if (&ip->b->s == &t && &right != &x && &right != &t) {
    x.swap(t);
    mConcatenate(x, x, right);
  } else {
    mConcatenate(x, ip->b->s, right);
  }
  return ip + 2;
}

const rinst* mRunDecodedSetText(const rinst* ip) {
  ip->a->s = ip->b->s;
  return ip + 1;
}
// From a temporary, which nothing reads again: its storage changes hands.
const rinst* mRunDecodedSetTextTemp(const rinst* ip) {
  ip->a->s.swap(ip->b->s);
  return ip + 1;
}

const rinst* mRunDecodedXis(const rinst* ip) {
  mStoreDecimal(ip->a->s, ip->b->i);
  return ip + 1;
}
// xis t, n; cat u, l, r; set x, u with t one of l and r: x = l & r, the
// digits of n written straight into x. x & str n appends them in place;
// str n & x, which would move x, runs as its entries do.
const rinst* mRunDecodedXisCatSet(const rinst* ip) {
  const rinst* cat = ip + 1;
  std::string& x = cat[1].a->s;
  bool digitsFirst = cat->b == ip->a;
  const std::string& other = digitsFirst ? cat->c->s : cat->b->s;
  if (digitsFirst && &other == &x) return mRunDecodedCatSet(mRunDecodedXis(ip));
  mConcatenateDecimal(x, other, ip->b->i, digitsFirst);
  return ip + 3;
}

const rinst* mRunDecodedXsi(const rinst* ip) {
  ip->a->i = conv_xsi(ip->b->s);
  return ip + 1;
}
const rinst* mRunDecodedAsc(const rinst* ip) {
  mAscInto(*ip->a, *ip->b);
  return ip + 1;
}
const rinst* mRunDecodedCout(const rinst* ip) {
  mWriteOut(*ip->a);
  return ip + 1;
}

// A text pushed or popped; a pop that finds another type (or none) on top
// is the family handler's report.
const rinst* mRunDecodedPushText(const rinst* ip) {
  rstack_push(*ip->stack, *ip->a);
  return ip + 1;
}
const rinst* mRunDecodedPopText(const rinst* ip) {
  if (rstack_peektype(*ip->stack) != T_str) return mRunDecodedGeneric(ip);
  rstack_pop(*ip->stack, *ip->a);
  return ip + 1;
}

const rinst* mRunDecodedFio(const rinst* ip) {
  return mFileLineIo(*ip->a, *ip->b, *ip->c) ? ip + 1 : mRunDecodedGeneric(ip);
}

// seq (Equal) or sneq of two texts into a rat, and with Cond the cond of it.
template <bool Equal, bool Cond>
const rinst* mRunDecodedTextCompare(const rinst* ip) {
  bool yes = mSameText(ip->b->s, ip->c->s) == Equal;
  ip->a->r = yes ? 1.0f : 0.0f;
  if constexpr (Cond) return yes ? ip[1].t : ip[1].f;
  return ip + 1;
}

// ---- binary operations, alone or with what the compiler puts after them ----

template <int Op, bool LeftRat, bool RightRat, bool DestRat, int Then>
const rinst* mRunDecodedBinary(const rinst* ip) {
  sym& d = *ip->a;
  mBinary<Op, LeftRat, RightRat, DestRat>(d, *ip->b, *ip->c);
  if constexpr (Then == FOLLOW_cond) {
    bool yes = DestRat ? mIsTrueRat(d.r) : mIsTrueInt(d.i);
    return yes ? ip[1].t : ip[1].f;
  } else if constexpr (Then == FOLLOW_push) {
    mPush(ip + 1);
    return ip + 2;
  } else if constexpr (Then == FOLLOW_setInt) {
    ip[1].a->i = mIntValue<DestRat>(d);
    return ip + 2;
  } else if constexpr (Then == FOLLOW_setRat) {
    ip[1].a->r = mRatValue<DestRat>(d);
    return ip + 2;
  } else if constexpr (Then == FOLLOW_pushRet) {
    mPush(ip + 1);
    return mRunDecodedRet(ip + 2);
  } else if constexpr (Then == FOLLOW_frame) {
    return mRunDecodedFrameCall(ip + 1);
  } else {
    return ip + 1;
  }
}

}  // namespace

// Each handler ends in TAMI_NEXT, which counts the step of the fuzz build
// (running off the end of the store executes no instruction) and goes on.
#ifdef TAMI_FUZZ
#define TAMI_STEP() \
  if (ip->code != K_end && ++gnFuzzSteps > kFuzzMaxSteps) fuzz_end()
#else
#define TAMI_STEP() static_cast<void>(0)
#endif
// The coverage build counts the runs of each code, at its handler, and of
// each lined code (decode.cpp).
#ifdef TAMI_CODE_COUNTS
#define TAMI_COUNT(code) mCountRun(code)
#else
#define TAMI_COUNT(code) static_cast<void>(0)
#endif
#ifdef TAMI_LABEL_DISPATCH
#define TAMI_CASE(name) L_##name : TAMI_COUNT(K_##name);
#define TAMI_NEXT()          \
  {                          \
    TAMI_STEP();             \
    goto* kLabels[ip->code]; \
  }
#else
#define TAMI_CASE(name) \
  case K_##name:        \
    TAMI_COUNT(K_##name);
// A block, not do-while: its continue must reach the loop around the switch.
#define TAMI_NEXT() \
  {                 \
    TAMI_STEP();    \
    continue;       \
  }
#endif

void mRunDecoded(int start, bool familyOnly) {
  re_decode(familyOnly);
  if (!familyOnly && mTier.tier != nullptr && mTier.tier->run(start)) return;
  const rinst* ip = mDec.mEntries + start;
#ifdef TAMI_LABEL_DISPATCH
  // Each code's handler, then each code's handler after a line instruction
  // (the lined codes of decoded.h).
// clang-format off
#define TAMI_CODE_LABEL(name, handler, family, variant) &&L_##name,
#define TAMI_CODE_LINED(name, handler, family, variant) &&LL_##name,
#define TAMI_BINARY_X(op, l, r, d, shape, follow) &&L_##op##_##shape##_##follow,
  static void* const kLabels[2 * K_COUNT] = {
      TAMI_LOOP_CODES(TAMI_CODE_LABEL) TAMI_PLAIN_CODES(TAMI_CODE_LABEL) TAMI_BINARY_CODES()
#undef TAMI_BINARY_X
#define TAMI_BINARY_X(op, l, r, d, shape, follow) &&LL_##op##_##shape##_##follow,
      TAMI_LOOP_CODES(TAMI_CODE_LINED) TAMI_PLAIN_CODES(TAMI_CODE_LINED) TAMI_BINARY_CODES()};
#undef TAMI_BINARY_X
#undef TAMI_CODE_LABEL
#undef TAMI_CODE_LINED
  // clang-format on
  static_assert(re_linedCode(0) == K_COUNT, "the lined labels follow the plain ones");
  TAMI_NEXT();
  // A line entry records itself and runs the entry after it: a direct jump.
#define TAMI_LINED(name)                          \
  LL_##name : TAMI_COUNT(re_linedCode(K_##name)); \
  mEnterLine(ip->st, ip->c);                      \
  ++ip;                                           \
  goto L_##name;
#define TAMI_CODE_LINED(name, handler, family, variant) TAMI_LINED(name)
#define TAMI_BINARY_X(op, l, r, d, shape, follow) TAMI_LINED(op##_##shape##_##follow)
  TAMI_LOOP_CODES(TAMI_CODE_LINED)
  TAMI_PLAIN_CODES(TAMI_CODE_LINED)
  TAMI_BINARY_CODES()
#undef TAMI_BINARY_X
#undef TAMI_CODE_LINED
#undef TAMI_LINED
#else
  TAMI_STEP();
  for (;;) switch (ip->code) {
#endif
  TAMI_CASE(end) mEndOfStore();
  TAMI_CASE(stop)
  re_stopAt(ip);
  return;
#define TAMI_CODE_CASE(name, handler, family, variant) \
  TAMI_CASE(name) ip = handler(ip);                    \
  TAMI_NEXT();
#define TAMI_BINARY_X(op, l, r, d, shape, follow)                                                   \
  TAMI_CASE(op##_##shape##_##follow) ip = mRunDecodedBinary<OP_##op, l, r, d, FOLLOW_##follow>(ip); \
  TAMI_NEXT();
  TAMI_PLAIN_CODES(TAMI_CODE_CASE)
  TAMI_BINARY_CODES()
#undef TAMI_CODE_CASE
#undef TAMI_BINARY_X
#ifndef TAMI_LABEL_DISPATCH
  default: mEndOfStore();  // no entry has another code
}
#endif
}

#undef TAMI_STEP
#undef TAMI_COUNT
#undef TAMI_CASE
#undef TAMI_NEXT

namespace {

// One entry run as the loop runs it, for a tier's boundary: the entry to run
// next. A lined code records its line only: the entry after it is the
// caller's to run. The stop is the caller's own end.
const rinst* mRunEntry(const rinst* ip) {
  if (re_isLined(ip->code)) {
    mEnterLine(ip->st, ip->c);
    return ip + 1;
  }
  switch (ip->code) {
// clang-format off
#define TAMI_CODE_CASE(name, handler, family, variant) case K_##name: return handler(ip);
#define TAMI_BINARY_X(op, l, r, d, shape, follow) \
  case K_##op##_##shape##_##follow: return mRunDecodedBinary<OP_##op, l, r, d, FOLLOW_##follow>(ip);
    // clang-format on
    TAMI_PLAIN_CODES(TAMI_CODE_CASE)
    TAMI_BINARY_CODES()
#undef TAMI_CODE_CASE
#undef TAMI_BINARY_X
    default: mEndOfStore();
  }
}

// An entry run for the tier: an exception (the fuzz build's end of a run) is
// handed to the tier, which must not let it unwind through its code, and the
// tier is given null.
template <const rinst* (*Handler)(const rinst*)>
const rinst* mCaught(const rinst* ip) {
  try {
    return Handler(ip);
  } catch (...) {
    mTier.tier->caught();
    return nullptr;
  }
}

// Line records and returns always decode to a code of their own (mCodeFor in
// decode.cpp), and so do asc and cout whenever their operands are there
// (without them no handler could run them), so the tier never meets them as
// generic entries: they have no call site of their own, and should one come,
// it goes through the dispatch by opcode, as an opcode of no family does
// (mRunUnknown's R01).
template <void (*Run)()>
constexpr ReEntryHandler kGenericEntry = &mCaught<&mRunGenericWith<Run>>;
template <>
constexpr ReEntryHandler kGenericEntry<&mRunLine> = &mCaught<&mRunDecodedGeneric>;
template <>
constexpr ReEntryHandler kGenericEntry<&mRunRet> = &mCaught<&mRunDecodedGeneric>;
template <>
constexpr ReEntryHandler kGenericEntry<&mRunASCIIConversion> = &mCaught<&mRunDecodedGeneric>;
template <>
constexpr ReEntryHandler kGenericEntry<&mRunConsoleOutput> = &mCaught<&mRunDecodedGeneric>;

// The translator hands to the interpreter only the text codes among the plain
// ones (every other family has a template, and a generic entry goes to its
// family's handler): no other code needs an entry of its own.
template <bool Text, const rinst* (*Handler)(const rinst*)>
constexpr ReEntryHandler kCodeEntry = nullptr;
template <const rinst* (*Handler)(const rinst*)>
constexpr ReEntryHandler kCodeEntry<true, Handler> = &mCaught<Handler>;

}  // namespace

void re_setTier(const ReTier* tier) { mTier.tier = tier; }

ReEntries re_tierEntries() { return {mDec.mEntries, static_cast<int>(mDec.mDecoded.size())}; }

ReTierCells re_tierCells() {
  ReTierCells cells;
  cells.near = &mRun;
  cells.localStack = &mRun.mLocalStack;
  cells.returnStack = &mRun.mReturnStack;
  cells.callBase = rstack_baseCell(mRun.mCallStack.base);
  cells.callTop = &mRun.mCallStack.top;
  cells.callLimit = &mRun.mCallStack.limit;
  cells.line = &mControl.mLine;
  cells.file = &mControl.mFile;
  return cells;
}

const rinst* re_tierEntry(const rinst* ip) { return mCaught<&mRunEntry>(ip); }

// The generic entry of an opcode with its family's handler fixed: a call
// site of its own for each family, and no dispatch on the opcode.
ReEntryHandler re_tierFamilyEntry(int opcode) {
  switch (opcode) {
#define TAMI_FAMILY_CASE(opcode, handler) \
  case opcode: return kGenericEntry<&handler>;
    TAMI_FAMILY_HANDLERS(TAMI_FAMILY_CASE)
#undef TAMI_FAMILY_CASE
    default: return &mCaught<&mRunDecodedGeneric>;
  }
}

ReEntryHandler re_tierCodeEntry(int code) {
  switch (code) {
#define TAMI_CODE_CASE(name, handler, family, variant) \
  case K_##name: return kCodeEntry<family == FAM_text, handler>;
    TAMI_PLAIN_CODES(TAMI_CODE_CASE)
#undef TAMI_CODE_CASE
    default: return nullptr;
  }
}

void re_stopAt(const rinst* stop) {
  gxCurr = mIndexOf(stop) + 1;  // where the fetch of the stop leaves the cursor
  mSyncPosition();
}

void mDecodeReset() {
  if (mTier.tier != nullptr) mTier.tier->reset();
  mDec = {};
}

}  // namespace tami
