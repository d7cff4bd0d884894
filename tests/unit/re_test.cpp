// The interpreter on hand-built stores: each test builds the instructions a
// compiler would emit, runs them and reads the symbols or the output, once
// through the decoded handlers and once through the family handlers.
#include "interp/re.h"
#include "store_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "report/err.h"
#include "report/global.h"

namespace tami {
namespace {

using namespace storetest;

// Programs are built with Put, which appends one instruction, and Next, the index the following
// one will get. Indices count from 0 and a line instruction takes one too, so inserting or
// removing an instruction shifts every hand-written label number after it.
class Run : public EachHandlerSet {
 protected:
  sym* Int(std::int32_t v) { return Literal(v); }
  sym* Rat(float v) { return Literal(v); }
  // With fixed at 1 the label is one that jump accepts. With 0 it still carries an index, which
  // cond follows without complaint, while jump reports R02 with the label's name.
  sym* Label(int index, int fixed = 1, const char* name = "here") { return FixedLabel(index, fixed, name); }
  // The entry 0 is a placeholder. A test stores the real one in rout->entry once it reaches the
  // routine's body, since the call that names the routine is placed before that index is known.
  sym* Rout(const char* name) { return RoutineAt(name, 0); }
};

// ---- control transfer ----

TEST_P(Run, MainRunsAndReturnsToTheStop) {
  sym* main = Rout("main");
  Put(OP_call, main);
  Put(OP_stop);
  main->rout->entry = Next();
  Put(OP_cout, Str("in main"));
  Put(OP_ret);
  Put(OP_cout, Str("never run"));
  EXPECT_EQ(GoOutput(), "in main");
  EXPECT_EQ(gxCurr, 2);  // the fetch position after the stop at index 1
}

// The stop is met two calls deep, with x on the local stack and 4 on the return stack. Neither ret
// may run, so the text after the inner call must not appear, and the entries left on the stacks
// must not be reported as an error.
TEST_P(Run, StopInANestedCallEndsTheRunAtOnce) {
  sym* main = Rout("main");
  sym* inner = Rout("inner");
  sym* x = Var(T_int, "x");
  Put(OP_call, main);
  Put(OP_stop);
  main->rout->entry = Next();
  Put(OP_pushl, x);
  Put(OP_call, inner);
  Put(OP_cout, Str("after inner"));
  Put(OP_ret);
  inner->rout->entry = Next();
  Put(OP_pushr, Int(4));
  Put(OP_cout, Str("inner"));
  Put(OP_stop);
  Put(OP_ret);
  EXPECT_EQ(GoOutput(), "inner");
}

// A condition is false just when all 32 bits are zero. So -0.0 (sign bit set), nan and the
// denormal 1e-45 all branch to the true label, although -0.0 compares equal to 0.0 and counts as
// false for the or instruction.
TEST_P(Run, CondTestsTheRawBits) {
  struct Row {
    const char* what;
    bool isRat;
    std::int32_t i;
    float r;
    bool taken;
  };
  const Row rows[] = {
      {"int 0", false, 0, 0, false},        {"int 1", false, 1, 0, true},       {"int -1", false, -1, 0, true},
      {"rat 0.0", true, 0, 0.0f, false},    {"rat -0.0", true, 0, -0.0f, true}, {"rat nan", true, 0, kNan, true},
      {"rat 1e-45", true, 0, 1e-45f, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row needs a new store, because its labels 2 and 4 are absolute and hold only if the
    // cond lands at index 0.
    Fresh();
    sym* c = row.isRat ? Rat(row.r) : Int(row.i);
    // Neither label is fixed, which shows that cond goes by the index alone.
    sym* yes = Label(2, 0);
    sym* no = Label(4, 0);
    Put(OP_cond, c, yes, no);
    Put(OP_stop);
    Put(OP_cout, Str("true"));  // 2
    Put(OP_stop);
    Put(OP_cout, Str("false"));  // 4
    Put(OP_stop);
    EXPECT_EQ(GoOutput(), row.taken ? "true" : "false");
  }
}

TEST_P(Run, JumpFollowsAFixedLabel) {
  sym* target = Label(3);
  Put(OP_jump, target);
  Put(OP_cout, Str("skipped"));
  Put(OP_stop);
  Put(OP_cout, Str("landed"));  // 3
  Put(OP_stop);
  EXPECT_EQ(GoOutput(), "landed");
}

TEST_P(Run, JumpToAnUndefinedLabelIsR02WithItsName) {
  Line("prog.tam", 7);
  // Index 0 does exist (the line instruction is there), so the report comes from the label not
  // being fixed and not from its index being out of bounds.
  Put(OP_jump, Label(0, 0, "nowhere"));
  Put(OP_stop);
  // EXPECT_EXIT runs Go in a child process, so the interpreter's exit ends the child and not the
  // test program. The pattern is matched against the child's stderr; a fatal error exits with code
  // 0, so the text is what tells it from a normal end.
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(prog\\.tam:7\\) R02: Jump was not defined by a label: nowhere\n"
              "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

TEST_P(Run, RunningOffTheEndIsR06WithItsContinuation) {
  // A jump to the index just past the last instruction is accepted; the
  // fetch after it finds nothing.
  Line("prog.tam", 3);
  // The line is at 0 and this jump at 1, so 2 is the first index without an instruction.
  Put(OP_jump, Label(2));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(prog\\.tam:3\\) R06: End of file prematurely reached\n"
              "\\*\\* \\(continued\\.\\.\\.\\) Program must be terminated with a \"stop\" instruction\n"
              "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

TEST_P(Run, JumpBeyondTheEndIsI04) {
  // Two instructions make 2 the last index a jump accepts, the one just past the end. 3 is one
  // further and is refused at the jump itself, before a fetch could report R06.
  Put(OP_jump, Label(3));
  Put(OP_stop);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "I04: Current intermediate code index out of bounds");
}

TEST_P(Run, RetWithoutACallIsR05) {
  Put(OP_ret);
  Put(OP_stop);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R05: Return attempt failed; Stack empty\n");
}

TEST_P(Run, AnInvalidOpcodeIsR01WithoutDetail) {
  Put(41);
  // The line end directly after the message, followed by the fatal notice, proves that no detail
  // was appended. The closing parenthesis before R01 belongs to the position.
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "\\) R01: Invalid instruction encountered\n\\*\\* Fatal");
}

TEST_P(Run, ReportsBeforeTheFirstLineShowLineZeroAndTheCompilersFile) {
  gsCurrentFilename = "prog.tam";
  // The run must not take over this line number: the report shows 0 until a line instruction runs,
  // while the file name set above is kept.
  gnCurrentLine = 12;  // where the compiler stopped
  Put(OP_popr, Var(T_int));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(prog\\.tam:0\\) R05: Attempted to pop from empty stack\n");
}

TEST_P(Run, LineInstructionsSetThePositionOfReports) {
  Line("main.tam", 2);
  Line("lib.tam", 40);
  Line("lib.tam", 41);
  Put(OP_div, Var(T_int), Int(1), Int(0));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(lib\\.tam:41\\) R03: Divide by zero attempted\n");
}

TEST_P(Run, FastModeReportsCarryNoPosition) {
  Put(OP_popl, Var(T_int));
  // Fast mode drops the whole parenthesised position, so the code follows "Error" directly, with
  // no "(file:line)" between them.
  gbFast = 1;
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error R05: Attempted to pop from empty stack\n");
}

TEST_P(Run, OutputBeforeAFatalErrorIsFlushed) {
  Put(OP_cout, Str("kept"));
  Put(OP_ret);
  // The dying child writes into the file that captures the parent's stdout;
  // only what its exit flushed can be there.
  ::testing::internal::CaptureStdout();
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R05");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "kept");
}

// ---- calling convention and recursion ----

// f(n) = n < 2 ? n : f(n-1) + f(n-2), compiled as the compiler would: the
// locals n and the live temporaries are saved around each inner call.
TEST_P(Run, RecursionKeepsLocalsAndLiveTemporaries) {
  sym* main = Rout("main");
  sym* f = Rout("f");
  f->rout->returnType = T_int;
  // A variable is one symbol shared by all activations of f, so an inner call overwrites n, a, b
  // and s. Whatever is read after a call has to be on the local stack across it.
  sym* n = Var(T_int, "n");
  sym* c = Var(T_rat, "__r0");
  sym* a = Var(T_int, "__i0");
  sym* b = Var(T_int, "__i1");
  sym* s = Var(T_int, "__i2");
  sym* result = Var(T_int, "__i0main");
  Put(OP_call, main);
  Put(OP_stop);
  main->rout->entry = Next();
  // The argument travels on the return stack, the same one that brings the result back. f pops it
  // into n first, so the stack is level again before f pushes its own result.
  Put(OP_pushr, Int(20));
  Put(OP_call, f);
  Put(OP_popr, result);
  Put(OP_cout, result);
  Put(OP_ret);
  f->rout->entry = Next();
  Put(OP_popr, n);
  Put(OP_lt, c, n, Int(2));
  // Both targets lie ahead of the cond, so the labels are made empty here and get their index when
  // the code they name is reached. They must be filled in before the run starts.
  sym* recurse = Label(0, 0);
  sym* base = Label(0, 0);
  Put(OP_cond, c, base, recurse);
  base->i = Next();
  Put(OP_pushr, n);
  Put(OP_ret);
  recurse->i = Next();
  Put(OP_sub, a, n, Int(1));
  Put(OP_pushr, a);
  Put(OP_pushl, n);
  Put(OP_call, f);
  // The local is restored before the result is taken. The two orders do not disturb each other
  // because they use different stacks.
  Put(OP_popl, n);
  Put(OP_popr, a);
  Put(OP_sub, b, n, Int(2));
  Put(OP_pushr, b);
  Put(OP_pushl, n);
  Put(OP_pushl, a);  // the left operand is live across the second call
  Put(OP_call, f);
  // Locals come back in the reverse of the order they were pushed: a was pushed last, so it is
  // popped first. Both are ints, so swapping the two pops would raise no R04 and would just
  // exchange the values.
  Put(OP_popl, a);
  Put(OP_popl, n);
  Put(OP_popr, b);
  Put(OP_add, s, a, b);
  Put(OP_pushr, s);
  Put(OP_ret);
  EXPECT_EQ(GoOutput(), "6765");
}

// A pop does not convert, unlike set, which would turn the int 1 into the rat 1.0. The report
// names the type found on the stack, not the one the destination wanted.
TEST_P(Run, PopDemandsTheExactType) {
  Put(OP_pushr, Int(1));
  Put(OP_popr, Var(T_rat));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R04: Destination of pop must match type on stack: int\n");
}

TEST_P(Run, PopOfAStrIntoAnIntNamesStr) {
  Put(OP_pushl, Str("x"));
  Put(OP_popl, Var(T_int));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R04: Destination of pop must match type on stack: str\n");
}

// A text destination must run the same two checks as a number: the type of the top entry in the
// first half, an empty stack in the second.
TEST_P(Run, PopOfATextDemandsAText) {
  Put(OP_pushr, Int(1));
  Put(OP_popr, Var(T_str));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R04: Destination of pop must match type on stack: int\n");
  Fresh();
  Put(OP_popl, Var(T_str));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R05: Attempted to pop from empty stack\n");
}

TEST_P(Run, LocalAndReturnStacksAreSeparate) {
  // The pushed int has the type that the pop asks for, so if both instructions shared a stack the
  // pop would succeed.
  Put(OP_pushl, Int(1));
  Put(OP_popr, Var(T_int));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R05: Attempted to pop from empty stack\n");
}

TEST_P(Run, EndlessRecursionEndsWithR11) {
  sym* f = Rout("f");
  Put(OP_call, f);
  Put(OP_stop);
  f->rout->entry = Next();
  // The line instruction is inside the recursion and runs at each level, so the report carries
  // this position when the limit is hit.
  Line("deep.tam", 5);
  Put(OP_call, f);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(deep\\.tam:5\\) R11: Too many nested calls\n"
              "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

// R11 comes at the call that would make 50,000,001 active calls, not one
// earlier or later: at exactly 50,000,000 the routine reports the non-fatal
// R09, beyond it the fatal R03. The same when the depth travels as each
// call's argument, which the decoded form passes straight to the parameter.
TEST_P(Run, R11ComesAtTheSameDepth) {
  for (bool byArgument : {false, true}) {
    SCOPED_TRACE(byArgument ? "the depth as the argument" : "no argument");
    Fresh();
    sym* f = Rout("f");
    // Without an argument the count lives in this symbol across all the calls and relies on a new
    // variable starting at 0. With an argument the 0 pushed below starts it, so both forms count
    // alike.
    sym* depth = Var(T_int, "depth");
    sym* t = Var(T_rat, "t");
    if (byArgument) Put(OP_pushr, Int(0));
    Put(OP_call, f);
    Put(OP_stop);
    f->rout->entry = Next();
    if (byArgument) Put(OP_popr, depth);
    Put(OP_add, depth, depth, Int(1));  // the active calls, this one included
    Put(OP_eq, t, depth, Int(static_cast<std::int32_t>(kMaxActiveCalls)));
    // Next() is evaluated before the cond is placed, so it is the cond's own index: + 1 is the
    // instruction right after it and + 2 skips that one. At depth 50,000,000 the fio runs; at any
    // other depth it is stepped over.
    Put(OP_cond, t, Label(Next() + 1), Label(Next() + 2));
    Put(OP_fio, Int(2), Int(99), Str(""));  // R09, and the run goes on
    Put(OP_gt, t, depth, Int(static_cast<std::int32_t>(kMaxActiveCalls)));
    Put(OP_cond, t, Label(Next() + 1), Label(Next() + 2));
    // Reached just when a call beyond the limit was allowed. Its fatal R03 would then take the
    // place of R11 in the output.
    Put(OP_div, depth, depth, Int(0));
    if (byArgument) Put(OP_pushr, depth);
    Put(OP_call, f);
    // The order of the two lines pins the depth from both sides: R11 too early leaves out the R09
    // line, and R11 too late puts R03 where R11 is expected.
    EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0),
                "^\\*\\* Error \\(:0\\) R09: File handle is not valid\n"
                "\\*\\* Error \\(:0\\) R11: Too many nested calls\n");
  }
}

// A report names the last line instruction run: after a jump, the line
// before the jump, not the one placed before the failing instruction; after a
// return, the routine's last line.
TEST_P(Run, AReportNamesTheLastLineRunAfterAJumpAndAfterAReturn) {
  Line("main.tam", 1);
  Put(OP_jump, Label(4));
  Line("main.tam", 3);  // 2: skipped
  Put(OP_stop);
  Put(OP_div, Var(T_int), Int(1), Int(0));  // 4
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(main\\.tam:1\\) R03");

  Fresh();
  sym* lib = Rout("lib");
  // The call is at 1 and the mod at 2, with no line instruction between them. The return does not
  // bring back the caller's position, so main.tam:1 is no longer current when the mod fails.
  Line("main.tam", 1);
  Put(OP_call, lib);
  Put(OP_mod, Var(T_int), Int(1), Int(0));  // 2, after the return
  Put(OP_stop);
  lib->rout->entry = Next();
  Line("lib.tam", 10);
  Put(OP_ret);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(lib\\.tam:10\\) R03");

  // A loop whose condition fails at its second test: the body's last line.
  Fresh();
  sym* i = Var(T_int, "i");
  sym* t = Var(T_rat, "t");
  Line("loop.tam", 1);
  Put(OP_lt, t, i, Int(1));  // 1: the test
  Put(OP_cond, t, Label(3), Label(6));
  Line("loop.tam", 2);  // 3: the body
  Put(OP_add, i, i, Int(1));
  Put(OP_jump, Label(1));
  Put(OP_div, i, i, Int(0));  // 6
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(loop\\.tam:2\\) R03");
}

// A transfer into the middle of a sequence that runs as one entry runs only
// the rest of it: the cond without the comparison before it, the later pushes
// of a run, the instruction after a line without the line.
TEST_P(Run, AJumpIntoTheMiddleOfAFusedSequenceRunsTheRestOfIt) {
  sym* t = Var(T_rat, "t");
  sym* x = Var(T_int, "x");
  sym* y = Var(T_int, "y");
  // The set converts to the type of t, which becomes 1.0. If the lt at 2 ran after all, it would
  // store 0 for 1 < 0 and the cond would go to the stop at 5, leaving x and y without their
  // values.
  Put(OP_set, t, Int(1));
  Put(OP_jump, Label(3));
  Put(OP_lt, t, Int(1), Int(0));        // never run, so t stays 1
  Put(OP_cond, t, Label(4), Label(5));  // 3
  Put(OP_jump, Label(6));               // 4
  Put(OP_stop);
  Put(OP_jump, Label(8));  // 6
  Put(OP_pushr, Int(7));   // never run
  Put(OP_pushr, Int(8));   // 8
  Put(OP_pushr, Int(9));
  Put(OP_popr, x);
  Put(OP_popr, y);
  Put(OP_stop);
  Go();
  // The last value pushed is popped first, so x gets 9 and y gets 8. These two would hold even if
  // the push of 7 had run as well.
  EXPECT_EQ(x->i, 9);
  EXPECT_EQ(y->i, 8);
  // This is the check that catches an extra push: a 7 pushed by mistake would still be lying on
  // the return stack.
  EXPECT_EQ(rstack_count(mRun.mReturnStack), 0);

  Fresh();
  Line("fused.tam", 3);
  // The line is at 0, this jump at 1 and the skipped line at 2, so the target is the popr itself.
  // A report naming never.tam:99 would mean that the skipped line had run.
  Put(OP_jump, Label(3));
  Line("never.tam", 99);     // the instruction after it has its own entry
  Put(OP_popr, Var(T_int));  // 3
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(fused\\.tam:3\\) R05: Attempted to pop from empty stack\n");
}

// Division and mod by zero inside an entry fused with the set of its result
// and with the line before it: R03 at that line, the set not run.
TEST_P(Run, DivisionByZeroInAFusedEntryReportsAtItsLine) {
  for (int op : {OP_div, OP_mod}) {
    SCOPED_TRACE(gvsTACStrings[op]);
    Fresh();
    sym* tmp = Var(T_int, "tmp");
    sym* v = Var(T_int, "v");
    Line("edge.tam", 7);
    Put(op, tmp, Int(kIntMin), Int(0));
    Put(OP_set, v, tmp);
    Put(OP_stop);
    EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "^\\*\\* Error \\(edge\\.tam:7\\) R03: Divide by zero attempted\n");
  }
}

TEST_P(Run, LeftoversOnTheStacksAreReleasedAndARunCanFollow) {
  Put(OP_pushl, Str("a long text that does not fit in the inline buffer"));
  Put(OP_pushr, Int(3));
  Put(OP_stop);
  Go();
  // The run ended with a text on the local stack and an int on the return stack. If that int
  // outlived this call, the popr below would find an entry of its own type and succeed, and no R05
  // would come.
  re_deinit();
  Fresh();
  Put(OP_popr, Var(T_int));
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R05: Attempted to pop from empty stack");
}

// ---- data instructions ----

struct Val {
  int type;
  // A double holds each 32-bit int and each float exactly, the sign of -0.0 and the infinities
  // included, so one field serves both types without rounding.
  double num;
  const char* text = "";
};
Val I(std::int32_t v) { return {T_int, static_cast<double>(v)}; }
Val R(float v) { return {T_rat, static_cast<double>(v)}; }
Val S(const char* t) { return {T_str, 0, t}; }

// Adds a table-driven form to Run: a row's Val operands become literals through Of, Check runs the
// single instruction on them, and Expect compares the destination by its type.
class Data : public Run {
 protected:
  // Whatever is neither int nor rat becomes a text, T_null too, so Check has to leave out an
  // absent operand before it gets here.
  sym* Of(const Val& v) {
    if (v.type == T_int) return Int(static_cast<std::int32_t>(v.num));
    if (v.type == T_rat) return Rat(static_cast<float>(v.num));
    return Str(v.text);
  }
  // Ints and texts are compared by value and rats by their bits, so 0.0 and -0.0 count as
  // different. For an expected nan any nan will do; a test that cares about a nan's bits has to
  // look at them itself.
  void Expect(const sym* d, const Val& want) {
    ASSERT_EQ(d->type, want.type);
    if (want.type == T_int) {
      EXPECT_EQ(d->i, static_cast<std::int32_t>(want.num));
    }
    if (want.type == T_str) {
      EXPECT_EQ(d->s, want.text);
    }
    if (want.type != T_rat) return;
    float w = static_cast<float>(want.num);
    if (std::isnan(w)) {
      EXPECT_TRUE(std::isnan(d->r));
    } else {
      EXPECT_EQ(Bits(d->r), Bits(w)) << d->r << " vs " << w;
    }
  }
  // Runs `op d, a, b` with d a fresh variable of want's type.
  void Check(int op, const Val& a, const Val& b, const Val& want) {
    Fresh();
    // The destination's type is part of what is tested, since it decides the form of the result: 1
    // / 3 gives 0 in an int and 0.333... in a rat.
    sym* d = Var(want.type, "d");
    // A row with kNone as its second operand gives an instruction with a null third slot, the form
    // that the conversions, set and neg take here.
    Put(op, d, Of(a), b.type == T_null ? nullptr : Of(b));
    Put(OP_stop);
    Go();
    Expect(d, want);
  }
};

const Val kNone{T_null, 0};

// An int result that does not fit becomes kIntMin instead of wrapping: 65536 * 65536 would wrap to
// 0, and -kIntMax - 2 would wrap to kIntMax. -46341 * 46340 = -2147441940 still fits and must stay
// exact. Int division truncates towards zero (-7 / 2 = -3), and mod takes the sign of its left
// operand (-7 mod 3 = -1, 7 mod -3 = 1).
TEST_P(Data, Arithmetic) {
  struct Row {
    int op;
    Val a, b, want;
  };
  const Row rows[] = {
      {OP_add, I(kIntMax), I(1), I(kIntMin)},
      {OP_add, I(-kIntMax), I(-2), I(kIntMin)},
      {OP_add, I(2), R(0.5f), R(2.5f)},
      {OP_sub, I(kIntMin), I(1), I(kIntMin)},
      {OP_sub, I(kIntMin + 1), I(1), I(kIntMin)},
      {OP_mult, I(65536), I(65536), I(kIntMin)},
      {OP_mult, I(-46341), I(46340), I(-2147441940)},
      {OP_mult, R(3e38f), R(10.0f), R(kInf)},
      {OP_mult, R(-3e38f), R(10.0f), R(-kInf)},
      {OP_mult, R(1e-30f), R(1e-30f), R(0.0f)},
      {OP_mult, R(-1e-30f), R(1e-30f), R(-0.0f)},
      {OP_div, I(7), I(2), I(3)},
      {OP_div, I(-7), I(2), I(-3)},
      {OP_div, I(7), I(-2), I(-3)},
      {OP_div, I(kIntMin), I(-1), I(kIntMin)},
      {OP_div, R(7.0f), I(2), R(3.5f)},
      {OP_div, I(1), I(3), I(0)},
      {OP_div, R(1.0f), R(3.0f), R(1.0f / 3.0f)},
      {OP_mod, I(7), I(3), I(1)},
      {OP_mod, I(-7), I(3), I(-1)},
      {OP_mod, I(7), I(-3), I(1)},
      {OP_mod, I(-7), I(-3), I(-1)},
      {OP_mod, I(kIntMin), I(-1), I(0)},
      {OP_mod, I(kIntMin), I(3), I(-2)},
      {OP_mod, R(7.9f), R(3.9f), R(1.0f)},  // truncated to 7 mod 3
      {OP_pow, I(2), I(10), I(1024)},
      {OP_pow, I(2), I(-1), I(0)},
      {OP_pow, I(2), I(31), I(kIntMin)},
      {OP_pow, I(-2), I(31), I(kIntMin)},
      {OP_pow, I(-3), I(3), I(-27)},
      {OP_pow, R(2.0f), I(3), R(8.0f)},
      {OP_pow, R(2.0f), I(-2), R(0.25f)},
      {OP_pow, I(0), I(0), I(1)},
      {OP_pow, I(0), I(-1), I(kIntMin)},  // infinity
      {OP_pow, R(-8.0f), R(0.5f), R(kNan)},
      {OP_pow, R(10.0f), I(39), R(kInf)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(gvsTACStrings[row.op]) + " " + std::to_string(row.a.num) + " " +
                 std::to_string(row.b.num));
    Check(row.op, row.a, row.b, row.want);
  }
}

// Operands of mixed types are compared by their exact values: 16777217 is 2^24 + 1, which a rat
// would round to 16777216 and so call equal. For and/or, -0.0 is false and nan is true, and 0.5 is
// true because it is not cut to an int first.
TEST_P(Data, ComparisonsAndLogicYieldRatOneOrZero) {
  struct Row {
    int op;
    Val a, b;
    float want;
  };
  const Row rows[] = {
      {OP_lt, I(2), R(2.5f), 1},
      {OP_eq, I(3), R(3.0f), 1},
      {OP_eq, I(16777217), R(16777216.0f), 0},  // exact, not through a rat
      {OP_eq, R(0.0f), R(-0.0f), 1},
      {OP_neq, I(1), I(2), 1},
      {OP_neq, I(2), I(2), 0},
      {OP_gt, I(-1), I(-2), 1},
      {OP_lteq, I(2), I(2), 1},
      {OP_gteq, R(1.5f), I(2), 0},
      {OP_eq, R(kNan), R(kNan), 0},
      {OP_neq, R(kNan), R(kNan), 1},
      {OP_lt, R(kNan), I(1), 0},
      {OP_gteq, R(kNan), I(1), 0},
      {OP_or_, I(0), I(0), 0},
      {OP_or_, I(0), R(-0.0f), 0},
      {OP_or_, I(0), R(kNan), 1},
      {OP_and_, I(2), R(0.5f), 1},
      {OP_and_, I(2), I(0), 0},
      {OP_and_, R(kNan), R(kNan), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(gvsTACStrings[row.op]) + " " + std::to_string(row.a.num) + " " +
                 std::to_string(row.b.num));
    Check(row.op, row.a, row.b, R(row.want));
  }
}

// The divisor is tested in the form the operation uses. div treats 0.0 and -0.0 alike as zero,
// while mod first truncates to ints, so 0.5 becomes 0 and is an error too.
TEST_P(Data, DivisionAndModByZeroAreR03) {
  struct Row {
    int op;
    Val a, b;
  };
  // Zero by zero too: no nan, no 0 quietly given.
  const Row rows[] = {{OP_div, I(7), I(0)},    {OP_div, I(7), R(0.0f)},    {OP_div, I(7), R(-0.0f)},
                      {OP_div, I(0), I(0)},    {OP_div, R(0.0f), R(0.0f)}, {OP_mod, I(7), I(0)},
                      {OP_mod, I(7), R(0.5f)}, {OP_mod, I(0), I(0)}};
  for (const Row& row : rows) {
    SCOPED_TRACE(gvsTACStrings[row.op]);
    Fresh();
    Put(row.op, Var(T_int), Of(row.a), Of(row.b));
    Put(OP_stop);
    EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R03: Divide by zero attempted\n\\*\\* Fatal");
  }
}

// A rat that is nan or out of an int's range becomes kIntMin, even when it is too large;
// 2147483520 is the largest rat below 2^31 and still converts exactly. A text that is out of range
// goes to the nearer limit instead. Text read as a number may have leading blanks and trailing
// junk, and without any digits gives 0. A rat written as text has up to ten significant digits and
// no zero before the point.
TEST_P(Data, Conversions) {
  struct Row {
    int op;
    Val a, want;
  };
  const Row rows[] = {
      {OP_xir, I(16777217), R(16777216.0f)},
      {OP_xir, I(kIntMin), R(-2147483648.0f)},
      {OP_xis, I(kIntMin), S("-2147483648")},
      {OP_xis, I(0), S("0")},
      {OP_xri, R(2.9f), I(2)},
      {OP_xri, R(-2.9f), I(-2)},
      {OP_xri, R(2147483648.0f), I(kIntMin)},
      {OP_xri, R(-2147483648.0f), I(kIntMin)},
      {OP_xri, R(2147483520.0f), I(2147483520)},
      {OP_xri, R(kNan), I(kIntMin)},
      {OP_xri, R(-kInf), I(kIntMin)},
      {OP_xrs, R(2.5f), S("2.5")},
      {OP_xrs, R(-0.25f), S("-.25")},
      {OP_xrs, R(0.0f), S("0")},
      {OP_xrs, R(100.0f), S("100")},
      {OP_xrs, R(0.1f), S(".1000000015")},
      {OP_xsi, S("  42abc"), I(42)},
      {OP_xsi, S("abc"), I(0)},
      {OP_xsi, S(""), I(0)},
      {OP_xsi, S("99999999999"), I(kIntMax)},
      {OP_xsi, S("-99999999999"), I(kIntMin)},
      {OP_xsr, S("2.5x"), R(2.5f)},
      {OP_xsr, S("junk"), R(0.0f)},
      {OP_xsr, S(""), R(0.0f)},
      {OP_xsr, S("1e39"), R(kInf)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(gvsTACStrings[row.op]) + " " + std::to_string(row.a.num) + " " + row.a.text);
    Check(row.op, row.a, kNone, row.want);
  }
}

// set gives the same results as the separate conversion instructions: 3e9 does not fit an int and
// becomes kIntMin, and kIntMax rounds up to 2147483648 as a rat. Between two rats the sign of zero
// must survive.
TEST_P(Data, SetConvertsByTheDestinationType) {
  struct Row {
    Val source, want;
  };
  const Row rows[] = {
      {R(2.9f), I(2)},
      {R(-2.9f), I(-2)},
      {R(3e9f), I(kIntMin)},
      {I(7), R(7.0f)},
      {I(kIntMax), R(2147483648.0f)},
      {R(-0.0f), R(-0.0f)},
      {S("text"), S("text")},
      {S(""), S("")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.source.num) + row.source.text);
    Check(OP_set, row.source, kNone, row.want);
  }
}

