// The decoded form of the store, its specialised handlers and the run loop.
// Each handler is chosen once, by opcode and by the types of the operands, so
// that running an instruction tests no type and reads no opcode. Anything a
// handler here would have to decide at run time (a store built by hand with
// unusual operands, a type no compiled program gives) is decoded to the
// generic code, which runs the family's mRun handler exactly as a fetch from
// the store would. The loop jumps from handler to handler through a table of
// label addresses where the compiler has them (GNU C++), else it switches;
// defining TAMI_SWITCH_DISPATCH picks the switch everywhere.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/routine.h"
#include "core/sym.h"
#include "driver/err.h"
#include "driver/fuzzhook.h"
#include "driver/global.h"
#include "driver/messages.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "interp/re.h"

namespace tami {

namespace {

// The decoded form of the store: one entry per instruction plus one for the
// end of the store, built once the store is in read mode. Its code names a
// handler chosen by opcode and operand types (a symbol's type never changes
// during a run).
struct rinst {
  std::uint16_t code = 0;
  int lineno = 0;    // line
  sym* a = nullptr;  // the operands
  sym* b = nullptr;
  sym* c = nullptr;
  const rinst* t = nullptr;  // jump, call: the target; cond: the true branch
  const rinst* f = nullptr;  // cond: the false branch
};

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
  std::int32_t at = mIndexOf(ip);
  gxCurr = at + 1;
  mRun.mSM = &gvProgram[static_cast<std::size_t>(at)];
  mRun.mTAC = mRun.mSM->opcode;
  mRunStatement();
  return mDec.mEntries + gxCurr;
}

void mRunDecodedLine(const rinst* ip) { mEnterLine(ip->lineno, ip->a); }

const rinst* mRunDecodedCondInt(const rinst* ip) { return mIsTrueInt(ip->a->i) ? ip->t : ip->f; }
const rinst* mRunDecodedCondRat(const rinst* ip) { return mIsTrueRat(ip->a->r) ? ip->t : ip->f; }

const rinst* mRunDecodedCall(const rinst* ip) {
  mEnterCall(mIndexOf(ip) + 1);
  return ip->t;
}

// Every return position is an index after a call, so within the store.
const rinst* mRunDecodedRet() { return mDec.mEntries + mLeaveCall(); }

// The stack handlers move values held in the 32 value bits (int, label, rat).
template <bool Rat>
std::uint32_t mBitsOf(const sym& v) {
  if constexpr (Rat) return std::bit_cast<std::uint32_t>(v.r);
  else return static_cast<std::uint32_t>(v.i);
}

template <bool Local, bool Rat>
const rinst* mRunDecodedPush(const rinst* ip) {
  rstack& s = Local ? mRun.mLocalStack : mRun.mReturnStack;
  s.entries.push_back(rentry{mBitsOf<Rat>(*ip->a), ip->a->type});
  return ip + 1;
}

// A top of another type (or none) is the generic handler's report.
template <bool Local, bool Rat>
const rinst* mRunDecodedPop(const rinst* ip) {
  rstack& s = Local ? mRun.mLocalStack : mRun.mReturnStack;
  sym& d = *ip->a;
  if (s.entries.empty() || s.entries.back().type != d.type) return mRunDecodedGeneric(ip);
  std::uint32_t bits = s.entries.back().bits;
  s.entries.pop_back();
  if constexpr (Rat) d.r = std::bit_cast<float>(bits);
  else d.i = static_cast<std::int32_t>(bits);
  return ip + 1;
}

// A source of set and neg: an int or a rat (only these two are decoded).
template <bool DestRat, bool SrcRat>
const rinst* mRunDecodedSet(const rinst* ip) {
  const sym& s = *ip->b;
  if constexpr (DestRat) ip->a->r = mRatValue<SrcRat>(s);
  else ip->a->i = mIntValue<SrcRat>(s);
  return ip + 1;
}

template <bool DestRat, bool SrcRat>
const rinst* mRunDecodedNeg(const rinst* ip) {
  const sym& s = *ip->b;
  if constexpr (DestRat) ip->a->r = mNegateRat(mRatValue<SrcRat>(s));
  else ip->a->i = mNegateInt(mIntValue<SrcRat>(s));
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

template <int Op, bool LeftRat, bool RightRat, bool DestRat>
const rinst* mRunDecodedBinary(const rinst* ip) {
  mBinary<Op, LeftRat, RightRat, DestRat>(*ip->a, *ip->b, *ip->c);
  return ip + 1;
}

// The handlers without operand-type variants, then every binary operation in
// eight variants: left operand, right operand and destination, each int (0)
// or rat (1).
#define TAMI_DECODED_CODES(X)                                                          \
  X(generic) X(end) X(nop) X(stop) X(line) X(jump) X(condInt) X(condRat) X(call)      \
  X(ret) X(pushlInt) X(pushlRat) X(pushrInt) X(pushrRat) X(poplInt) X(poplRat)        \
  X(poprInt) X(poprRat) X(setII) X(setIR) X(setRI) X(setRR) X(negII) X(negIR)         \
  X(negRI) X(negRR) X(xir) X(xri)
#define TAMI_BINARY_OPS(X) \
  X(add) X(sub) X(mult) X(div) X(mod) X(pow) X(eq) X(neq) X(lt) X(gt) X(lteq) X(gteq) X(or_) X(and_)
#define TAMI_VARIANTS(X, op) \
  X(op, 0, 0, 0) X(op, 0, 0, 1) X(op, 0, 1, 0) X(op, 0, 1, 1) X(op, 1, 0, 0) X(op, 1, 0, 1) X(op, 1, 1, 0) X(op, 1, 1, 1)

#define TAMI_CODE(name) K_##name,
#define TAMI_VARIANT_CODE(op, l, r, d) K_##op##_##l##r##d,
#define TAMI_BINARY_CODES(op) TAMI_VARIANTS(TAMI_VARIANT_CODE, op)
enum DecodedCode : std::uint16_t {
  TAMI_DECODED_CODES(TAMI_CODE) TAMI_BINARY_OPS(TAMI_BINARY_CODES) K_COUNT
};
#undef TAMI_CODE
#undef TAMI_VARIANT_CODE
#undef TAMI_BINARY_CODES

// TAMI_BINARY_OPS lists the binary opcodes in the order of mBinaryIndex, and
// TAMI_VARIANTS the variants in the order of mBinaryVariant.
#define TAMI_BINARY_CHECK(op) static_assert(K_##op##_000 == K_add_000 + mBinaryIndex(OP_##op) * 8);
TAMI_BINARY_OPS(TAMI_BINARY_CHECK)
#undef TAMI_BINARY_CHECK
static_assert(K_add_101 - K_add_000 == mBinaryVariant(true, false, true) && K_COUNT == K_add_000 + kBinaryOps * 8);

bool mIsIntOrRat(const sym* s) { return s != nullptr && (s->type == T_int || s->type == T_rat); }
bool mHolds32Bits(const sym* s) {
  return s != nullptr && (s->type == T_int || s->type == T_label || s->type == T_rat);
}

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
  return K_add_000 + index * 8 + variant;
}

// The code of one instruction; the generic code where no handler fits.
int mCodeFor(const statement& st, rinst& e) {
  const sym* a = st.operand1;
  const sym* b = st.operand2;
  switch (st.opcode) {
    case OP_nop: return K_nop;
    case OP_stop: return K_stop;
    case OP_line:
      if (a == nullptr) return K_generic;
      e.lineno = st.lineno;
      return K_line;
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
    case OP_popr: {
      if (!mHolds32Bits(a)) return K_generic;
      int rat = a->type == T_rat ? 1 : 0;
      switch (st.opcode) {
        case OP_pushl: return K_pushlInt + rat;
        case OP_pushr: return K_pushrInt + rat;
        case OP_popl: return K_poplInt + rat;
        default: return K_poprInt + rat;
      }
    }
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

// Whether some instruction can write a label's index: a pop into a label
// variable, or an int conversion into one.
bool mSomeLabelIsWritten() {
  for (int k = 0; k < gxLast; ++k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    bool writesIndex = st.opcode == OP_popl || st.opcode == OP_popr || st.opcode == OP_xri ||
                       st.opcode == OP_xsi;
    if (writesIndex && st.operand1 != nullptr && st.operand1->type == T_label) return true;
  }
  return false;
}

void mDecode(bool familyOnly) {
  mDec.mDecoded.assign(static_cast<std::size_t>(gxLast) + 1, rinst{});
  mDec.mEntries = mDec.mDecoded.data();
  mDec.mLabelsAreFixed = !mSomeLabelIsWritten();
  // Every line instruction has a file symbol of its own; the entries share
  // one symbol per file name, so that a run within one file only compares
  // pointers per line and the name is compared and copied at a file change.
  std::unordered_map<std::string_view, sym*> files;
  for (int k = 0; k < gxLast; ++k) {
    const statement& st = gvProgram[static_cast<std::size_t>(k)];
    rinst& e = mDec.mDecoded[static_cast<std::size_t>(k)];
    e.a = st.operand1;
    e.b = st.operand2;
    e.c = st.operand3;
    // The stop is the loop's own end, not a family's instruction.
    bool family = familyOnly && st.opcode != OP_stop;
    e.code = static_cast<std::uint16_t>(family ? K_generic : mCodeFor(st, e));
    if (e.code == K_line) e.a = files.try_emplace(e.a->s, e.a).first->second;
  }
  mDec.mDecoded.back().code = K_end;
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
#if defined(__GNUC__) && !defined(TAMI_SWITCH_DISPATCH)
#define TAMI_LABEL_DISPATCH 1
#endif
#ifdef TAMI_LABEL_DISPATCH
#define TAMI_CASE(name) L_##name:
#define TAMI_NEXT() \
  {                 \
    TAMI_STEP();    \
    goto *kLabels[ip->code]; \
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
#define TAMI_LABEL(name) &&L_##name,
#define TAMI_VARIANT_LABEL(op, l, r, d) &&L_##op##_##l##r##d,
#define TAMI_BINARY_LABELS(op) TAMI_VARIANTS(TAMI_VARIANT_LABEL, op)
  static void* const kLabels[K_COUNT] = {TAMI_DECODED_CODES(TAMI_LABEL) TAMI_BINARY_OPS(TAMI_BINARY_LABELS)};
#undef TAMI_LABEL
#undef TAMI_VARIANT_LABEL
#undef TAMI_BINARY_LABELS
  TAMI_NEXT();
#else
  TAMI_STEP();
  for (;;) switch (ip->code) {
#endif
  TAMI_CASE(generic) ip = mRunDecodedGeneric(ip); TAMI_NEXT();
  TAMI_CASE(end) mEndOfStore();
  TAMI_CASE(nop) ++ip; TAMI_NEXT();
  TAMI_CASE(stop) gxCurr = mIndexOf(ip) + 1;  // where the fetch of the stop leaves the cursor
  return;
  TAMI_CASE(line) mRunDecodedLine(ip); ++ip; TAMI_NEXT();
  TAMI_CASE(jump) ip = ip->t; TAMI_NEXT();
  TAMI_CASE(condInt) ip = mRunDecodedCondInt(ip); TAMI_NEXT();
  TAMI_CASE(condRat) ip = mRunDecodedCondRat(ip); TAMI_NEXT();
  TAMI_CASE(call) ip = mRunDecodedCall(ip); TAMI_NEXT();
  TAMI_CASE(ret) ip = mRunDecodedRet(); TAMI_NEXT();
  TAMI_CASE(pushlInt) ip = mRunDecodedPush<true, false>(ip); TAMI_NEXT();
  TAMI_CASE(pushlRat) ip = mRunDecodedPush<true, true>(ip); TAMI_NEXT();
  TAMI_CASE(pushrInt) ip = mRunDecodedPush<false, false>(ip); TAMI_NEXT();
  TAMI_CASE(pushrRat) ip = mRunDecodedPush<false, true>(ip); TAMI_NEXT();
  TAMI_CASE(poplInt) ip = mRunDecodedPop<true, false>(ip); TAMI_NEXT();
  TAMI_CASE(poplRat) ip = mRunDecodedPop<true, true>(ip); TAMI_NEXT();
  TAMI_CASE(poprInt) ip = mRunDecodedPop<false, false>(ip); TAMI_NEXT();
  TAMI_CASE(poprRat) ip = mRunDecodedPop<false, true>(ip); TAMI_NEXT();
  TAMI_CASE(setII) ip = mRunDecodedSet<false, false>(ip); TAMI_NEXT();
  TAMI_CASE(setIR) ip = mRunDecodedSet<false, true>(ip); TAMI_NEXT();
  TAMI_CASE(setRI) ip = mRunDecodedSet<true, false>(ip); TAMI_NEXT();
  TAMI_CASE(setRR) ip = mRunDecodedSet<true, true>(ip); TAMI_NEXT();
  TAMI_CASE(negII) ip = mRunDecodedNeg<false, false>(ip); TAMI_NEXT();
  TAMI_CASE(negIR) ip = mRunDecodedNeg<false, true>(ip); TAMI_NEXT();
  TAMI_CASE(negRI) ip = mRunDecodedNeg<true, false>(ip); TAMI_NEXT();
  TAMI_CASE(negRR) ip = mRunDecodedNeg<true, true>(ip); TAMI_NEXT();
  TAMI_CASE(xir) ip = mRunDecodedXir(ip); TAMI_NEXT();
  TAMI_CASE(xri) ip = mRunDecodedXri(ip); TAMI_NEXT();
#define TAMI_VARIANT_CASE(op, l, r, d)                                           \
  TAMI_CASE(op##_##l##r##d) ip = mRunDecodedBinary<OP_##op, l != 0, r != 0, d != 0>(ip); \
  TAMI_NEXT();
#define TAMI_BINARY_CASES(op) TAMI_VARIANTS(TAMI_VARIANT_CASE, op)
  TAMI_BINARY_OPS(TAMI_BINARY_CASES)
#undef TAMI_VARIANT_CASE
#undef TAMI_BINARY_CASES
#ifndef TAMI_LABEL_DISPATCH
    default: mEndOfStore();  // no entry has another code
  }
#endif
}

#undef TAMI_LABEL_DISPATCH
#undef TAMI_STEP
#undef TAMI_CASE
#undef TAMI_NEXT

void mDecodeReset() { mDec = {}; }

}  // namespace tami
