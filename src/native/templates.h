#pragma once
// The native tier's templates by name: one per kind of entry the translator
// writes machine code for, and one per number row of the binary operators
// but pow (which the interpreter computes), each with the function of
// rules.h (or of rstack.h, for the stacks) whose rule it restates in machine
// code, which templates.cpp checks is one. The grid of differential tests
// runs each number row through both tiers under that name, so that a change
// to a rule fails the row of the template that restates it. The coverage
// build counts the runs of each template, as the run loop counts its codes,
// so that `make coverage` lists a template that no test runs.
#include <cstdint>

#include "icode/operators.h"

namespace tami {

// clang-format off
// Templates that restate no rule of rules.h or rstack.h: the transfers (the
// line's position cells and the call stack's pushes and pops are the
// interpreter's mechanics, reached through the cells of interp/tier.h), and
// the way back.
#define TAMI_NT_CONTROL_TEMPLATES(X) X(line) X(stop) X(jump) X(call) X(ret) X(boundary)
// X(name, rule): the templates that restate one.
#define TAMI_NT_RULE_TEMPLATES(X)                                                                   \
  X(cond, mIsTrueBits) X(push, rstack_push32) X(pushRun, rstack_pushBlock) X(pop, rstack_popIf)   \
  X(popRun, rstack_popBlock) X(frame, rstack_pushBlock) X(set_ii, mIntValue) X(set_ir, mToRat)    \
  X(set_ri, mToInt) X(set_rr, mRatValue) X(neg_i, mNegateInt) X(neg_r, mNegateRat)                \
  X(branch, mIsTrueBits) X(compareBranch, mIsTrueRat)
#define TAMI_NT_ROW_LETTER_int i
#define TAMI_NT_ROW_LETTER_rat r
// X(op, name, rule, l, r, d): the row's template name (op and the types'
// letters, add_iir), the rule it restates and its types by name. Two ints
// into an int compute in integers (mIntArithOf, with mIntDivide and mIntMod
// for div and mod); every other row is mArithOf in double precision.
#define TAMI_NT_INT_RULE_add mIntArithOf
#define TAMI_NT_INT_RULE_sub mIntArithOf
#define TAMI_NT_INT_RULE_mult mIntArithOf
#define TAMI_NT_INT_RULE_div mIntDivide
#define TAMI_NT_INT_RULE_mod mIntMod
#define TAMI_NT_SHAPE_RULE_iii(op) TAMI_NT_INT_RULE_##op
#define TAMI_NT_SHAPE_RULE_iir(op) mArithOf
#define TAMI_NT_SHAPE_RULE_irr(op) mArithOf
#define TAMI_NT_SHAPE_RULE_rir(op) mArithOf
#define TAMI_NT_SHAPE_RULE_rrr(op) mArithOf
#define TAMI_NT_PASTED(X, op, lt, rt, dt, l, r, d) \
  X(op, op##_##lt##rt##dt, TAMI_NT_SHAPE_RULE_##lt##rt##dt(op), l, r, d)
#define TAMI_NT_LETTERED(X, op, lt, rt, dt, l, r, d) TAMI_NT_PASTED(X, op, lt, rt, dt, l, r, d)
// pow has no template: the interpreter computes it.
#define TAMI_NT_KEEP_add(x) x
#define TAMI_NT_KEEP_sub(x) x
#define TAMI_NT_KEEP_mult(x) x
#define TAMI_NT_KEEP_div(x) x
#define TAMI_NT_KEEP_mod(x) x
#define TAMI_NT_KEEP_pow(x)
#define TAMI_NT_KEEP_eq(x) x
#define TAMI_NT_KEEP_neq(x) x
#define TAMI_NT_KEEP_lt(x) x
#define TAMI_NT_KEEP_gt(x) x
#define TAMI_NT_KEEP_lteq(x) x
#define TAMI_NT_KEEP_gteq(x) x
#define TAMI_NT_KEEP_or_(x) x
#define TAMI_NT_KEEP_and_(x) x
#define TAMI_NT_BINARY(X, op, l, r, d) \
  TAMI_NT_KEEP_##op(                   \
      TAMI_NT_LETTERED(X, op, TAMI_NT_ROW_LETTER_##l, TAMI_NT_ROW_LETTER_##r, TAMI_NT_ROW_LETTER_##d, l, r, d))
// clang-format on

#define TAMI_NT_ENUM(name) NT_##name,
#define TAMI_NT_RULE_ENUM(name, rule) NT_##name,
#define TAMI_NT_ROW_ENUM(op, name, rule, l, r, d) NT_##name,
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_ENUM, op, l, r, d)
enum NtTemplate : int {
  TAMI_NT_CONTROL_TEMPLATES(TAMI_NT_ENUM) TAMI_NT_RULE_TEMPLATES(TAMI_NT_RULE_ENUM)
      TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X) NT_COUNT
};
#undef TAMI_NT_ENUM
#undef TAMI_NT_RULE_ENUM
#undef TAMI_NT_ROW_ENUM
#undef TAMI_NT_ROW_X

// The template of a binary entry's operation by opcode and type variant
// (rules.h's mTypeBits of left, right and result).
NtTemplate nt_binaryTemplate(int opcode, int variant);
const char* nt_templateName(NtTemplate t);
// The function of rules.h or rstack.h whose rule the template restates; ""
// for one that restates none.
const char* nt_templateRule(NtTemplate t);

#ifdef TAMI_CODE_COUNTS
// The count the code of a template adds one to each time it runs, written
// when the process ends as lines "native:name count" into a file of its own
// in the folder TAMI_CODE_COUNTS names.
std::uint64_t* nt_templateCounter(NtTemplate t);
#endif

}  // namespace tami