// The long text matters: a set that cleared its destination, or moved the characters out of its
// source, before copying would lose the value when both are one symbol.
TEST_P(Data, SetOfASymbolToItselfKeepsItsValue) {
  sym* t = Var(T_str);
  t->s = "a text longer than the inline buffer of a string";
  sym* x = Var(T_rat);
  x->r = 1.25f;
  Put(OP_set, t, t);
  Put(OP_set, x, x);
  Put(OP_stop);
  Go();
  EXPECT_EQ(t->s, "a text longer than the inline buffer of a string");
  EXPECT_EQ(x->r, 1.25f);
}

TEST_P(Data, NegWrapsIntsAndFlipsTheRatSignBit) {
  Check(OP_neg, I(kIntMin), kNone, I(kIntMin));
  Check(OP_neg, I(5), kNone, I(-5));
  // This row tells a flipped sign bit from a subtraction: 0 - 0.0 would give 0.0, not -0.0.
  Check(OP_neg, R(0.0f), kNone, R(-0.0f));
  Check(OP_neg, R(-0.0f), kNone, R(0.0f));
  Check(OP_neg, R(-kInf), kNone, R(kInf));

  Fresh();
  sym* d = Var(T_rat);
  // Checked outside Check because Expect accepts any nan. Here just the top bit may change,
  // 0x7fc00123 to 0xffc00123, with the remaining bits kept.
  Put(OP_neg, d, Rat(std::bit_cast<float>(0x7fc00123u)));
  Put(OP_stop);
  Go();
  EXPECT_EQ(Bits(d->r), 0xffc00123u);
}

