#pragma once
// The binary opcodes' operand rows: for each opcode, every pair of operand
// types a compiled program can give it and the type of its result. The
// compiler's operator rules (kBinaryRules in compiler/expr.cpp) are checked
// against these rows when it is built, and the run loop has a specialised
// handler for exactly the number rows: an instruction of any other shape (a
// store built by hand) runs through its family's generic handler.
#include "core/sym.h"
#include "icode/statement.h"

namespace tami {

// X(opcode, left, right, result), the types by name.
// clang-format off
#define TAMI_WIDER_ROWS(X, op) \
  X(op, int, int, int) X(op, int, rat, rat) X(op, rat, int, rat) X(op, rat, rat, rat)
#define TAMI_TRUTH_ROWS(X, op) \
  X(op, int, int, rat) X(op, int, rat, rat) X(op, rat, int, rat) X(op, rat, rat, rat)
#define TAMI_NUMBER_OPERATOR_ROWS(X)                                                          \
  TAMI_WIDER_ROWS(X, add) TAMI_WIDER_ROWS(X, sub) TAMI_WIDER_ROWS(X, mult)                    \
  TAMI_WIDER_ROWS(X, div) X(mod, int, int, int) X(pow, int, int, int) X(pow, rat, int, rat)   \
  TAMI_TRUTH_ROWS(X, eq) TAMI_TRUTH_ROWS(X, neq) TAMI_TRUTH_ROWS(X, lt) TAMI_TRUTH_ROWS(X, gt) \
  TAMI_TRUTH_ROWS(X, lteq) TAMI_TRUTH_ROWS(X, gteq) TAMI_TRUTH_ROWS(X, or_)                   \
  TAMI_TRUTH_ROWS(X, and_)
#define TAMI_TEXT_OPERATOR_ROWS(X) X(cat, str, str, str) X(seq, str, str, rat) X(sneq, str, str, rat)
// clang-format on

struct OperatorRow {
  int opcode;
  int left;
  int right;
  int result;
};

inline constexpr OperatorRow kOperatorRows[] = {
#define TAMI_OPERATOR_ROW(op, l, r, d) {OP_##op, T_##l, T_##r, T_##d},
    TAMI_NUMBER_OPERATOR_ROWS(TAMI_OPERATOR_ROW) TAMI_TEXT_OPERATOR_ROWS(TAMI_OPERATOR_ROW)
#undef TAMI_OPERATOR_ROW
};

// The result type of an opcode with these operand types, or T_null when no
// row has them.
constexpr int operator_result(int opcode, int left, int right) {
  for (const OperatorRow& row : kOperatorRows)
    if (row.opcode == opcode && row.left == left && row.right == right) return row.result;
  return T_null;
}

}  // namespace tami
