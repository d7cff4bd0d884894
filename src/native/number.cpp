// The templates of numbers: set and the conversions, neg, and every number
// row of the binary operators but pow (which the interpreter computes).
// Each restates the rules.h function its comment names, and the grid of
// tests/unit/re_decoded_test.cpp runs each row through both tiers under
// that name; anything whose rule needs more than the template does goes
// through the way back (a division by 0 or -1, a zero divisor of a rat).
#include "native/translator.h"

#ifdef TAMI_NATIVE_TIER
#include "core/bits.h"
#include "core/sym.h"

namespace tami {

namespace {

// The bits of the rat 1.0, a comparison's true.
constexpr std::uint32_t kRatOne = 0x3F800000;
static_assert(bit_cast<std::uint32_t>(1.0f) == kRatOne);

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

// The SSE form of add, sub, mult or div, in single or double precision.
X64FormId mArithForm(int op, bool single) {
  switch (op) {
    case OP_add: return single ? X64F_addss_x_rm : X64F_addsd_x_rm;
    case OP_sub: return single ? X64F_subss_x_rm : X64F_subsd_x_rm;
    case OP_mult: return single ? X64F_mulss_x_rm : X64F_mulsd_x_rm;
    default: return single ? X64F_divss_x_rm : X64F_divsd_x_rm;
  }
}

bool mIntOperands(const rinst& e) { return e.b->type != T_rat && e.c->type != T_rat; }

}  // namespace

// ---- the choice, and what each reads and writes ----

Template Translator::numberTemplate(const rinst& e) const {
  const CodeInfo& info = kCodes[e.code];
  switch (info.family) {
    case FAM_set:
      if (info.variant == mTypeBits({false, false})) return {NT_set_ii, &Translator::setSame, ACCESS_b_a};
      if (info.variant == mTypeBits({true, true})) return {NT_set_rr, &Translator::setSame, ACCESS_b_a};
      if (info.variant == mTypeBits({false, true})) return {NT_set_ir, &Translator::setIntToRat, ACCESS_b_a};
      return {NT_set_ri, &Translator::setRatToInt, ACCESS_b_a};
    case FAM_xir: return {NT_set_ir, &Translator::setIntToRat, ACCESS_b_a};
    case FAM_xri: return {NT_set_ri, &Translator::setRatToInt, ACCESS_b_a};
    case FAM_neg: return {info.variant != 0 ? NT_neg_r : NT_neg_i, &Translator::neg, ACCESS_b_a};
    default: return binaryTemplate(e);
  }
}

Template Translator::binaryTemplate(const rinst& e) const {
  const CodeInfo& info = kCodes[e.code];
  const int op = info.opcode;
  if (op == OP_pow) return {NT_boundary, &Translator::boundaryEntry};
  const NtTemplate row = nt_binaryTemplate(op, info.variant);
  const bool branches = info.follow == FOLLOW_cond;
  const bool single = floatExact(e.b) && floatExact(e.c);
  const bool compare = op >= OP_eq && op <= OP_gteq;
  if (compare && mIntOperands(e) && branches) return {row, &Translator::compareAndBranch, ACCESS_bc_a};
  Template t{row, &Translator::truth, ACCESS_bc_a, branches};
  if (op >= OP_add && op <= OP_mod) {
    if (info.variant == 0)
      t.emit = &Translator::intArith;
    else
      t.emit = single ? &Translator::floatArith : &Translator::doubleArith;
  } else if (op == OP_or_ || op == OP_and_) {
    t.emit = &Translator::logic;
  }
  return t;
}

// ---- set, conversions, neg ----

// mIntValue<false>, mRatValue<true>: the same type, the bits copied (nothing
// to move where both are in one register).
void Translator::setSame(int, const rinst& e) {
  const int to = writeRegOf(e.a);
  const int from = readRegOf(e.b);
  const bool rat = e.a->type == T_rat;
  if (to >= 0) return rat ? loadRat(static_cast<X64Xmm>(to), e.b) : loadInt(static_cast<X64Reg>(to), e.b);
  if (from >= 0) return rat ? storeRat(static_cast<X64Xmm>(from), e.a) : storeInt(static_cast<X64Reg>(from), e.a);
  a.rm(X64F_mov_r32_rm, X64_RAX, cellOf(e.b));
  a.rm(X64F_mov_rm_r32, X64_RAX, cellOf(e.a));
}

// mToRat: the nearest rat, ties to even, as cvtsi2ss rounds.
void Translator::setIntToRat(int, const rinst& e) {
  a.rr(X64F_xorpd_x_rm, X64_XMM0, static_cast<X64Reg>(X64_XMM0));
  operand(X64F_cvtsi2ss_x_rm32, X64_XMM0, e.b);
  storeRat(X64_XMM0, e.a);
}

// mToInt: truncated; out of range and a nan give the int minimum, which is
// what cvttss2si gives for them.
void Translator::setRatToInt(int, const rinst& e) {
  operand(X64F_cvttss2si_r32_rm, X64_RAX, e.b);
  storeInt(X64_RAX, e.a);
}

// mNegateInt (wrapping) and mNegateRat (the sign bit flipped).
void Translator::neg(int, const rinst& e) {
  loadBits(X64_RAX, e.b);
  if (e.b->type == T_rat)
    a.r(X64F_xor_rm32_imm32, X64_RAX, static_cast<std::int32_t>(0x80000000u));
  else
    a.r(X64F_neg_rm32, X64_RAX);
  storeBits(X64_RAX, e.a);
}

// ---- arithmetic ----

// An int literal 2, 4, ... 2^30, and its power.
bool Translator::constantPowerOfTwo(const sym* s, int& shift) const {
  std::int32_t value = 0;
  if (!constantInt(s, value)) return false;
  std::uint32_t v = static_cast<std::uint32_t>(value);
  if (value < 2 || (v & (v - 1)) != 0) return false;
  shift = 0;
  while ((1u << shift) != v) ++shift;
  return true;
}

// mIntDivide and mIntMod by 2^shift: eax truncated toward zero, as the
// division of two ints is: a negative dividend is biased by 2^shift - 1
// first.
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

// mIntArithOf: a sum, difference or product outside the int range is the
// int minimum (the overflow flag says so); mIntDivide and mIntMod: a
// division by 0 or by -1 is the interpreter's.
void Translator::intArith(int k, const rinst& e) {
  const int op = kCodes[e.code].opcode;
  int shift = 0;
  if ((op == OP_div || op == OP_mod) && constantPowerOfTwo(e.c, shift)) {
    loadInt(X64_RAX, e.b);
    divideByPowerOfTwo(op, shift);
  } else if (op == OP_div || op == OP_mod) {
    loadInt(X64_RCX, e.c);
    a.rm(X64F_lea_r32_m, X64_RDX, X64Mem{X64_RCX, 1});
    a.r(X64F_cmp_rm32_imm8, X64_RDX, 1);
    a.jcc(X64_BE, slow(k));
    loadInt(X64_RAX, e.b);
    a.none(X64F_cdq);
    a.r(X64F_idiv_rm32, X64_RCX);
    if (op == OP_mod) a.rr(X64F_mov_r32_rm, X64_RAX, X64_RDX);
  } else {
    return sumDifferenceOrProduct(op, e);
  }
  storeInt(X64_RAX, e.a);
}

// mIntArithOf's sum, difference or product, computed in the destination's
// register where the right operand is not there (and no cond is fused after
// it), the literal right operand
// of a sum or a difference as an immediate. Out of line: the int minimum,
// and back, where the ranges do not prove it cannot come.
void Translator::sumDifferenceOrProduct(int op, const rinst& e) {
  // The cond fused after it branches on eax.
  const int to = kCodes[e.code].follow == FOLLOW_cond ? -1 : writeRegOf(e.a);
  const X64Reg dst = to >= 0 && to != readRegOf(e.c) ? static_cast<X64Reg>(to) : X64_RAX;
  loadInt(dst, e.b);
  std::int32_t literal = 0;
  if (op != OP_mult && constantInt(e.c, literal))
    a.r(op == OP_add ? X64F_add_rm32_imm32 : X64F_sub_rm32_imm32, dst, literal);
  else
    operand(op == OP_add ? X64F_add_r32_rm : op == OP_sub ? X64F_sub_r32_rm : X64F_imul_r32_rm, dst, e.c);
  // None where the operands' ranges keep the result in range (range.cpp).
  if (!overflowFree(mEntry)) {
    Overflow o{a.label(), a.label(), dst};
    a.jcc(X64_O, o.at);
    a.bind(o.back);
    mOverflows.push_back(o);
  }
  storeInt(dst, e.a);
}

// Each conversion into an XMM register first clears it: the conversions
// write only its low part, and would otherwise wait for its last value.
void Translator::loadDouble(X64Xmm x, const sym* s) {
  a.rr(X64F_xorpd_x_rm, x, static_cast<X64Reg>(x));
  operand(s->type == T_rat ? X64F_cvtss2sd_x_rm : X64F_cvtsi2sd_x_rm32, x, s);
}

// mDivide: a divisor in xmm1 that is a zero of either sign (not a nan, which
// divides) sends entry k to the interpreter, whose division reports R03.
void Translator::zeroDivisorGoesSlow(int k, bool single) {
  X64Label divide = a.label();
  a.rr(single ? X64F_xorps_x_rm : X64F_xorpd_x_rm, X64_XMM2, static_cast<X64Reg>(X64_XMM2));
  a.rr(single ? X64F_ucomiss_x_rm : X64F_ucomisd_x_rm, X64_XMM1, static_cast<X64Reg>(X64_XMM2));
  a.jcc(X64_P, divide);
  a.jcc(X64_E, slow(k));
  a.bind(divide);
}

// mArithOf, then conv_narrow into the rat: both operands widened to double
// precision, the result narrowed to the nearest rat (an overflow to the
// infinity).
void Translator::doubleArith(int k, const rinst& e) {
  const int op = kCodes[e.code].opcode;
  loadDouble(X64_XMM0, e.b);
  loadDouble(X64_XMM1, e.c);
  if (op == OP_div) zeroDivisorGoesSlow(k, false);
  X64FormId form = mArithForm(op, false);
  // Of two nans, the machine keeps the first operand's: mArithOf's sum and
  // product keep the right one's, its difference and quotient the left
  // one's.
  // The result narrowed into the destination's register where it has one.
  const int to = writeRegOf(e.a);
  const X64Xmm result = to >= 0 ? static_cast<X64Xmm>(to) : X64_XMM0;
  const bool rightFirst = op == OP_add || op == OP_mult;
  a.rr(form, rightFirst ? X64_XMM1 : X64_XMM0, static_cast<X64Reg>(rightFirst ? X64_XMM0 : X64_XMM1));
  a.rr(X64F_cvtsd2ss_x_rm, result, static_cast<X64Reg>(rightFirst ? X64_XMM1 : X64_XMM0));
  ratResult(e, result);
}

// A rat result into its destination, and into eax for the cond fused after
// it.
void Translator::ratResult(const rinst& e, X64Xmm x) {
  storeRat(x, e.a);
  if (kCodes[e.code].follow == FOLLOW_cond) a.rr(X64F_movd_rm32_x, x, X64_RAX);
}

// The rat of a float-exact operand into x (scratch: the register the bits of
// an int literal pass through).
void Translator::loadFloat(X64Xmm x, const sym* s, X64Reg scratch) {
  if (s->type != T_rat) {
    a.oimm32(scratch, bit_cast<std::uint32_t>(mToRat(s->i)));
    a.rr(X64F_movd_x_rm32, x, scratch);
  } else {
    loadRat(x, s);
  }
}

// mArithOf and conv_narrow on two operands of mFloatExact: the operation in
// single precision, which gives the same rat. mDivide: a division by a zero
// of either sign is the interpreter's R03 (a nan divides).
void Translator::floatArith(int k, const rinst& e) {
  const int op = kCodes[e.code].opcode;
  X64FormId form = mArithForm(op, true);
  // Which of two nans the result keeps: as doubleArith. The operand the
  // machine's operation takes second comes from its register or symbol.
  // A sum, difference or product is computed in the destination's register
  // where the second operand is not there (a quotient's slow path must find
  // every register as it was).
  const bool rightFirst = op == OP_add || op == OP_mult;
  const sym* first = rightFirst ? e.c : e.b;
  const sym* second = rightFirst ? e.b : e.c;
  const int to = op == OP_div ? -1 : writeRegOf(e.a);
  const X64Xmm x = to >= 0 && to != readRegOf(second) ? static_cast<X64Xmm>(to) : rightFirst ? X64_XMM1 : X64_XMM0;
  loadFloat(x, first, X64_RCX);
  if (op == OP_div || second->type != T_rat) {
    const X64Xmm y = rightFirst ? X64_XMM0 : X64_XMM1;
    loadFloat(y, second, X64_RDX);
    if (op == OP_div) zeroDivisorGoesSlow(k, true);
    a.rr(form, x, static_cast<X64Reg>(y));
  } else {
    operand(form, x, second);
  }
  ratResult(e, x);
}

// ---- comparison and logic ----

// al (1 or 0) stored into e's destination as the rat 1.0 or 0.0, and left
// in eax for the cond fused after it; into a compiler temporary, which that
// cond is the one reader of, not stored at all.
void Translator::storeTruth(const rinst& e) {
  a.rr(X64F_movzx_r32_rm8, X64_RAX, X64_RAX);
  if (kCodes[e.code].follow == FOLLOW_cond && e.a->temp) return;
  a.r(X64F_neg_rm32, X64_RAX);
  a.r(X64F_and_rm32_imm32, X64_RAX, static_cast<std::int32_t>(kRatOne));
  storeBits(X64_RAX, e.a);
}

// mArithOf of a comparison: of two ints as ints (mIntArithOf), otherwise in
// double precision, where a nan is unordered (equal to nothing, unequal to
// everything), or in single precision on two operands of mFloatExact.
void Translator::truth(int, const rinst& e) {
  const int op = kCodes[e.code].opcode;
  if (mIntOperands(e)) {
    loadInt(X64_RAX, e.b);
    intCompare(X64_RAX, e.c);
    a.setcc(mIntCondition(op), X64_RAX);
    return storeTruth(e);
  }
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
  storeTruth(e);
}

// cmp reg, s: a literal as an immediate.
void Translator::intCompare(X64Reg reg, const sym* s) {
  std::int32_t literal = 0;
  if (constantInt(s, literal)) return a.r(X64F_cmp_rm32_imm32, reg, literal);
  operand(X64F_cmp_r32_rm, reg, s);
}

// mArithOf of a comparison of two ints and mIsTrueRat of the cond on its
// result: the branch on the comparison's own flags, the result stored on the
// way (a conditional move changes no flag), but into a compiler temporary,
// which the fused cond is the one reader of.
void Translator::compareAndBranch(int k, const rinst& e) {
  count(NT_compareBranch);
  X64Cond cc = mIntCondition(kCodes[e.code].opcode);
  const int left = readRegOf(e.b);
  const X64Reg reg = left >= 0 && e.a->temp ? static_cast<X64Reg>(left) : X64_RDX;
  loadInt(reg, e.b);
  if (!e.a->temp) {
    a.rr(X64F_xor_r32_rm, X64_RAX, X64_RAX);
    a.oimm32(X64_RCX, kRatOne);
  }
  intCompare(reg, e.c);
  if (!e.a->temp) {
    a.rrcc(X64F_cmovcc_r32_rm, cc, X64_RAX, X64_RCX);
    storeBits(X64_RAX, e.a);
  }
  branch(cc, mEntries.first[k + 1]);
}

// mArithOf of or and and: each operand is true when it is not zero (in
// double precision, so a rat's sign does not count and a nan is true).
void Translator::logic(int, const rinst& e) {
  loadBits(X64_RAX, e.b);
  if (e.b->type == T_rat) a.r(X64F_and_rm32_imm32, X64_RAX, 0x7FFFFFFF);
  loadBits(X64_RCX, e.c);
  if (e.c->type == T_rat) a.r(X64F_and_rm32_imm32, X64_RCX, 0x7FFFFFFF);
  if (kCodes[e.code].opcode == OP_or_) {
    a.rr(X64F_or_r32_rm, X64_RAX, X64_RCX);
    a.setcc(X64_NE, X64_RAX);
  } else {
    a.rr(X64F_test_rm32_r32, X64_RAX, X64_RAX);
    a.setcc(X64_NE, X64_RAX);
    a.rr(X64F_test_rm32_r32, X64_RCX, X64_RCX);
    a.setcc(X64_NE, X64_RCX);
    a.rr(X64F_and_r8_rm8, X64_RAX, X64_RCX);
  }
  storeTruth(e);
}

}  // namespace tami
#endif