TEST_P(Data, TextInstructions) {
  Check(OP_cat, S("ab"), S("cd"), S("abcd"));
  Check(OP_cat, S(""), S(""), S(""));
  Check(OP_seq, S(""), S(""), R(1));
  Check(OP_seq, S("a"), S("A"), R(0));
  Check(OP_sneq, S("a"), S("A"), R(1));
  Check(OP_sneq, S("same"), S("same"), R(0));
}

// Each cat overwrites a symbol it also reads. The first makes t "left-right"; the second needs the
// old u after that new t, so writing t into u before u has been read would lose "right"; the third
// reads its destination twice.
TEST_P(Data, CatIntoOneOfItsOperands) {
  sym* t = Var(T_str);
  sym* u = Var(T_str);
  t->s = "left-";
  u->s = "right";
  Put(OP_cat, t, t, u);  // t <- t & u
  Put(OP_cat, u, t, u);  // u <- t & u
  Put(OP_cat, t, t, t);
  Put(OP_stop);
  Go();
  EXPECT_EQ(u->s, "left-rightright");
  EXPECT_EQ(t->s, "left-rightleft-right");
}

// cat t, left, right; set x, t with t a compiler temporary, each operand
// the destination, the temporary or another text: what the set leaves in x.
TEST_P(Data, CatIntoATemporaryThenSetFromIt) {
  struct Row {
    char left, right;  // x, t or y
    const char* want;
  };
  const Row rows[] = {
      {'x', 'y', "ab-cd"},   {'t', 'y', "tmp-cd"},  {'x', 'x', "ab-ab-"},   {'y', 'x', "cdab-"},
      {'t', 'x', "tmp-ab-"}, {'x', 't', "ab-tmp-"}, {'t', 't', "tmp-tmp-"}, {'y', 'y', "cdcd"},
  };
  for (const Row& row : rows) {
    Fresh();
    sym* x = Var(T_str, "x");
    sym* t = Var(T_str, "__s0");
    sym* y = Var(T_str, "y");
    // Marks t as a temporary, which lets the cat and the set be run together. The test therefore
    // reads x and y afterwards and makes no demand on what t holds.
    t->temp = true;
    x->s = "ab-";
    t->s = "tmp-";
    y->s = "cd";
    // Picks the symbol itself and not a copy of its text, so a row such as 'y', 'x' really has the
    // set's destination as an operand of the cat: "cd" & "ab-" must be read before x is
    // overwritten.
    auto of = [&](char c) { return c == 'x' ? x : c == 't' ? t : y; };
    Put(OP_cat, t, of(row.left), of(row.right));
    Put(OP_set, x, t);
    Put(OP_stop);
    Go();
    SCOPED_TRACE(std::string(1, row.left) + " & " + row.right);
    EXPECT_EQ(x->s, row.want);
    EXPECT_EQ(y->s, "cd");  // only the destination changes
  }
}

