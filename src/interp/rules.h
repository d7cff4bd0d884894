#pragma once
// The run-time rules of Tamrel, one inline function each. The family handlers
// (run_control.cpp, run_data.cpp, run_stack.cpp, run_io.cpp) and the
// specialised and fused handlers of run_loop.cpp all compute through these:
// a handler decides only how its operands are fetched and where the run goes
// on, never what a rule gives. The templates take the operand types as
// parameters, so that a decoded handler fixes them once and a family handler
// picks them from the symbols at run time.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>

#include "core/bits.h"
#include "core/conv.h"
#include "core/sym.h"
#include "icode/statement.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

// A fatal run-time report at the position of the last line instruction run
// (run_control.cpp).
[[noreturn]] void mRunFatal(const char* message);

inline constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// ---- truth ----

// A condition is true when its 32 value bits are not all zero: an int other
// than 0, and every rat but 0.0 (negative zero and a nan are true).
inline bool mIsTrueBits(std::uint32_t bits) { return bits != 0; }
inline bool mIsTrueInt(std::int32_t v) { return mIsTrueBits(static_cast<std::uint32_t>(v)); }
inline bool mIsTrueRat(float v) { return mIsTrueBits(bit_cast<std::uint32_t>(v)); }
inline bool mIsTrue(const sym& c) { return c.type == T_rat ? mIsTrueRat(c.r) : mIsTrueInt(c.i); }

// ---- the int and rat stores ----

// A number stored into an int: truncated toward zero; outside the int range,
// nan and the infinities give -2147483648.
inline std::int32_t mToInt(double v) {
  // Range first: converting an out-of-range double is undefined behaviour.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return kIntMin;
  return static_cast<std::int32_t>(v);
}
// An int stored into a rat: the nearest rat, ties to even.
inline float mToRat(std::int32_t v) { return static_cast<float>(v); }

// An operand read for a destination of type int or rat (set, neg): the store
// rule of its value. SrcRat: the operand is a rat; otherwise its int bits
// (an int or a label) are read.
template <bool SrcRat>
std::int32_t mIntValue(const sym& s) {
  if constexpr (SrcRat)
    return mToInt(s.r);
  else
    return s.i;
}
template <bool SrcRat>
float mRatValue(const sym& s) {
  if constexpr (SrcRat)
    return s.r;
  else
    return mToRat(s.i);
}
inline std::int32_t mIntValue(const sym& s) { return s.type == T_rat ? mIntValue<true>(s) : mIntValue<false>(s); }
inline float mRatValue(const sym& s) { return s.type == T_rat ? mRatValue<true>(s) : mRatValue<false>(s); }

// ---- negation ----

// int negation wraps (the negation of -2147483648 is itself); rat negation
// flips the sign bit, so 0.0 becomes negative zero and a nan keeps its payload.
inline std::int32_t mNegateInt(std::int32_t v) { return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v)); }
inline float mNegateRat(float v) { return bit_cast<float>(bit_cast<std::uint32_t>(v) ^ 0x80000000u); }

// ---- div and mod ----

// Division by zero (either zero) is fatal R03.
inline double mDivide(double a, double b) {
  if (b == 0.0) mRunFatal(msg::R03);
  return a / b;
}
// The same on ints into an int: the quotient truncated toward zero, and
// -2147483648 / -1, whose quotient leaves the range, is -2147483648, as
// mToInt(mDivide(a, b)) gives. Computed in 32 bits, which divide faster.
inline std::int32_t mIntDivide(std::int32_t a, std::int32_t b) {
  if (b == 0) mRunFatal(msg::R03);
  if (b == -1) return mNegateInt(a);
  return a / b;
}
// mod of two ints: R03 for 0; the remainder has the sign of a. Anything mod -1
// is 0, and asking the hardware for -2147483648 mod -1 would overflow its
// quotient, so -1 is answered here.
inline std::int32_t mIntMod(std::int32_t a, std::int32_t b) {
  if (b == 0) mRunFatal(msg::R03);
  if (b == -1) return 0;
  return a % b;
}
// mod works on its operands truncated to ints, whatever their types.
inline double mModulo(double a, double b) { return mIntMod(mToInt(a), mToInt(b)); }

// ---- texts ----

