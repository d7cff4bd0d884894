// One expression compiled on its own beside a compiled program in read mode,
// as the debugger's evaluation does at a stop: its value by the run's own
// handlers, its refusals in the compiler's words, and the program's compile
// state exactly as it was whatever the expression did.
#include "compiler/scratch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compile_fixture.h"
#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "interp/re.h"
#include "lexer/indentstack.h"
#include "report/err.h"
#include "report/global.h"

namespace tami {
namespace {

// Holds a compiled program in read mode and the variables an expression may name, much as a stop
// in a run would offer them. The fixture owns these syms; ScratchExpression gets plain pointers,
// so mVisible must outlive it.
class Scratch : public compiletest::Compile {
 protected:
  void SetUp() override {
    Compile::SetUp();
    mCompile(
        "rout twice: int (n: int)\n  return 2 * n\n"
        "rout main\n  def x: int <- 1\n  _prim_cout twice(x)\n");
    ASSERT_EQ(gnErrors, 0);
    icm_reset();
    // Order matters: the first sym of a name wins, so x is the int 7 and the str x added last
    // stays hidden.
    mVisible.push_back(mVariable("x", T_int, 7, 0.0f, ""));
    mVisible.push_back(mVariable("r", T_rat, 0, 0.5f, ""));
    mVisible.push_back(mVariable("s", T_str, 0, 0.0f, "ab"));
    mVisible.push_back(mVariable("x", T_str, 0, 0.0f, "a global x, hidden"));
  }

  std::unique_ptr<sym> mVariable(const char* name, int type, std::int32_t i, float r, const char* s) {
    std::unique_ptr<sym> v = sym_new(name);
    v->representation = REP_identifier;
    v->type = type;
    v->i = i;
    v->r = r;
    v->s = s;
    return v;
  }

  // The value as the console prints it, or the refusal, or the run's report.
  std::string mEvaluate(const std::string& text) {
    std::vector<const sym*> visible;
    for (const auto& v : mVisible) visible.push_back(v.get());
    // With twice visible, a call to it is refused by name rather than as an undeclared identifier.
    visible.push_back(scope_global_search("twice"));
    ScratchExpression e(text, visible);
    // The refusal is read first; the run and its result are for an expression that compiled.
    if (!e.refusal().empty()) return "refused: " + e.refusal();
    try {
      re_runScratch(e.code());
    } catch (const err_unwind&) {
      return "report: " + e.report();
    }
    std::string out;
    re_coutText(*e.result(), out);
    return out;
  }

  std::vector<std::unique_ptr<sym>> mVisible;
};

// Comparisons give 1.000000 or 0.000000. In the row without parentheses the final test is
// therefore 0 or 1 against 5, true whatever x is; with parentheses it is 1 and 0, as 7 < 5 fails.
// -x mod 4 comes out negative, not as 1, and 2 ^ 31 wraps to the lowest 32-bit int.
TEST_F(Scratch, AnExpressionHasTheValueTheConsoleWouldPrint) {
  const struct {
    const char* text;
    const char* value;
  } cases[] = {
      {"x * 2 + 1", "15"},
      {"x > 3 and x < 5", "1.000000"},  // (x > (3 and x)) < 5
      {"(x > 3) and (x < 5)", "0.000000"},
      {"r * x", "3.500000"},
      {"int (r * x)", "3"},
      {"s & str x", "ab7"},
      {"s & nl", "ab\n"},
      {"s = \"ab\"", "1.000000"},
      {"-x mod 4", "-3"},
      {"  x\n\n", "7"},
      {"2 ^ 31", "-2147483648"},
  };
  for (const auto& c : cases) EXPECT_EQ(mEvaluate(c.text), c.value) << c.text;
}

// twice(s) answers F33 and not the refusal of the call, so the argument's type is checked first.
// The last row compiles and fails in the run instead, since x - 7 is 0.
TEST_F(Scratch, WhatCouldChangeTheRunOrCannotBeCompiledIsRefused) {
  const struct {
    const char* text;
    const char* answer;
  } cases[] = {
      {"twice(x) + 1", "refused: the call of twice is not evaluated"},
      {"twice(s)", "refused: F33"},
      {"x <- 2", "refused: an assignment is not evaluated"},
      {"_prim_cin x", "refused: `_prim_cin` begins a statement"},
      {"x +", "refused: F09: Invalid expression"},
      {"x & s", "refused: F11"},
      {"y + 1", "refused: F02: Undeclared identifier: y"},
      {"x y", "refused: F06: Missing end-of-line: y"},
      {"x\ny", "refused: one expression, on one line"},
      {"$other", "refused: P04"},
      {"((((x", "refused: F08"},
      {"", "refused: there is no expression"},
      {"x / (x - 7)", "report: R03: Divide by zero attempted"},
  };
  for (const auto& c : cases) {
    const std::string answer = mEvaluate(c.text);
    // rfind with position 0 can match at the start alone, so the answer needs the listed text as
    // its prefix and may go on after it.
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << c.text << ": " << answer;
  }
}

TEST_F(Scratch, TheProgramsCompileStateIsAsItWas) {
  // The store's address is compared as well as its last index, so a store left swapped or
  // reallocated would show. The texts cover a value, a failed run and several refusals, since each
  // way out must leave the same state behind.
  const statement* store = gvProgram.data();
  const int last = gxLast, symbols = scope_symbol_count(), errors = gnErrors, line = gnCurrentLine;
  const std::string file = gsCurrentFilename;
  sym* twice = scope_global_search("twice");
  const std::size_t locals = twice->rout->locals.size();
  for (const char* text : {"x * 2", "x / 0", "twice(x)", "y", "(((", "x <- 1"}) mEvaluate(text);
  EXPECT_EQ(gvProgram.data(), store);
  EXPECT_EQ(gxLast, last);
  EXPECT_EQ(gxCurr, 0);
  EXPECT_TRUE(icm_isReadMode());
  EXPECT_EQ(scope_symbol_count(), symbols);
  EXPECT_EQ(scope_global_search("x"), nullptr);  // main's x is in no scope once main is compiled
  EXPECT_EQ(gnErrors, errors);
  EXPECT_EQ(gnCurrentLine, line);
  EXPECT_EQ(gsCurrentFilename, file);
  EXPECT_EQ(twice->rout->locals.size(), locals);
  EXPECT_FALSE(err_capturing());
}

}  // namespace
}  // namespace tami