// xis t, n; cat u, l, r; set x, u with the digits' temporary on either side
// of the cat and the other operand the destination, another text or the
// digits again.
TEST_P(Data, StrOfAnIntConcatenatedAndSet) {
  struct Row {
    char left, right;  // x, y or t (the digits)
    const char* want;
  };
  const Row rows[] = {
      {'x', 't', "ab--12"}, {'y', 't', "cd-12"}, {'t', 'y', "-12cd"}, {'t', 'x', "-12ab-"}, {'t', 't', "-12-12"},
  };
  for (const Row& row : rows) {
    Fresh();
    sym* x = Var(T_str, "x");
    sym* y = Var(T_str, "y");
    sym* t = Var(T_str, "__s0");
    sym* u = Var(T_str, "__s1");
    t->temp = true;
    u->temp = true;
    x->s = "ab-";
    y->s = "cd";
    auto of = [&](char c) { return c == 'x' ? x : c == 't' ? t : y; };
    // The digits replace whatever t held, so each row sees "-12" on the side where t stands. In
    // the row 't', 'x' the old x must still be read as the right operand, giving "-12ab-".
    Put(OP_xis, t, Int(-12));
    Put(OP_cat, u, of(row.left), of(row.right));
    Put(OP_set, x, u);
    Put(OP_stop);
    Go();
    SCOPED_TRACE(std::string(1, row.left) + " & " + row.right);
    EXPECT_EQ(x->s, row.want);
    EXPECT_EQ(y->s, "cd");
  }
}