// Two texts are equal when they hold the same bytes. Compared in place: a
// short text byte by byte, without a call.
inline bool mSameText(const std::string& a, const std::string& b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  const char* x = a.data();
  const char* y = b.data();
  for (std::size_t k = 0; k < n; ++k)
    if (x[k] != y[k]) return false;
  return true;
}

// ---- arithmetic, comparison and logic ----

// The value of a binary arithmetic, comparison or logic opcode in double
// precision.
// Of two nans, a sum or a product keeps the right operand's and a difference
// or a quotient the left one's (which the sign shows): the machine's choice
// would otherwise depend on the order a compiler gives the operands of + and
// *, which it may swap.
template <int Op>
double mArithOf(double a, double b) {
  if constexpr (Op == OP_add || Op == OP_mult)
    if (std::isnan(a) && std::isnan(b)) return b;
  if constexpr (Op == OP_add)
    return a + b;
  else if constexpr (Op == OP_sub)
    return a - b;
  else if constexpr (Op == OP_mult)
    return a * b;
  else if constexpr (Op == OP_div)
    return mDivide(a, b);
  else if constexpr (Op == OP_mod)
    return mModulo(a, b);
  else if constexpr (Op == OP_pow)
    return std::pow(a, b);
  else if constexpr (Op == OP_eq)
    return a == b;
  else if constexpr (Op == OP_neq)
    return a != b;
  else if constexpr (Op == OP_lt)
    return a < b;
  else if constexpr (Op == OP_gt)
    return a > b;
  else if constexpr (Op == OP_lteq)
    return a <= b;
  else if constexpr (Op == OP_gteq)
    return a >= b;
  // A nan is not equal to zero, so it counts as true here.
  else if constexpr (Op == OP_or_)
    return a != 0.0 || b != 0.0;
  else
    return a != 0.0 && b != 0.0;
}

// Two int operands into an int, in integers instead of double precision.
// That gives the results of mToInt(mArithOf<Op>(a, b)): a sum or a difference
// of two ints is exact in a double; a product that fits in an int is exact in
// a double, and one that does not still rounds to a double at or beyond the
// int range, 2^31 and -2^31-1 both being doubles; a quotient a/b that is not
// an integer lies at least 1/|b| >= |a/b| / 2^31 from every integer, farther
// than half a double's last place (|a/b| / 2^53), so the double rounds on the
// same side of every integer and truncates alike. pow has no such shortcut.
template <int Op>
std::int32_t mIntArithOf(std::int32_t x, std::int32_t y) {
  if constexpr (Op == OP_div)
    return mIntDivide(x, y);
  else if constexpr (Op == OP_mod)
    return mIntMod(x, y);
  else if constexpr (Op == OP_pow)
    return mToInt(mArithOf<Op>(x, y));
  else if constexpr (Op == OP_add || Op == OP_sub || Op == OP_mult) {
    std::int64_t a = x;
    std::int64_t b = y;
    std::int64_t v = Op == OP_add ? a + b : Op == OP_sub ? a - b : a * b;
    return v < kIntMin || v > kIntMax ? kIntMin : static_cast<std::int32_t>(v);
  } else {
    return static_cast<std::int32_t>(mArithOf<Op>(x, y));  // 1 or 0, exact
  }
}

// Where a tier knows before the run that x lies in [xlo, xhi] and y in
// [ylo, yhi], whether mIntArithOf's sum, difference or product of them is
// always the exact result, never the int minimum of a result out of range:
// it is when the four corners of the ranges give results in range. A sum
// grows with each operand and a difference grows with x and shrinks with y,
// so their least and greatest values over the ranges are at corners; a
// product is linear in each operand while the other is fixed, so over an
// interval of x it lies between its values at xlo and xhi, and each of those
// between its values at ylo and yhi: its extremes are at corners too. Every
// result between the least and the greatest is then in range. The corners'
// results, of operands within 32 bits, are exact in 64.
constexpr bool mIntArithFits(int op, std::int64_t xlo, std::int64_t xhi, std::int64_t ylo, std::int64_t yhi) {
  if (op != OP_add && op != OP_sub && op != OP_mult) return false;
  for (std::int64_t x : {xlo, xhi})
    for (std::int64_t y : {ylo, yhi}) {
      std::int64_t v = op == OP_add ? x + y : op == OP_sub ? x - y : x * y;
      if (v < kIntMin || v > kIntMax) return false;
    }
  return true;
}
static_assert(mIntArithFits(OP_add, kIntMin, kIntMax - 1, 1, 1) && !mIntArithFits(OP_add, 0, kIntMax, 1, 1));
static_assert(mIntArithFits(OP_mult, -46340, 46340, -46340, 46340) && !mIntArithFits(OP_mult, 0, 46341, 0, 46341));

