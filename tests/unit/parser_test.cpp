// The compiler in process: what the listing cannot show (which symbol an
// operand is), inputs too large for a golden folder, and a second compile in
// the same process starting from a clean state.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "compiler/parser.h"
#include "core/scope.h"
#include "core/sym.h"
#include "driver/phases.h"
#include "icode/icm.h"
#include "icode/tempgen.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "lexer/lex.h"
#include "report/err.h"
#include "report/global.h"

#include "compile_fixture.h"

namespace tami {
namespace {

using compiletest::Compile;

TEST_F(Compile, EveryUseOfALiteralTextIsOneSymbol) {
  mCompile(
      "rout main\n"
      "  def a : int, s : str, r : rat\n"
      "  a <- 5\n  a <- 5\n  s <- \"x\"\n  s <- \"x\"\n  r <- 1.50\n  r <- 1.500000000000\n");
  ASSERT_EQ(gnErrors, 0);
  std::vector<statement> sets = mAll(OP_set);
  ASSERT_EQ(sets.size(), 9u);
  EXPECT_EQ(sets[3].operand2, sets[4].operand2);
  EXPECT_EQ(sets[5].operand2, sets[6].operand2);
  // A str literal is named with its quotes, so no identifier can reach it.
  EXPECT_EQ(scope_global_search("\"x\""), sets[5].operand2);
  EXPECT_EQ(scope_global_search("x"), nullptr);
  EXPECT_EQ(sets[5].operand2->s, "x");
  // Interning is by token text: 1.50 is padded to ten digits, the longer one is not.
  EXPECT_NE(sets[7].operand2, sets[8].operand2);
  EXPECT_EQ(sets[7].operand2->r, sets[8].operand2->r);
}

TEST_F(Compile, AnEmptySourceHoldsTheFixedLayoutAndOneLineRecord) {
  // F24 keeps the listing from being written, so only the store can show it.
  mCompile("");
  EXPECT_EQ(gnErrors, 1);
  ASSERT_EQ(gxLast, 3);
  EXPECT_EQ(gvProgram[0].opcode, OP_nop);
  EXPECT_EQ(gvProgram[1].opcode, OP_stop);
  EXPECT_EQ(gvProgram[2].opcode, OP_line);
  ASSERT_NE(gvProgram[2].operand2, nullptr);
  EXPECT_EQ(gvProgram[2].operand2->s, "");
  mCompile("", /*fast=*/true);
  EXPECT_EQ(gnErrors, 1);
  EXPECT_EQ(gxLast, 2);
}

TEST_F(Compile, ALineOf200000LabelsIsWalkedWithoutRecursion) {
  // Block comments join the physical lines into one source line; recursing per
  // label would overflow the native stack long before the end of it.
  std::string line;
  for (int k = 0; k < 200000; ++k) line += "#again {\n}";
  mCompile("rout main\n  " + line + " _prim_cout 1\n", /*fast=*/true);
  ASSERT_EQ(gnErrors, 0);
  std::vector<statement> outs = mAll(OP_cout);
  ASSERT_EQ(outs.size(), 1u);
  sym* label = scope_global_search("again");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->type, T_label);
  EXPECT_EQ(label->fixed, 1);
  EXPECT_EQ(gvProgram[static_cast<std::size_t>(label->i)].opcode, OP_cout);
}

TEST_F(Compile, ASecondCompileInTheSameProcessStartsClean) {
  // The placeholder of an invalid expression is made once per compile: a symbol
  // kept from the first compile would be freed memory in the second.
  const std::string text = "rout main\n  def s : str <- )\n";
  mCompile(text);
  EXPECT_EQ(gnErrors, 2);  // F09, then F06 for the ")"
  int first = gxLast;
  mCompile(text);
  EXPECT_EQ(gnErrors, 2);
  EXPECT_EQ(gxLast, first);
  std::vector<statement> sets = mAll(OP_set);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(sets[0].operand2, scope_global_search("<invalid expression>"));
  EXPECT_EQ(gvProgram[0].opcode, OP_call);
}

// Reports name a token that has no text, and a type, as the listing of
// names gives them; a wrong index into either table shows here.
TEST_F(Compile, ReportsNameTokensAndTypesByTheirListedNames) {
  const std::pair<const char*, const char*> rows[] = {
      {"rout main\n  def\n", "** Error F40: Name missing: <eol>\n"},
      {"rout main\n  def x\n", "** Error F17: Missing type definition operator: <eol>\n"},
      {"rout main\n  def i : int <- int 5\n", "** Error F05: Unnecessary type conversion: int\n"},
      {"rout main\n  def r : rat <- rat 1.5\n", "** Error F05: Unnecessary type conversion: rat\n"},
      {"rout main : str\n  return \"a\"\n", "** Error F26: 'main' return type should be void, not: str\n"},
      {"rout main\n  # nl\n", "** Error F11: Type is incompatible: str\n"},
      {"rout main\n  goto main\n", "** Error F11: Type is incompatible: routine\n"},
  };
  for (const auto& [source, report] : rows) {
    SCOPED_TRACE(source);
    ::testing::internal::CaptureStderr();
    mCompile(source, /*fast=*/true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), report);
  }
  EXPECT_EXIT(mCompile("rout main\n  5 x\n", /*fast=*/true), ::testing::ExitedWithCode(0),
              "^\\*\\* Error F12: Invalid parsing point: <int_literal>\n");
}