// A text comparison and the cond of its truth, taken both ways; a set from a
// temporary leaves the value in its destination.
TEST_P(Data, TextComparisonsBranchOnTheirTruth) {
  struct Row {
    int op;
    const char* a;
    const char* b;
    const char* want;
  };
  const Row rows[] = {
      {OP_seq, "k42", "k42", "yes"}, {OP_seq, "k42", "k4", "no"},  {OP_seq, "", "", "yes"},
      {OP_sneq, "ab", "ab", "no"},   {OP_sneq, "ab", "ba", "yes"}, {OP_sneq, "", "a", "yes"},
  };
  for (const Row& row : rows) {
    Fresh();
    sym* truth = Var(T_rat, "__r0");
    truth->temp = true;
    sym* t = Var(T_str, "__s0");
    t->temp = true;
    sym* said = Var(T_str, "said");
    // Leaves 1 in truth beforehand, so that in the "no" rows the comparison has to store its 0.
    // One that branched correctly without writing truth would fail the last check of the loop.
    Put(OP_seq, truth, Str("x"), Str("x"));  // 0
    Put(OP_set, t, Str(row.b));
    Put(OP_set, said, t);
    Put(row.op, truth, Str(row.a), said);  // 3
    Put(OP_cond, truth, Label(5), Label(7));
    Put(OP_cout, Str("yes"));  // 5
    Put(OP_stop);
    Put(OP_cout, Str("no"));  // 7
    Put(OP_stop);
    SCOPED_TRACE(std::string(row.a) + (row.op == OP_seq ? " = " : " <> ") + row.b);
    EXPECT_EQ(GoOutput(), row.want);
    EXPECT_EQ(said->s, row.b);
    EXPECT_EQ(Bits(truth->r), Bits(std::string(row.want) == "yes" ? 1.0f : 0.0f));
  }
}

