// The decoded form of the store, its specialised and fused handlers and the
// run loop. Each handler is chosen once, by opcode and by the types of the
// operands, so that running an instruction tests no type and reads no opcode.
// Anything a handler here would have to decide at run time (a store built by
// hand with unusual operands, a type no compiled program gives) is decoded to
// the generic code, which runs the family's mRun handler exactly as a fetch
// from the store would. What every handler computes is the rule of rules.h.
//
// Fused entries run the sequences the compiler always emits in one dispatch:
// an operation followed by the cond that tests its result, by a push or by
// the set of its result into a variable; a run of pushes, alone or ending in
// a call or a ret; a run of pops; and, in label dispatch, a line instruction
// together with whatever follows it. A fused entry has the effects of its
// instructions in their order, and stands at the index of the first one: the
// entries of the others stay as they are, so a transfer into the middle of a
// fused sequence runs the rest of it from there.
//
// The loop jumps from handler to handler through a table of label addresses
// where the compiler has them (GNU C++), else it switches; defining
// TAMI_SWITCH_DISPATCH picks the switch everywhere.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/routine.h"
#include "core/sym.h"
#include "driver/fuzzhook.h"
#include "driver/global.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "interp/re.h"
#include "interp/rstack.h"

namespace tami {

namespace {

// One entry per instruction plus one for the end of the store: 32 bytes with
// 8-byte pointers, so that two share a cache line (20 in WebAssembly). Its code names a handler chosen by opcode and
// operand types (a symbol's type never changes during a run).
struct rinst {
  std::uint16_t code = 0;
  std::uint16_t n = 0;    // the length of a run of pushes or pops; a frame call's arguments
  std::int16_t type = 0;  // push, pop: the type of the value
  std::uint16_t m = 0;    // a frame call: the locals it saves
  sym* a = nullptr;       // operand 1
  union {
    sym* b = nullptr;     // operand 2
    const rinst* t;       // jump, call: the target; cond: the true branch
    const statement* st;  // line: the instruction itself
    void* cell;           // push, pop: the 32 value bits of operand 1
  };
  union {
    sym* c = nullptr;  // operand 3
    const rinst* f;    // cond: the false branch
    rstack* stack;     // push, pop: the stack
  };
};
static_assert(sizeof(rinst) == 8 + 3 * sizeof(void*));

// The decoded form's state, reset with one assignment.
struct DecodedState {
  std::vector<rinst> mDecoded;
  const rinst* mEntries = nullptr;  // mDecoded's first entry
  // A label whose index a run can never change: no instruction of the store
  // can write the index of any label.
  bool mLabelsAreFixed = true;
};
DecodedState mDec;

std::int32_t mIndexOf(const rinst* ip) { return static_cast<std::int32_t>(ip - mDec.mEntries); }

// Any instruction: sets the state a fetch leaves behind, runs the family's
// handler and continues wherever gxCurr then points.
const rinst* mRunDecodedGeneric(const rinst* ip) {
  mSyncPosition();
  std::int32_t at = mIndexOf(ip);
  gxCurr = at + 1;
  mRun.mSM = &gvProgram[static_cast<std::size_t>(at)];
  mRun.mTAC = mRun.mSM->opcode;
  mRunStatement();
  return mDec.mEntries + gxCurr;
}

const rinst* mRunDecodedNop(const rinst* ip) { return ip + 1; }
const rinst* mRunDecodedLine(const rinst* ip) {
  mEnterLine(ip->st, ip->c);
  return ip + 1;
}
const rinst* mRunDecodedJump(const rinst* ip) { return ip->t; }
const rinst* mRunDecodedCondInt(const rinst* ip) { return mIsTrueInt(ip->a->i) ? ip->t : ip->f; }
const rinst* mRunDecodedCondRat(const rinst* ip) { return mIsTrueRat(ip->a->r) ? ip->t : ip->f; }
const rinst* mRunDecodedCall(const rinst* ip) {
  mEnterCall(mIndexOf(ip) + 1);
  return ip->t;
}
// Every return position is an index after a call, so within the store.
const rinst* mRunDecodedRet(const rinst*) { return mDec.mEntries + mLeaveCall(); }

// ---- pushes and pops of values held in 32 bits ----

// The stack work of pushes, pops, return sites and frame calls goes inline
// into its handlers and the return site's handler into the loop, whatever the
// compiler's estimate of their size, which moves with unrelated changes: a
// call of its own costs about as much as the work. The frame call itself
// stays one function, since 112 fused operations end in it.
#if defined(__GNUC__)
#define TAMI_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TAMI_ALWAYS_INLINE inline
#endif

// The push of e. Through a local, so that the compiler knows the store into
// the stack cannot change the stack's own top.
TAMI_ALWAYS_INLINE void mPush(const rinst* e) {
  std::uint32_t bits;
  std::memcpy(&bits, e->cell, sizeof bits);
  rstack& s = *e->stack;
  if (s.top == s.end) rstack_grow(s);
  *s.top++ = rentry{bits, e->type};
}

// A run of N pushes, N pops: at most kLongestRun, unrolled, so that a run has
// no branch of its own to predict. A longer run of the compiler's is a chain
// of such runs.
constexpr int kLongestRun = 4;
// Runs of pops up to this length are unrolled; longer ones check their types
// as a block.
constexpr int kShortPops = 1;

// Pushes ip[0] .. ip[N-1]; then goes on, calls ip[N] or returns.
enum RunEnd : int { END_next, END_call, END_ret };
template <int End, int N>
const rinst* mRunDecodedPushes(const rinst* ip) {
  mPush(ip);
  if constexpr (N > 1) mPush(ip + 1);
  if constexpr (N > 2) mPush(ip + 2);
  if constexpr (N > 3) mPush(ip + 3);
  static_assert(N >= 1 && N <= kLongestRun);
  if constexpr (End == END_call)
    return mRunDecodedCall(ip + N);
  else if constexpr (End == END_ret)
    return mRunDecodedRet(ip + N);
  else
    return ip + N;
}

// The pop into e; a top of another type (or none) is the family handler's
// report, after the pops before it.
TAMI_ALWAYS_INLINE bool mPop(const rinst* e) {
  rstack& s = *e->stack;
  if (!rstack_topIs(s, e->type)) return false;
  std::uint32_t bits = (--s.top)->bits;
  std::memcpy(e->cell, &bits, sizeof bits);
  return true;
}
template <int N>
const rinst* mRunDecodedPops(const rinst* ip) {
  static_assert(N >= 1 && N <= kLongestRun);
  for (int k = 0; k < N; ++k)
    if (!mPop(ip + k)) return mRunDecodedGeneric(ip + k);
  return ip + N;
}

// A run of pops of any length, the pops of a return site above all: the
// caller's locals, then its result. The first m pops take from one stack;
// their types are all checked before any is done, which changes nothing when
// they match; where one does not, the pops run one by one up to its report.
const rinst* mRunDecodedPopsChecked(const rinst* ip, int from, int to) {
  for (int k = from; k < to; ++k)
    if (!mPop(ip + k)) return mRunDecodedGeneric(ip + k);
  return ip + to;
}
// Same: the length of the head when the handler is made for it (then the
// loops unroll), or -1 for any.
template <int Same>
TAMI_ALWAYS_INLINE const rinst* mPopRunOf(const rinst* ip) {
  const int same = Same >= 0 ? Same : ip->m;
  rstack& s = *ip->stack;
  const rentry* top = s.top;
  if (top - s.base.get() < same) return mRunDecodedPopsChecked(ip, 0, ip->n);
  for (int k = 0; k < same; ++k)
    if (top[-1 - k].type != ip[k].type) return mRunDecodedPopsChecked(ip, 0, ip->n);
  for (int k = 0; k < same; ++k) std::memcpy(ip[k].cell, &top[-1 - k].bits, sizeof top->bits);
  s.top -= same;
  // A return site's result: one pop from the other stack.
  if (ip->n - same == 1) return mPop(ip + same) ? ip + ip->n : mRunDecodedGeneric(ip + same);
  return mRunDecodedPopsChecked(ip, same, ip->n);
}
TAMI_ALWAYS_INLINE const rinst* mRunDecodedPopRun(const rinst* ip) {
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
// instructions. At most kFrameArgs arguments, the most a routine takes.
constexpr int kFrameArgs = 32;

// ip[0] .. ip[n-1]: the argument pushes; ip[n] .. ip[n+m-1]: the local
// pushes; ip[n+m]: the call. The arguments are all read before anything is
// written, and the locals saved before a parameter changes, as the pushes
// before the pops do. Args, Locals: the counts when the handler is made for
// them (then the arguments stay in registers and the loops unroll), or -1
// for any count.
template <int Args, int Locals>
TAMI_ALWAYS_INLINE const rinst* mFrameCallOf(const rinst* ip) {
  const int args = Args >= 0 ? Args : ip->n;
  const int locals = Locals >= 0 ? Locals : ip->m;
  std::uint32_t values[Args >= 0 ? (Args > 0 ? Args : 1) : kFrameArgs];
  for (int k = 0; k < args; ++k) std::memcpy(&values[k], ip[k].cell, sizeof values[k]);
  rstack& saved = mRun.mLocalStack;
  while (saved.end - saved.top < locals) rstack_grow(saved);
  const rinst* local = ip + args;
  rentry* top = saved.top;
  for (int k = 0; k < locals; ++k) {
    std::uint32_t bits;
    std::memcpy(&bits, local[k].cell, sizeof bits);
    top[k] = rentry{bits, local[k].type};
  }
  saved.top = top + locals;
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

// A source of set and neg: an int or a rat (only these two are decoded).
template <bool DestRat, bool SrcRat>
const rinst* mRunDecodedSet(const rinst* ip) {
  const sym& s = *ip->b;
  if constexpr (DestRat)
    ip->a->r = mRatValue<SrcRat>(s);
  else
    ip->a->i = mIntValue<SrcRat>(s);
  return ip + 1;
}

template <bool DestRat, bool SrcRat>
const rinst* mRunDecodedNeg(const rinst* ip) {
  const sym& s = *ip->b;
  if constexpr (DestRat)
    ip->a->r = mNegateRat(mRatValue<SrcRat>(s));
  else
    ip->a->i = mNegateInt(mIntValue<SrcRat>(s));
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

// ---- binary operations, alone or with what the compiler puts after them ----

// What a binary entry also runs: nothing, the cond of ip[1] on the result,
// the push of ip[1], the set of ip[1] from the result into an int or a rat,
// the push of ip[1] and the ret of ip[2], or the frame call of ip[1].
enum Follow : int {
  FOLLOW_none,
  FOLLOW_cond,
  FOLLOW_push,
  FOLLOW_setInt,
  FOLLOW_setRat,
  FOLLOW_pushRet,
  FOLLOW_frame,
  FOLLOW_COUNT
};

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

// ---- the codes ----

// The handlers without operand-type variants (name, handler), after end and
// stop, which the loop handles itself; then every binary operation in eight
// type variants (left operand, right operand and destination, each int 0 or
// rat 1), each in one code per Follow.
// The lists are laid out by hand, a row per group of codes.
// clang-format off
#define TAMI_RUNS(X, name, end)                                                     \
  X(name##1, (mRunDecodedPushes<end, 1>)) X(name##2, (mRunDecodedPushes<end, 2>)) \
  X(name##3, (mRunDecodedPushes<end, 3>)) X(name##4, (mRunDecodedPushes<end, 4>))
#define TAMI_PLAIN_CODES(X)                                                                     \
  X(generic, mRunDecodedGeneric) X(nop, mRunDecodedNop) X(line, mRunDecodedLine)                \
  X(jump, mRunDecodedJump) X(condInt, mRunDecodedCondInt) X(condRat, mRunDecodedCondRat)        \
  X(call, mRunDecodedCall) X(ret, mRunDecodedRet) TAMI_RUNS(X, pushes, END_next)                \
  TAMI_RUNS(X, pushesCall, END_call) TAMI_RUNS(X, pushesRet, END_ret)                           \
  X(pops1, mRunDecodedPops<1>) X(pops2, mRunDecodedPops<2>) X(pops3, mRunDecodedPops<3>)        \
  X(pops4, mRunDecodedPops<4>) X(popRun, mRunDecodedPopRun) X(frameCall, mRunDecodedFrameCall) \
  X(setII, (mRunDecodedSet<false, false>))                                                      \
  X(setIR, (mRunDecodedSet<false, true>)) X(setRI, (mRunDecodedSet<true, false>))               \
  X(setRR, (mRunDecodedSet<true, true>)) X(negII, (mRunDecodedNeg<false, false>))               \
  X(negIR, (mRunDecodedNeg<false, true>)) X(negRI, (mRunDecodedNeg<true, false>))               \
  X(negRR, (mRunDecodedNeg<true, true>)) X(xir, mRunDecodedXir) X(xri, mRunDecodedXri)
#define TAMI_BINARY_OPS(X, ...) \
  X(add, __VA_ARGS__) X(sub, __VA_ARGS__) X(mult, __VA_ARGS__) X(div, __VA_ARGS__) X(mod, __VA_ARGS__) \
  X(pow, __VA_ARGS__) X(eq, __VA_ARGS__) X(neq, __VA_ARGS__) X(lt, __VA_ARGS__) X(gt, __VA_ARGS__)     \
  X(lteq, __VA_ARGS__) X(gteq, __VA_ARGS__) X(or_, __VA_ARGS__) X(and_, __VA_ARGS__)
#define TAMI_VARIANTS(op, X) \
  X(op, 0, 0, 0) X(op, 0, 0, 1) X(op, 0, 1, 0) X(op, 0, 1, 1) \
  X(op, 1, 0, 0) X(op, 1, 0, 1) X(op, 1, 1, 0) X(op, 1, 1, 1)
#define TAMI_FOLLOWS(op, l, r, d, X) \
  X(op, l, r, d, 0) X(op, l, r, d, 1) X(op, l, r, d, 2) X(op, l, r, d, 3) X(op, l, r, d, 4) \
  X(op, l, r, d, 5) X(op, l, r, d, 6)
// clang-format on
// Every binary code: X(op, l, r, d, then).
#define TAMI_FOLLOWS_OF(op, l, r, d) TAMI_FOLLOWS(op, l, r, d, TAMI_BINARY_X)
#define TAMI_VARIANTS_OF(op, unused) TAMI_VARIANTS(op, TAMI_FOLLOWS_OF)
#define TAMI_BINARY_CODES() TAMI_BINARY_OPS(TAMI_VARIANTS_OF, 0)

#define TAMI_PLAIN_ENUM(name, handler) K_##name,
#define TAMI_BINARY_X(op, l, r, d, then) K_##op##_##l##r##d##_##then,
enum DecodedCode : std::uint16_t { K_end, K_stop, TAMI_PLAIN_CODES(TAMI_PLAIN_ENUM) TAMI_BINARY_CODES() K_COUNT };
#undef TAMI_PLAIN_ENUM
#undef TAMI_BINARY_X

// TAMI_BINARY_OPS lists the binary opcodes in the order of mBinaryIndex,
// TAMI_VARIANTS the variants in the order of mBinaryVariant, TAMI_FOLLOWS the
// follows in the order of Follow.
#define TAMI_BINARY_CHECK(op, unused) \
  static_assert(K_##op##_000_0 == K_add_000_0 + mBinaryIndex(OP_##op) * 8 * FOLLOW_COUNT);
TAMI_BINARY_OPS(TAMI_BINARY_CHECK, 0)
#undef TAMI_BINARY_CHECK
static_assert(K_add_101_0 - K_add_000_0 == mBinaryVariant(true, false, true) * FOLLOW_COUNT);
static_assert(K_add_000_3 - K_add_000_0 == FOLLOW_setInt && K_add_000_6 - K_add_000_0 == FOLLOW_frame &&
              FOLLOW_COUNT == 7);
static_assert(K_COUNT == K_add_000_0 + kBinaryOps * 8 * FOLLOW_COUNT);

int mBinaryCodeOf(int index, int variant, int then) {
  return K_add_000_0 + (index * 8 + variant) * FOLLOW_COUNT + then;
}
bool mIsBinaryAlone(int code) { return code >= K_add_000_0 && (code - K_add_000_0) % FOLLOW_COUNT == 0; }
static_assert(K_pushes4 == K_pushes1 + kLongestRun - 1 && K_pushesCall4 == K_pushesCall1 + kLongestRun - 1 &&
              K_pushesRet4 == K_pushesRet1 + kLongestRun - 1 && K_pops4 == K_pops1 + kLongestRun - 1);
bool mIsRunOf(int code, int first) { return code >= first && code < first + kLongestRun; }
bool mIsPush(int code) {
  return mIsRunOf(code, K_pushes1) || mIsRunOf(code, K_pushesCall1) || mIsRunOf(code, K_pushesRet1);
}

bool mIsIntOrRat(const sym* s) { return s != nullptr && (s->type == T_int || s->type == T_rat); }
bool mHolds32Bits(const sym* s) { return s != nullptr && (s->type == T_int || s->type == T_label || s->type == T_rat); }

// A transfer target decoded once: the label's index checked as icm_goto
// checks it, or null to leave the transfer to the generic handler.
const rinst* mTargetOf(const sym* label) {
  if (label == nullptr || label->type != T_label || !mDec.mLabelsAreFixed) return nullptr;
  if (label->i < 0 || label->i > gxLast) return nullptr;
  return mDec.mEntries + label->i;
}

int mBinaryCode(const statement& st) {
  const sym* d = st.operand1;
  int index = mBinaryIndex(st.opcode);
  if (index < 0 || !mIsIntOrRat(d) || st.operand2 == nullptr || st.operand3 == nullptr) return K_generic;
  int variant = mBinaryVariant(st.operand2->type == T_rat, st.operand3->type == T_rat, d->type == T_rat);
  return mBinaryCodeOf(index, variant, FOLLOW_none);
}

// A push or a pop of a value held in 32 bits, as a run of one.
int mStackCode(const statement& st, rinst& e) {
  sym* v = st.operand1;
  if (!mHolds32Bits(v)) return K_generic;
  bool local = st.opcode == OP_pushl || st.opcode == OP_popl;
  e.stack = local ? &mRun.mLocalStack : &mRun.mReturnStack;
  e.cell = v->type == T_rat ? static_cast<void*>(&v->r) : static_cast<void*>(&v->i);
  e.type = static_cast<std::int16_t>(v->type);
  e.n = 1;
  return st.opcode == OP_pushl || st.opcode == OP_pushr ? K_pushes1 : K_pops1;
}

// The code of one instruction alone; the generic code where no handler fits.
int mCodeFor(const statement& st, rinst& e) {
  const sym* a = st.operand1;
  const sym* b = st.operand2;
  switch (st.opcode) {
    case OP_nop: return K_nop;
    case OP_stop: return K_stop;
    case OP_line: e.st = &st; return K_line;  // e.c: the file key, set by mDecode
    case OP_jump:
      // An undefined label is the generic handler's R02.
      if (a == nullptr || a->fixed != 1 || (e.t = mTargetOf(a)) == nullptr) return K_generic;
      return K_jump;
    case OP_cond:
      if (a == nullptr || (e.t = mTargetOf(b)) == nullptr || (e.f = mTargetOf(st.operand3)) == nullptr)
        return K_generic;
      return a->type == T_rat ? K_condRat : K_condInt;
    case OP_call:
      if (a == nullptr || !a->rout || a->rout->entry < 0 || a->rout->entry > gxLast) return K_generic;
      e.t = mDec.mEntries + a->rout->entry;
      return K_call;
    case OP_ret: return K_ret;
    case OP_pushl:
    case OP_pushr:
    case OP_popl:
    case OP_popr: return mStackCode(st, e);
    case OP_set:
    case OP_neg: {
      if (!mIsIntOrRat(a) || !mIsIntOrRat(b)) return K_generic;
      int variant = (a->type == T_rat ? 2 : 0) + (b->type == T_rat ? 1 : 0);
      return (st.opcode == OP_set ? K_setII : K_negII) + variant;
    }
    case OP_xir: return a == nullptr || b == nullptr ? K_generic : K_xir;
    case OP_xri: return a == nullptr || b == nullptr ? K_generic : K_xri;
    default: return mBinaryCode(st);
  }
}

// The first code of the run kind of a run code, and the code of that kind
// for a run of n.
int mRunKind(int code) {
  for (int first : {K_pushes1, K_pushesCall1, K_pushesRet1, K_pops1})
    if (mIsRunOf(code, first)) return first;
  return -1;
}

// Entry e fused with the entry after it, whose code is final: a code and a
// run length.
void mFuse(rinst& e, const rinst& next) {
  int code = e.code;
  int after = next.code;
  if (code == K_pops1 && (mIsRunOf(after, K_pops1) || after == K_popRun)) {
    // A pop before pops heads their run; beyond the longest unrolled run, a
    // run in a loop.
    int length = next.n + 1;
    if (length > std::numeric_limits<std::uint16_t>::max()) return;
    e.n = static_cast<std::uint16_t>(length);
    e.code = static_cast<std::uint16_t>(length <= kShortPops ? K_pops1 + length - 1 : K_popRun);
    // The pops at the head of the run that take from the stack of the first.
    int same = 1;
    while (same < length && (&e)[same].stack == e.stack) ++same;
    e.m = static_cast<std::uint16_t>(same);
    return;
  }
  if (code == K_pushes1 || code == K_pops1) {
    // A push before a run of pushes heads that run, with its end; before a
    // run of the longest length, a run to go on with it.
    bool joins = code == K_pushes1 && mIsPush(after);
    if (joins && next.n < kLongestRun) {
      e.n = static_cast<std::uint16_t>(next.n + 1);
      e.code = static_cast<std::uint16_t>(mRunKind(after) + next.n);
    } else if (joins) {
      e.n = kLongestRun;
      e.code = static_cast<std::uint16_t>(K_pushes1 + kLongestRun - 1);
    } else if (code == K_pushes1 && (after == K_call || after == K_ret)) {
      e.code = after == K_call ? K_pushesCall1 : K_pushesRet1;
    }
    return;
  }
  if (!mIsBinaryAlone(code)) return;
  bool destRat = e.a->type == T_rat;
  int then = FOLLOW_none;
  bool setsFromResult = after >= K_setII && after <= K_setRR && next.b == e.a;
  if ((after == K_condInt || after == K_condRat) && next.a == e.a)
    then = FOLLOW_cond;
  else if (after == K_frameCall)
    then = FOLLOW_frame;
  else if (after == K_pushesRet1)
    then = FOLLOW_pushRet;
  // The push of ip[1] alone, whatever run it heads: ip[2] has its own entry.
  else if (mIsPush(after))
    then = FOLLOW_push;
  else if (setsFromResult && ((after - K_setII) & 1) == (destRat ? 1 : 0))
    then = (after - K_setII) & 2 ? FOLLOW_setRat : FOLLOW_setInt;
  e.code = static_cast<std::uint16_t>(code + then);
}

// The frame call that begins at an index, if any: its arguments and locals.
struct Frame {
  std::uint16_t args = 0;
  std::uint16_t locals = 0;
};

bool mIsStackOf(int index, int opcode) {
  const statement& st = gvProgram[static_cast<std::size_t>(index)];
  return st.opcode == opcode && mHolds32Bits(st.operand1);
}

// The frame of the call at index k: the local pushes right before it, the
// argument pushes before those that the routine's first pops take back, each
// into a parameter of the argument's type. Recorded at the index of its first
// push; a call without either stays a call.
void mFindFrame(int k, std::vector<Frame>& frames) {
  const sym* r = gvProgram[static_cast<std::size_t>(k)].operand1;
  if (r == nullptr || !r->rout || r->rout->entry < 0 || r->rout->entry > gxLast) return;
  int entry = r->rout->entry;
  int first = k;
  while (first > 0 && k - first < std::numeric_limits<std::uint16_t>::max() && mIsStackOf(first - 1, OP_pushl)) --first;
  int locals = k - first;
  int args = 0;
  // The argument pushed last is the one the first pop takes.
  while (args < kFrameArgs && first - args > 0 && entry + args < gxLast && mIsStackOf(first - args - 1, OP_pushr) &&
         mIsStackOf(entry + args, OP_popr) &&
         gvProgram[static_cast<std::size_t>(first - args - 1)].operand1->type ==
             gvProgram[static_cast<std::size_t>(entry + args)].operand1->type)
    ++args;
  if (args + locals == 0) return;
  frames[static_cast<std::size_t>(first - args)] = {static_cast<std::uint16_t>(args),
                                                    static_cast<std::uint16_t>(locals)};
}

// Whether some instruction can write a label's index: a pop into a label
// variable, or an int conversion into one.
bool mSomeLabelIsWritten() {
  for (int k = 0; k < gxLast; ++k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    bool writesIndex = st.opcode == OP_popl || st.opcode == OP_popr || st.opcode == OP_xri || st.opcode == OP_xsi;
    if (writesIndex && st.operand1 != nullptr && st.operand1->type == T_label) return true;
  }
  return false;
}

// Whether the loop runs a line entry together with the entry after it.
#if defined(__GNUC__) && !defined(TAMI_SWITCH_DISPATCH)
#define TAMI_LABEL_DISPATCH 1
constexpr bool kLinesFuse = true;
#else
constexpr bool kLinesFuse = false;
#endif

// From the last entry to the first, so that each entry fuses with the final
// form of the next one.
void mDecode(bool familyOnly) {
  mDec.mDecoded.assign(static_cast<std::size_t>(gxLast) + 1, rinst{});
  mDec.mEntries = mDec.mDecoded.data();
  mDec.mLabelsAreFixed = !mSomeLabelIsWritten();
  mDec.mDecoded.back().code = K_end;
  std::vector<Frame> frames(static_cast<std::size_t>(gxLast));
  std::unordered_map<std::string_view, sym*> fileKeys;
  if (!familyOnly)
    for (int k = 0; k < gxLast; ++k)
      if (gvProgram[static_cast<std::size_t>(k)].opcode == OP_call) mFindFrame(k, frames);
  for (int k = gxLast - 1; k >= 0; --k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    rinst& e = mDec.mDecoded[static_cast<std::size_t>(k)];
    const rinst& next = mDec.mDecoded[static_cast<std::size_t>(k) + 1];
    e.a = st.operand1;
    e.b = st.operand2;
    e.c = st.operand3;
    // The stop is the loop's own end, not a family's instruction.
    if (familyOnly && st.opcode != OP_stop) {
      e.code = K_generic;
      continue;
    }
    e.code = static_cast<std::uint16_t>(mCodeFor(st, e));
    if (e.code == K_line) {
      // The file key: the first line's file symbol of that name.
      e.c = st.operand1 == nullptr ? nullptr : fileKeys.try_emplace(st.operand1->s, st.operand1).first->second;
      // A line before a line runs alone: the table has one line prefix.
      if (kLinesFuse && next.code < K_COUNT) e.code = static_cast<std::uint16_t>(K_COUNT + next.code);
      continue;
    }
    mFuse(e, next);
    const Frame& frame = frames[static_cast<std::size_t>(k)];
    if (frame.args + frame.locals > 0) {
      e.code = K_frameCall;
      e.n = frame.args;
      e.m = frame.locals;
    }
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
#ifdef TAMI_LABEL_DISPATCH
#define TAMI_CASE(name) L_##name:
#define TAMI_NEXT()          \
  {                          \
    TAMI_STEP();             \
    goto* kLabels[ip->code]; \
  }
#else
#define TAMI_CASE(name) case K_##name:
// A block, not do-while: its continue must reach the loop around the switch.
#define TAMI_NEXT() \
  {                 \
    TAMI_STEP();    \
    continue;       \
  }
#endif

void mRunDecoded(int start, bool familyOnly) {
  mDecode(familyOnly);
  const rinst* ip = mDec.mEntries + start;
#ifdef TAMI_LABEL_DISPATCH
  // Each code's handler, then each code's handler after a line instruction.
// clang-format off
#define TAMI_PLAIN_LABEL(name, handler) &&L_##name,
#define TAMI_BINARY_X(op, l, r, d, then) &&L_##op##_##l##r##d##_##then,
#define TAMI_PLAIN_LINED(name, handler) &&LL_##name,
#define TAMI_BINARY_LINED(op, l, r, d, then) &&LL_##op##_##l##r##d##_##then,
  static void* const kLabels[2 * K_COUNT] = {
      &&L_end, &&L_stop, TAMI_PLAIN_CODES(TAMI_PLAIN_LABEL) TAMI_BINARY_CODES()
#undef TAMI_BINARY_X
#define TAMI_BINARY_X TAMI_BINARY_LINED
      &&LL_end, &&LL_stop, TAMI_PLAIN_CODES(TAMI_PLAIN_LINED) TAMI_BINARY_CODES()};
#undef TAMI_BINARY_X
#undef TAMI_PLAIN_LABEL
#undef TAMI_PLAIN_LINED
#undef TAMI_BINARY_LINED
  // clang-format on
  TAMI_NEXT();
  // A line entry records itself and runs the entry after it: a direct jump.
#define TAMI_LINED(name)                 \
  LL_##name : mEnterLine(ip->st, ip->c); \
  ++ip;                                  \
  goto L_##name;
#define TAMI_PLAIN_LINED(name, handler) TAMI_LINED(name)
#define TAMI_BINARY_X(op, l, r, d, then) TAMI_LINED(op##_##l##r##d##_##then)
  TAMI_LINED(end)
  TAMI_LINED(stop)
  TAMI_PLAIN_CODES(TAMI_PLAIN_LINED)
  TAMI_BINARY_CODES()
#undef TAMI_BINARY_X
#undef TAMI_PLAIN_LINED
#undef TAMI_LINED
#else
  TAMI_STEP();
  for (;;) switch (ip->code) {
#endif
  TAMI_CASE(end) mEndOfStore();
  TAMI_CASE(stop)
  gxCurr = mIndexOf(ip) + 1;  // where the fetch of the stop leaves the cursor
  mSyncPosition();
  return;
#define TAMI_PLAIN_CASE(name, handler) \
  TAMI_CASE(name) ip = handler(ip);    \
  TAMI_NEXT();
#define TAMI_BINARY_X(op, l, r, d, then)                                                 \
  TAMI_CASE(op##_##l##r##d##_##then) ip = mRunDecodedBinary<OP_##op, l, r, d, then>(ip); \
  TAMI_NEXT();
  TAMI_PLAIN_CODES(TAMI_PLAIN_CASE)
  TAMI_BINARY_CODES()
#undef TAMI_PLAIN_CASE
#undef TAMI_BINARY_X
#ifndef TAMI_LABEL_DISPATCH
  default: mEndOfStore();  // no entry has another code
}
#endif
}

#undef TAMI_LABEL_DISPATCH
#undef TAMI_ALWAYS_INLINE
#undef TAMI_STEP
#undef TAMI_CASE
#undef TAMI_NEXT

void mDecodeReset() { mDec = {}; }

}  // namespace tami
