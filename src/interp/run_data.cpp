// The data instructions: conversions, set, neg, arithmetic, comparisons,
// logic and the text instructions. Numbers are computed in double precision
// and stored by the destination's type; int and rat results are written into
// the destination symbol in place, so they never allocate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "core/conv.h"
#include "core/sym.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "report/err.h"
#include "report/fuzzhook.h"
#include "report/messages.h"

namespace tami {

namespace {

// Writes a number by the destination's type; other types keep their value.
void mStoreNum(sym& d, double v) {
  if (d.type == T_int)
    d.i = mToInt(v);
  else if (d.type == T_rat)
    d.r = conv_narrow(v);
}

using BinaryHandler = void (*)(sym& d, const sym& x, const sym& y);

// mBinary of every binary opcode and type variant, laid out by
// mBinaryIndex(op) * 8 + mTypeBits({left rat, right rat, destination rat}).
template <int Index, int Variant>
constexpr BinaryHandler mBinaryHandler() {
  return &mBinary<mBinaryOpcode(Index), (Variant & 4) != 0, (Variant & 2) != 0, (Variant & 1) != 0>;
}
template <int... K>
constexpr std::array<BinaryHandler, sizeof...(K)> mBinaryTable(std::integer_sequence<int, K...>) {
  return {mBinaryHandler<K / 8, K % 8>()...};
}
constexpr auto kBinaryHandlers = mBinaryTable(std::make_integer_sequence<int, kBinaryOps * 8>());

}  // namespace

void mStoreDecimal(std::string& out, std::int32_t v) {
  out.clear();
  conv_appendInt(out, v);
}

// The destination keeps its storage: a text appended to itself grows in place.
void mConcatenate(std::string& d, const std::string& a, const std::string& b) {
#ifdef TAMI_FUZZ
  if (a.size() + b.size() > kFuzzMaxText) fuzz_end();
#endif
  if (&d == &b && &a != &b) {
    d.insert(0, a);  // the right operand is the destination itself
    return;
  }
  if (&d != &a) d.assign(a);
  d.append(b);
}

void mConcatenateDecimal(std::string& d, const std::string& text, std::int32_t n, bool digitsFirst) {
#ifdef TAMI_FUZZ
  if (text.size() + 11 > kFuzzMaxText) fuzz_end();
#endif
  if (digitsFirst) {
    d.clear();
    conv_appendInt(d, n);
    d.append(text);
  } else {
    if (&d != &text) d.assign(text);
    conv_appendInt(d, n);
  }
}

std::int32_t mIntOf(const sym& v) { return v.type == T_str ? conv_xsi(v.s) : mIntValue(v); }

void mRunConversion() {
  sym& d = *mRun.mSM->operand1;
  const sym& s = *mRun.mSM->operand2;
  switch (mRun.mTAC) {
    case OP_xir: d.r = mToRat(s.i); return;
    case OP_xis: mStoreDecimal(d.s, s.i); return;
    case OP_xri: d.i = mToInt(s.r); return;
    case OP_xrs: d.s = conv_fs(s.r); return;
    case OP_xsi: d.i = conv_xsi(s.s); return;
    case OP_xsr: d.r = conv_xsr(s.s); return;
    default: return;
  }
}

void mRunAssignment() {
  sym& d = *mRun.mSM->operand1;
  const sym& s = *mRun.mSM->operand2;
  switch (d.type) {
    case T_int: d.i = mIntValue(s); return;
    case T_rat: d.r = mRatValue(s); return;
    case T_str: d.s = s.s; return;  // a self-assignment leaves the text alone
    default: return;
  }
}

void mRunUnaryArith() {
  sym& d = *mRun.mSM->operand1;
  const sym& s = *mRun.mSM->operand2;
  if (d.type == T_int)
    d.i = mNegateInt(mIntValue(s));
  else if (d.type == T_rat)
    d.r = mNegateRat(mRatValue(s));
}

// An operand is read as a rat when it is one, else by its int bits; a
// destination of another type than int or rat keeps its value.
void mRunBinaryArith() {
  const statement& st = *mRun.mSM;
  sym& d = *st.operand1;
  int index = mBinaryIndex(mRun.mTAC);
  if (index < 0 || (d.type != T_int && d.type != T_rat)) return;
  int variant = mTypeBits({st.operand2->type == T_rat, st.operand3->type == T_rat, d.type == T_rat});
  kBinaryHandlers[static_cast<std::size_t>(index * 8 + variant)](d, *st.operand2, *st.operand3);
}

void mRunBinaryString() {
  sym& d = *mRun.mSM->operand1;
  const std::string& a = mRun.mSM->operand2->s;
  const std::string& b = mRun.mSM->operand3->s;
  if (mRun.mTAC == OP_cat) return mConcatenate(d.s, a, b);
  bool same = mSameText(a, b);
  if (mRun.mTAC == OP_seq)
    mStoreNum(d, same ? 1.0 : 0.0);
  else if (mRun.mTAC == OP_sneq)
    mStoreNum(d, same ? 0.0 : 1.0);
}

}  // namespace tami