// ---- input and output ----

TEST_P(Run, CoutFormats) {
  Put(OP_cout, Int(-5));
  Put(OP_cout, Rat(2.5f));
  Put(OP_cout, Str(""));
  Put(OP_cout, Rat(0.1f));
  Put(OP_cout, Str("|"));
  Put(OP_cout, Rat(-0.0f));
  Put(OP_cout, Int(kIntMin));
  Put(OP_cout, Str("\n"));
  Put(OP_stop);
  EXPECT_EQ(GoOutput(), "-52.5000000.100000|-0.000000-2147483648\n");
}

// An int gives the character of its lowest byte: 321 = 256 + 65 and -191 = -256 + 65 both give
// "A", and 0 gives an empty text. A rat is not converted first: the low byte of its bits counts,
// 0x43 or "C" for 0x3f800043. A text gives its first character.
TEST_P(Run, AscTakesTheLowByte) {
  struct Row {
    const char* what;
    sym* source;
    const char* want;
  };
  // The store is renewed before the table, because the rows hold symbols made in it. All rows then
  // go into a single program.
  Fresh();
  const Row rows[] = {
      {"int 65", Int(65), "A"},
      {"int 321", Int(321), "A"},
      {"int 0", Int(0), ""},
      {"int -191", Int(-191), "A"},
      {"str", Str("Bcd"), "B"},
      {"empty str", Str(""), ""},
      {"rat", Rat(std::bit_cast<float>(0x3f800043u)), "C"},
  };
  std::vector<sym*> into;
  for (const Row& row : rows) {
    into.push_back(Var(T_str));
    // A value to be overwritten, so that the rows expecting an empty text cannot pass by the
    // instruction doing nothing.
    into.back()->s = "old";
    Put(OP_asc, into.back(), row.source);
  }
  sym* n = Var(T_int);
  n->i = 9;
  Put(OP_asc, n, Int(65));  // only a str can take a character
  Put(OP_stop);
  Go();
  for (std::size_t k = 0; k < into.size(); ++k) {
    SCOPED_TRACE(rows[k].what);
    EXPECT_EQ(into[k]->s, rows[k].want);
  }
  EXPECT_EQ(n->i, 9);
}

