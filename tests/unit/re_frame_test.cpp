// Calls and returns as the compiler lays them out (argument pushes, local
// pushes, call, the routine's parameter pops; at the return site the local
// pops and the result's pop), which the decoded form runs as one frame-call
// entry and one block of pops. Each test runs through both handler sets, so
// the family handlers, one instruction at a time, say what the entries must
// do; the tests aim at what a frame could get wrong: control entering the
// sequence halfway, an argument of another type than its parameter, pops that
// fail partway through a block. The depth at which calls with arguments run
// out is with the other calls' in re_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/routine.h"
#include "core/sym.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "store_fixture.h"

namespace tami {
namespace {

using namespace storetest;

class Frames : public EachHandlerSet {
 protected:
  sym* Int(std::int32_t v, const char* name = "i") {
    sym* s = Var(T_int, name);
    s->i = v;
    return s;
  }
  sym* Rat(float v, const char* name = "r") {
    sym* s = Var(T_rat, name);
    s->r = v;
    return s;
  }
  sym* Label(int index) { return FixedLabel(index, 1, "here"); }
};

// f(p, q) = p * 10 + q, clobbering the caller's local on the way. The call
// site S pushes q, then p, saves the local, calls f, restores the local and
// pops the result. Main enters S three times: from its start, by a jump to
// the second argument push (the first pushed by hand before), and by a jump
// to the call (both arguments and the local pushed by hand).
TEST_P(Frames, AJumpIntoTheMiddleOfACallSequenceRunsTheRestOfIt) {
  sym* f = RoutineAt("f", 0);
  sym* p = Var(T_int, "p");
  sym* q = Var(T_int, "q");
  sym* local = Int(0, "local");
  sym* result = Var(T_int, "result");
  sym* round = Int(0, "round");
  sym* sum = Int(0, "sum");
  sym* t = Var(T_int, "t");
  Put(OP_call, RoutineAt("main", 2));
  Put(OP_stop);
  Put(OP_set, local, Int(7));  // 2: main
  int site = Next();
  sym* first = Int(1);
  sym* second = Int(2);
  Put(OP_pushr, second);  // S
  Put(OP_pushr, first);
  Put(OP_pushl, local);
  Put(OP_call, f);  // S + 3
  Put(OP_popl, local);
  Put(OP_popr, result);
  // sum = sum * 1000 + result + local * 100
  Put(OP_mult, sum, sum, Int(1000));
  Put(OP_add, sum, sum, result);
  Put(OP_mult, t, local, Int(100));
  Put(OP_add, sum, sum, t);
  Put(OP_add, round, round, Int(1));
  Put(OP_add, local, local, Int(1));
  Put(OP_sub, t, round, Int(1));
  int choose = Next() - 1;  // the sub above
  Put(OP_cond, t, Label(choose + 4), Label(choose + 2));
  Put(OP_pushr, Int(5));  // choose + 2: round 2, the second argument by hand
  Put(OP_jump, Label(site + 1));
  Put(OP_sub, t, round, Int(2));  // choose + 4
  Put(OP_cond, t, Label(choose + 10), Label(choose + 6));
  Put(OP_pushr, Int(4));  // choose + 6: round 3, everything by hand up to the call
  Put(OP_pushr, Int(3));
  Put(OP_pushl, local);
  Put(OP_jump, Label(site + 3));
  Put(OP_stop);  // choose + 10
  f->rout->entry = Next();
  Put(OP_popr, p);
  Put(OP_popr, q);
  Put(OP_set, local, Int(-1));
  Put(OP_mult, t, p, Int(10));
  Put(OP_add, t, t, q);
  Put(OP_pushr, t);
  Put(OP_ret);
  Go();
  // result, local: 12 and 7; 15 and 8; 34 and 9; the sum holds them all.
  EXPECT_EQ(sum->i, 712815934);
  EXPECT_EQ(local->i, 10);
  EXPECT_EQ(p->i, 3);
  EXPECT_EQ(q->i, 4);
}

// Arguments of mixed types into their parameters, and more locals than any
// unrolled run, over a recursion: each activation keeps its own locals.
TEST_P(Frames, RecursionKeepsEveryActivationsArgumentsAndLocals) {
  constexpr int kLocals = 40;
  sym* down = RoutineAt("down", 0);
  sym* n = Var(T_int, "n");
  sym* w = Var(T_rat, "w");
  sym* below = Var(T_rat, "below");
  sym* t = Var(T_int, "t");
  sym* top = Var(T_rat, "top");
  sym* locals[kLocals];
  for (sym*& v : locals) v = Var(T_int, "v");
  Put(OP_pushr, Rat(0.25f));
  Put(OP_pushr, Int(12));
  Put(OP_call, down);
  Put(OP_popr, top);
  // n and w read after the outermost call, so that every activation's
  // restored values are read (a value no one reads need not be restored).
  Put(OP_add, t, n, Int(0));
  Put(OP_set, below, w);
  Put(OP_stop);
  // down(n, w): every local is n + k; at 0 it gives w; else down(n - 1, w * 2)
  // plus the locals, still n + k after the call below.
  down->rout->entry = Next();
  Put(OP_popr, n);
  Put(OP_popr, w);
  for (int k = 0; k < kLocals; ++k) Put(OP_add, locals[k], n, Int(k));
  Put(OP_cond, n, Label(Next() + 3), Label(Next() + 1));
  Put(OP_pushr, w);
  Put(OP_ret);
  Put(OP_sub, t, n, Int(1));
  Put(OP_mult, below, w, Int(2));
  Put(OP_pushr, below);
  Put(OP_pushr, t);
  Put(OP_pushl, n);
  Put(OP_pushl, w);
  for (sym* v : locals) Put(OP_pushl, v);
  Put(OP_call, down);
  for (int k = kLocals - 1; k >= 0; --k) Put(OP_popl, locals[k]);
  Put(OP_popl, w);
  Put(OP_popl, n);
  Put(OP_popr, below);
  for (sym* v : locals) Put(OP_add, below, below, v);
  Put(OP_pushr, below);
  Put(OP_ret);
  Go();
  // 0.25 * 2^12 + the sum over n = 1..12 of (40 n + 780), all exact in a rat.
  EXPECT_EQ(top->r, 1024.0f + 40.0f * 78.0f + 12.0f * 780.0f);
  EXPECT_EQ(n->i, 12);
  EXPECT_EQ(w->r, 0.25f);
  EXPECT_EQ(locals[kLocals - 1]->i, 12 + kLocals - 1);
}

// An argument of another type than its parameter cannot be passed straight
// through: the parameter's pop reports it, at the caller's last line.
TEST_P(Frames, AnArgumentOfAnotherTypeIsTheParametersR04) {
  sym* f = RoutineAt("f", 0);
  Line("main.tam", 3);
  Put(OP_pushr, Rat(1.5f));
  Put(OP_pushl, Int(1));
  Put(OP_call, f);
  Put(OP_stop);
  f->rout->entry = Next();
  Put(OP_popr, Var(T_int, "p"));
  Put(OP_ret);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(main\\.tam:3\\) R04: Destination of pop must match type on stack: rat\n");
}

// A block of pops that fails partway reports at the pop that fails, with its
// own detail, after the pops before it.
TEST_P(Frames, ABlockOfPopsReportsAtThePopThatFails) {
  struct Row {
    const char* name;
    bool secondIsRat;  // the entry under the top: a rat instead of an int
    bool withResult;   // a result pushed for the final popr
    const char* report;
  };
  const Row rows[] = {
      {"the second local meets a rat", true, true, "R04: Destination of pop must match type on stack: rat\n"},
      {"the result's pop finds the return stack empty", false, false, "R05: Attempted to pop from empty stack\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Fresh();
    sym* out = Var(T_int, "out");
    Line("main.tam", 8);
    if (row.secondIsRat)
      Put(OP_pushl, Rat(2.0f));
    else
      Put(OP_pushl, Int(2));
    Put(OP_pushl, Int(1));
    if (row.withResult) Put(OP_pushr, Int(9));
    Put(OP_popl, out);
    Put(OP_popl, Var(T_int, "second"));
    Put(OP_popr, Var(T_int, "result"));
    Put(OP_stop);
    EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), std::string("^\\*\\* Error \\(main\\.tam:8\\) ") + row.report);
  }
  // With only one entry, the second local's pop finds the local stack empty.
  Fresh();
  Put(OP_pushl, Int(1));
  Put(OP_popl, Var(T_int, "first"));
  Put(OP_popl, Var(T_int, "second"));
  Put(OP_stop);
  EXPECT_EXIT(Go(), ::testing::ExitedWithCode(0), "R05: Attempted to pop from empty stack\n");
}

INSTANTIATE_TEST_SUITE_P(Handlers, Frames, kEachHandlerSet, HandlerSetName);

}  // namespace
}  // namespace tami