// ---- single precision ----

// An int that a rat holds exactly: one of magnitude at most 2^24 (a rat's
// significand has 24 bits). On two operands that are rats or such ints, an
// operation of mArithOf in double precision narrowed by conv_narrow to the
// nearest rat gives what the operation in single precision gives (a double
// carries more than twice a rat's digits, so its rounding never moves the
// rat's), and a comparison compares the same two values: where a tier knows
// an int operand's value before the run, it may compute in single precision.
constexpr bool mFloatExact(std::int32_t v) { return v >= -(1 << 24) && v <= (1 << 24); }

// A number as a binary operation reads it: a rat widened, else the int bits.
template <bool Rat>
double mNumValue(const sym& v) {
  if constexpr (Rat)
    return static_cast<double>(v.r);
  else
    return v.i;
}

// `Op d, x, y` with the operand and destination types fixed: both operands
// are read before the destination is written, since it may be one of them.
template <int Op, bool LeftRat, bool RightRat, bool DestRat>
void mBinary(sym& d, const sym& x, const sym& y) {
  if constexpr (!LeftRat && !RightRat && !DestRat) {
    d.i = mIntArithOf<Op>(x.i, y.i);
  } else {
    double v = mArithOf<Op>(mNumValue<LeftRat>(x), mNumValue<RightRat>(y));
    if constexpr (DestRat)
      d.r = conv_narrow(v);
    else
      d.i = mToInt(v);
  }
}

// The binary opcodes in the order of their handlers: add to pow, then eq to
// and. The decoded codes and the family's table are laid out by this index.
inline constexpr int kBinaryOps = 14;
static_assert(OP_sub == OP_add + 1 && OP_mult == OP_add + 2 && OP_div == OP_add + 3 && OP_mod == OP_add + 4 &&
                  OP_pow == OP_add + 5,
              "add to pow must be consecutive opcodes");
static_assert(OP_neq == OP_eq + 1 && OP_lt == OP_eq + 2 && OP_gt == OP_eq + 3 && OP_lteq == OP_eq + 4 &&
                  OP_gteq == OP_eq + 5 && OP_or_ == OP_eq + 6 && OP_and_ == OP_eq + 7,
              "eq to and must be consecutive opcodes");
constexpr int mBinaryIndex(int opcode) {
  if (opcode >= OP_add && opcode <= OP_pow) return opcode - OP_add;
  if (opcode >= OP_eq && opcode <= OP_and_) return opcode - OP_eq + (OP_pow - OP_add + 1);
  return -1;
}
static_assert(mBinaryIndex(OP_and_) == kBinaryOps - 1 && mBinaryIndex(OP_neg) == -1);
// The opcode at a binary index: the inverse of mBinaryIndex.
constexpr int mBinaryOpcode(int index) { return index <= OP_pow - OP_add ? OP_add + index : OP_eq + index - 6; }
static_assert(mBinaryOpcode(mBinaryIndex(OP_pow)) == OP_pow && mBinaryOpcode(mBinaryIndex(OP_eq)) == OP_eq &&
              mBinaryOpcode(mBinaryIndex(OP_and_)) == OP_and_);

// The variant of an instruction by its operands' types: each rat 1 or int 0,
// the first operand highest and the destination lowest. The one bit order of
// every table laid out by operand types (the family's binary handlers below
// in run_data.cpp, the run loop's codes).
constexpr int mTypeBits(std::initializer_list<bool> rats) {
  int bits = 0;
  for (bool rat : rats) bits = bits * 2 + (rat ? 1 : 0);
  return bits;
}
static_assert(mTypeBits({true, false, false}) == 4 && mTypeBits({false, true}) == 1);

}  // namespace tami