TEST_P(Run, RandDrawsIntoAnIntOnly) {
  sym* n = Var(T_int);
  // A draw is not negative, so a leftover -1 would show that nothing was stored. The rat, in
  // contrast, must keep its value.
  n->i = -1;
  sym* x = Var(T_rat);
  x->r = 0.5f;
  Put(OP_rand, n);
  Put(OP_rand, x);
  Put(OP_stop);
  Go();
  EXPECT_GE(n->i, 0);
  EXPECT_EQ(x->r, 0.5f);
}

// Standard input from a file for the run; back to /dev/null afterwards.
class Input : public Run {
 protected:
  void Feed(const std::string& text) {
    path = ::testing::TempDir() + std::to_string(getpid()) + "_tami_re_stdin";  // ctest runs tests in parallel
    // The stream is a temporary, closed at the end of this statement, so the text is completely in
    // the file before stdin is opened on it.
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_NE(std::freopen(path.c_str(), "r", stdin), nullptr);
  }
  void TearDown() override {
    // stdin is moved off the file before the file is removed, and later tests find an empty input
    // instead of what this one left unread.
    ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
    std::remove(path.c_str());
    Run::TearDown();
  }
  std::string path;
};

// A number is read from the start of its line and the rest of that line is dropped: "12abc" gives
// 12, and the next cin does not see "abc". A text keeps its blanks, may be far longer than a fixed
// buffer (70000 bytes) and does not include the line end, and the last line counts without one.
TEST_P(Input, CinSkipsEmptyLinesAndConvertsByType) {
  Feed("\n\n12abc\n\n  2.5e1 \nline with blanks  \n" + std::string(70000, 'x') + "\nlast");
  sym* n = Var(T_int);
  sym* x = Var(T_rat);
  sym* t = Var(T_str);
  sym* big = Var(T_str);
  sym* last = Var(T_str);
  for (sym* s : {n, x, t, big, last}) Put(OP_cin, s);
  Put(OP_stop);
  Go();
  EXPECT_EQ(n->i, 12);
  EXPECT_EQ(x->r, 25.0f);
  EXPECT_EQ(t->s, "line with blanks  ");
  EXPECT_EQ(big->s, std::string(70000, 'x'));
  EXPECT_EQ(last->s, "last");
}

// After "only" there is just an empty line, which is skipped, so the other three reads meet the
// end of input. They must replace the old values with "", 0 and 0.0, and must not stop the run.
TEST_P(Input, CinAtTheEndOfInputGivesEmptyValuesAndGoesOn) {
  Feed("only\n\n");
  sym* t = Var(T_str);
  sym* u = Var(T_str);
  u->s = "stale";
  sym* n = Var(T_int);
  n->i = 5;
  sym* x = Var(T_rat);
  x->r = 5.0f;
  for (sym* s : {t, u, n, x}) Put(OP_cin, s);
  Put(OP_cout, Str("went on"));
  Put(OP_stop);
  EXPECT_EQ(GoOutput(), "went on");
  EXPECT_EQ(t->s, "only");
  EXPECT_EQ(u->s, "");
  EXPECT_EQ(n->i, 0);
  EXPECT_EQ(x->r, 0.0f);
}

TEST_P(Input, CinCutsALineAtItsFirstNulByte) {
  // The length 20 is needed because the text contains nul bytes, at which a plain string literal
  // would end. A line starting with one is empty after the cut and so is skipped like any empty
  // line, which is why u gets "next".
  Feed(std::string("ab\0cd\n\0skipped\nnext\n", 20));
  sym* t = Var(T_str);
  sym* u = Var(T_str);
  Put(OP_cin, t);
  Put(OP_cin, u);
  Put(OP_stop);
  Go();
  EXPECT_EQ(t->s, "ab");
  EXPECT_EQ(u->s, "next");
}

class Files : public Run {
 protected:
  // The process id keeps test processes that run at the same time from using each other's files.
  std::string Path(const char* name) { return ::testing::TempDir() + std::to_string(getpid()) + "_tami_re_" + name; }
  std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // As used below, 0 opens for reading, 1 opens for writing, 2 closes, 3 reads and 4 writes.
  // Opening stores the new handle in the second operand, and the others read it from there; the
  // third is the name, the destination or the value, and is null for a close.
  void Fio(int op, sym* handle, sym* t) { Put(OP_fio, Int(op), handle, t); }
};

TEST_P(Files, WriteThenReadBack) {
  std::string path = Path("lines.txt");
  sym* name = Str(path);
  sym* h = Var(T_int, "h");
  Fio(1, h, name);
  Fio(4, h, Str("ab"));
  Fio(4, h, Str("cd"));
  Fio(4, h, Str("\n"));
  Fio(4, h, Str(""));
  Fio(4, h, Int(-12));
  // Written the way a conversion to text gives it, ".5" without a leading zero, which directly
  // after "-12" makes the file end in "-12.5".
  Fio(4, h, Rat(0.5f));
  Fio(2, h, nullptr);
  Fio(0, h, name);
  std::vector<sym*> lines;
  for (int k = 0; k < 4; ++k) {
    lines.push_back(Var(T_str));
    // The reads past the end of the file have to clear this, not leave it as it is.
    lines.back()->s = "stale";
    Fio(3, h, lines.back());
  }
  Fio(2, h, nullptr);
  Put(OP_stop);
  Go();
  EXPECT_EQ(Slurp(path), "abcd\n-12.5");
  // A line read from a file keeps its line end, whereas cin drops it.
  EXPECT_EQ(lines[0]->s, "abcd\n");
  EXPECT_EQ(lines[1]->s, "-12.5");  // a last line without its line end
  EXPECT_EQ(lines[2]->s, "");
  EXPECT_EQ(lines[3]->s, "");
  std::remove(path.c_str());
}

