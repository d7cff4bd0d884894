#pragma once
// The native tier's templates by name: one per kind of entry the translator
// writes machine code for, and one per number row of the binary operators
// but pow (which the interpreter computes). The coverage build counts the
// runs of each, as the run loop counts its codes, so that `make coverage`
// lists a template that no test runs.
#include "icode/operators.h"

namespace tami {

// clang-format off
#define TAMI_NT_TEMPLATES(X)                                                     \
  X(line) X(stop) X(jump) X(cond) X(call) X(ret) X(push) X(pushRun) X(pop) X(popRun) X(frame) \
  X(set_ii) X(set_ir) X(set_ri) X(set_rr) X(neg_i) X(neg_r) X(branch) X(compareBranch) X(boundary)
#define TAMI_NT_ROW_LETTER_int i
#define TAMI_NT_ROW_LETTER_rat r
// X(op, name, l, r, d): the row's template name (op and the types' letters,
// add_iir) and its types by name.
#define TAMI_NT_PASTED(X, op, lt, rt, dt, l, r, d) X(op, op##_##lt##rt##dt, l, r, d)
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
#define TAMI_NT_ROW_ENUM(op, name, l, r, d) NT_##name,
#define TAMI_NT_ROW_X(op, l, r, d) TAMI_NT_BINARY(TAMI_NT_ROW_ENUM, op, l, r, d)
enum NtTemplate : int { TAMI_NT_TEMPLATES(TAMI_NT_ENUM) TAMI_NUMBER_OPERATOR_ROWS(TAMI_NT_ROW_X) NT_COUNT };
#undef TAMI_NT_ENUM
#undef TAMI_NT_ROW_ENUM
#undef TAMI_NT_ROW_X

// The template of a binary entry's operation by opcode and type variant
// (rules.h's mTypeBits of left, right and result).
NtTemplate nt_binaryTemplate(int opcode, int variant);

#ifdef TAMI_CODE_COUNTS
// The count the code of a template adds one to each time it runs, written
// when the process ends as lines "native:name count" into a file of its own
// in the folder TAMI_CODE_COUNTS names.
std::uint64_t* nt_templateCounter(NtTemplate t);
#endif

}  // namespace tami