// Each binary operator with the operand types that tell its rule apart: the
// opcode chosen (the str form where there is one), the result type, and
// whether the operands were refused. The listing prints neither the result
// type of a temporary nor, after an error, anything at all.
struct OperatorCase {
  const char* expression;
  int opcode;
  int resultType;
  int errors;
};

void PrintTo(const OperatorCase& c, std::ostream* out) { *out << c.expression; }

class Operators : public Compile, public ::testing::WithParamInterface<OperatorCase> {};

TEST_P(Operators, PickOpcodeResultTypeAndRefusal) {
  const OperatorCase& c = GetParam();
  mCompile(std::string("rout main\n  def i : int, r : rat, s : str\n  _prim_cout ") + c.expression + "\n",
           /*fast=*/true);
  EXPECT_EQ(gnErrors, c.errors);
  std::vector<statement> found = mAll(c.opcode);
  ASSERT_EQ(found.size(), 1u) << c.expression;
  ASSERT_NE(found[0].operand1, nullptr);
  EXPECT_EQ(found[0].operand1->type, c.resultType) << c.expression;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Operators,
    ::testing::Values(OperatorCase{"i + i", OP_add, T_int, 0}, OperatorCase{"i - r", OP_sub, T_rat, 0},
                      OperatorCase{"r * i", OP_mult, T_rat, 0}, OperatorCase{"i / i", OP_div, T_int, 0},
                      OperatorCase{"i + s", OP_add, T_int, 1}, OperatorCase{"i or i", OP_or_, T_rat, 0},
                      OperatorCase{"r and s", OP_and_, T_rat, 1}, OperatorCase{"s & s", OP_cat, T_str, 0},
                      OperatorCase{"s & i", OP_cat, T_str, 1}, OperatorCase{"i mod i", OP_mod, T_int, 0},
                      OperatorCase{"r mod i", OP_mod, T_rat, 1}, OperatorCase{"r ^ i", OP_pow, T_rat, 0},
                      OperatorCase{"i ^ r", OP_pow, T_int, 1}, OperatorCase{"s = s", OP_seq, T_rat, 0},
                      OperatorCase{"s <> s", OP_sneq, T_rat, 0}, OperatorCase{"i = r", OP_eq, T_rat, 0},
                      OperatorCase{"i <> s", OP_neq, T_rat, 1}, OperatorCase{"i < r", OP_lt, T_rat, 0},
                      // An ordering of two strs is refused once, early, and keeps its number opcode.
                      OperatorCase{"s < s", OP_lt, T_rat, 1}, OperatorCase{"s > i", OP_gt, T_rat, 2},
                      OperatorCase{"r <= i", OP_lteq, T_rat, 0}, OperatorCase{"i >= s", OP_gteq, T_rat, 1}));

}  // namespace
}  // namespace tami