// The line end counts towards the 255 bytes. 600 q's come as 255 + 255 + 90 with the line end; 254
// r's and their line end just fit in one piece; 255 s's fill a piece, and their line end arrives
// alone in the next read.
TEST_P(Files, LongLinesArriveInPiecesOf255Bytes) {
  std::string path = Path("long.txt");
  std::string line(600, 'q');
  std::ofstream(path, std::ios::binary) << line << "\n"
                                        << std::string(254, 'r') << "\n"
                                        << std::string(255, 's') << "\n";
  sym* h = Var(T_int);
  std::vector<sym*> pieces;
  Fio(0, h, Str(path));
  for (int k = 0; k < 7; ++k) {
    pieces.push_back(Var(T_str));
    Fio(3, h, pieces.back());
  }
  Put(OP_stop);
  Go();
  EXPECT_EQ(pieces[0]->s, std::string(255, 'q'));
  EXPECT_EQ(pieces[1]->s, std::string(255, 'q'));
  EXPECT_EQ(pieces[2]->s, std::string(90, 'q') + "\n");
  EXPECT_EQ(pieces[3]->s, std::string(254, 'r') + "\n");
  EXPECT_EQ(pieces[4]->s, std::string(255, 's'));  // its line end does not fit
  EXPECT_EQ(pieces[5]->s, "\n");
  EXPECT_EQ(pieces[6]->s, "");
  std::remove(path.c_str());
}

TEST_P(Files, ReadCutsAtNulAndConvertsIntoNumbers) {
  std::string path = Path("binary.txt");
  // The length 12 takes in the nul byte. The read cuts the text at the nul but still consumes the
  // whole line, so the next read starts at "42x" and not at "b".
  std::ofstream(path, std::ios::binary) << std::string("a\0b\n42x\n2.5\n", 12);
  sym* h = Var(T_int);
  sym* t = Var(T_str);
  sym* n = Var(T_int);
  sym* x = Var(T_rat);
  Fio(0, h, Str(path));
  Fio(3, h, t);
  Fio(3, h, n);
  Fio(3, h, x);
  Put(OP_stop);
  Go();
  EXPECT_EQ(t->s, "a");
  EXPECT_EQ(n->i, 42);
  EXPECT_EQ(x->r, 2.5f);
  std::remove(path.c_str());
}

TEST_P(Files, HandlesAreTheLowestFreeSlotsAndAreReused) {
  std::string path = Path("many.txt");
  std::ofstream(path) << "x\n";
  std::vector<sym*> handles;
  for (int k = 0; k < 32; ++k) {
    handles.push_back(Var(T_int));
    Fio(0, handles.back(), Str(path));
  }
  // With slots 0 to 31 all taken, closing one leaves a single free slot, so the next open has to
  // return exactly that number.
  Fio(2, handles[5], nullptr);
  sym* again = Var(T_int);
  Fio(0, again, Str(path));
  sym* asRat = Var(T_rat);
  sym* asStr = Var(T_str);
  Fio(2, handles[7], nullptr);
  Fio(0, asRat, Str(path));
  // A handle may be stored in a variable of any type: opening converts the slot number to 7.0 here
  // and to "7" below, and the close converts 7.0 back. If this close failed, the table would still
  // be full and the next open would end the run with R07.
  Fio(2, asRat, nullptr);  // the handle read back from a rat
  Fio(0, asStr, Str(path));
  Put(OP_stop);
  Go();
  for (int k = 0; k < 32; ++k) EXPECT_EQ(handles[static_cast<std::size_t>(k)]->i, k);
  EXPECT_EQ(again->i, 5);
  EXPECT_EQ(asRat->r, 7.0f);
  EXPECT_EQ(asStr->s, "7");
  EXPECT_EQ(gnErrors, 0);
  std::remove(path.c_str());
}

TEST_P(Files, AThirtyThirdOpenIsR07) {
  std::string path = Path("full.txt");
  std::ofstream(path) << "x\n";
  // The same file may be open many times, so the limit is on open handles, not on distinct files:
  // 32 opens succeed and the next is fatal.
  for (int k = 0; k < 33; ++k) Fio(0, Var(T_int), Str(path));
  Put(OP_stop);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R07: Too many files opened\n\\*\\* Fatal");
  std::remove(path.c_str());
}

TEST_P(Files, AFileThatCannotBeOpenedIsR08WithItsName) {
  Fio(0, Var(T_int), Str(Path("does-not-exist")));
  Put(OP_stop);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R08: File cannot be opened: .*tami_re_does-not-exist\n");
}

TEST_P(Files, AnEmptyNameIsR08WithoutDetail) {
  Fio(1, Var(T_int), Str(""));
  Put(OP_stop);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R08: File cannot be opened\n");
}

TEST_P(Files, BadHandlesAndWrongDirectionsAreCountedAndTheRunGoesOn) {
  std::string path = Path("direction.txt");
  sym* h = Var(T_int);
  sym* t = Var(T_str);
  t->s = "unchanged";
  Fio(1, h, Str(path));
  Fio(3, h, t);  // read from output: R10
  Fio(2, h, nullptr);
  Fio(2, h, nullptr);  // closed twice: R09
  Fio(2, Int(99), nullptr);
  Fio(2, Int(-1), nullptr);
  // 31 is the last valid slot number but nothing has been opened in it, so being in range is not
  // enough for a handle to be accepted.
  Fio(4, Int(31), Str("x"));
  Fio(0, h, Str(path));
  Fio(4, h, Str("x"));  // write to input: R10
  Fio(7, h, t);         // no such operation: nothing
  Put(OP_cout, Str("went on"));
  Put(OP_stop);
  // These errors are not fatal, so the run stays in this process and its stderr can be captured
  // here instead of through EXPECT_EXIT.
  testing::internal::CaptureStderr();
  EXPECT_EQ(GoOutput(), "went on");
  std::string reports = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reports,
            "** Error (:0) R10: Attempted to read from output (or the reverse)\n"
            "** Error (:0) R09: File handle is not valid\n"
            "** Error (:0) R09: File handle is not valid\n"
            "** Error (:0) R09: File handle is not valid\n"
            "** Error (:0) R09: File handle is not valid\n"
            "** Error (:0) R10: Attempted to read from output (or the reverse)\n");
  // Two wrong directions and four bad handles. The unknown operation 7 adds nothing, and the
  // refused read has left t alone.
  EXPECT_EQ(gnErrors, 6);
  EXPECT_EQ(t->s, "unchanged");
  std::remove(path.c_str());
}

// A parameterised fixture's tests run just for the instantiations made under its own name. Data,
// Input and Files derive from Run but are not covered by its line, so a new fixture class needs a
// line here as well.
INSTANTIATE_TEST_SUITE_P(Handlers, Run, kEachHandlerSet, HandlerSetName);
INSTANTIATE_TEST_SUITE_P(Handlers, Data, kEachHandlerSet, HandlerSetName);
INSTANTIATE_TEST_SUITE_P(Handlers, Input, kEachHandlerSet, HandlerSetName);
INSTANTIATE_TEST_SUITE_P(Handlers, Files, kEachHandlerSet, HandlerSetName);

}  // namespace
}  // namespace tami
