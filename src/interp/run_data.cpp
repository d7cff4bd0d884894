// The data instructions: conversions, set, neg, arithmetic, comparisons,
// logic and the text instructions. Numbers are computed in double precision
// and stored by the destination's type; int and rat results are written into
// the destination symbol in place, so they never allocate.
#include <charconv>
#include <cstdint>
#include <string>

#include "core/conv.h"
#include "core/sym.h"
#include "driver/err.h"
#include "driver/fuzzhook.h"
#include "driver/messages.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"

namespace tami {

namespace {

// A number as it stands in its symbol: an int or a label exactly, a rat
// widened. The compiler gives these instructions numbers only.
double mNum(const sym& v) { return v.type == T_rat ? static_cast<double>(v.r) : v.i; }

// Writes a number by the destination's type; other types keep their value.
void mStoreNum(sym& d, double v) {
  if (d.type == T_int) d.i = mToInt(v);
  else if (d.type == T_rat) d.r = conv_narrow(v);
}

double mArith(double a, double b) {
  switch (mTAC) {
    case OP_add: return mArithOf<OP_add>(a, b);
    case OP_sub: return mArithOf<OP_sub>(a, b);
    case OP_mult: return mArithOf<OP_mult>(a, b);
    case OP_div: return mArithOf<OP_div>(a, b);
    case OP_mod: return mArithOf<OP_mod>(a, b);
    case OP_pow: return mArithOf<OP_pow>(a, b);
    case OP_eq: return mArithOf<OP_eq>(a, b);
    case OP_neq: return mArithOf<OP_neq>(a, b);
    case OP_lt: return mArithOf<OP_lt>(a, b);
    case OP_gt: return mArithOf<OP_gt>(a, b);
    case OP_lteq: return mArithOf<OP_lteq>(a, b);
    case OP_gteq: return mArithOf<OP_gteq>(a, b);
    case OP_or_: return mArithOf<OP_or_>(a, b);
    case OP_and_: return mArithOf<OP_and_>(a, b);
    default: return 0.0;
  }
}

}  // namespace

void mStoreDecimal(std::string& out, std::int32_t v) {
  out.resize(12);  // "-2147483648" and room to spare; within the inline buffer
  std::to_chars_result res = std::to_chars(out.data(), out.data() + out.size(), v);
  out.resize(static_cast<std::size_t>(res.ptr - out.data()));
}

double mModulo(double a, double b) {
  std::int32_t x = mToInt(a);
  std::int32_t y = mToInt(b);
  if (y == 0) err_fatal(msg::R03);
  if (y == -1) return 0.0;
  return x % y;
}

std::int32_t mIntOf(const sym& v) {
  if (v.type == T_rat) return mToInt(v.r);
  if (v.type == T_str) return conv_xsi(v.s);
  return v.i;
}

void mRunConversion() {
  sym& d = *mSM->operand1;
  const sym& s = *mSM->operand2;
  switch (mTAC) {
    case OP_xir: d.r = static_cast<float>(s.i); return;
    case OP_xis: mStoreDecimal(d.s, s.i); return;
    case OP_xri: d.i = mToInt(s.r); return;
    case OP_xrs: d.s = conv_fs(s.r); return;
    case OP_xsi: d.i = conv_xsi(s.s); return;
    case OP_xsr: d.r = conv_xsr(s.s); return;
    default: return;
  }
}

void mRunAssignment() {
  sym& d = *mSM->operand1;
  const sym& s = *mSM->operand2;
  switch (d.type) {
    case T_int: d.i = s.type == T_rat ? mToInt(s.r) : s.i; return;
    case T_rat: d.r = s.type == T_int ? static_cast<float>(s.i) : s.r; return;
    case T_str: d.s = s.s; return;  // a self-assignment leaves the text alone
    default: return;
  }
}

void mRunUnaryArith() {
  sym& d = *mSM->operand1;
  const sym& s = *mSM->operand2;
  if (d.type == T_int) d.i = mNegateInt(s.type == T_rat ? mToInt(s.r) : s.i);
  else if (d.type == T_rat) d.r = mNegateRat(s.type == T_int ? static_cast<float>(s.i) : s.r);
}

void mRunBinaryArith() {
  double v = mArith(mNum(*mSM->operand2), mNum(*mSM->operand3));
  mStoreNum(*mSM->operand1, v);
}

void mRunBinaryString() {
  sym& d = *mSM->operand1;
  const std::string& a = mSM->operand2->s;
  const std::string& b = mSM->operand3->s;
  if (mTAC == OP_cat) {
#ifdef TAMI_FUZZ
    if (a.size() + b.size() > kFuzzMaxText) fuzz_end();
#endif
    if (&d.s == &b && &a != &b) {
      d.s.insert(0, a);  // the right operand is the destination itself
      return;
    }
    if (&d.s != &a) d.s.assign(a);
    d.s.append(b);
    return;
  }
  bool same = a == b;
  if (mTAC == OP_seq) mStoreNum(d, same ? 1.0 : 0.0);
  else if (mTAC == OP_sneq) mStoreNum(d, same ? 0.0 : 1.0);
}

}  // namespace tami
