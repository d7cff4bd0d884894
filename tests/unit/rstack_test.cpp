/*
 * Exercises a stack that saves the values of syms and gives them back last in, first out. A push
 * copies the sym's value together with its type, a pop writes the top value into a sym chosen by
 * the caller, and peektype tells the type on top, or T_null when nothing is left. The fixture runs
 * rstack_new before each test and rstack_del after it.
 */
#include "interp/rstack.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "core/sym.h"

namespace tami {
namespace {

class Rstack : public ::testing::Test {
 protected:
  void SetUp() override { rstack_new(stack); }
  void TearDown() override { rstack_del(stack); }

  sym* Var(int type, const char* name) {
    // The returned pointer stays good while syms grows: the vector moves its unique_ptrs, not the
    // syms they own.
    syms.push_back(sym_new(name));
    sym_set(syms.back().get(), REP_identifier, type, 0);
    return syms.back().get();
  }

  rstack stack;
  std::vector<std::unique_ptr<sym>> syms;
};

TEST_F(Rstack, PopsEveryTypeBackInReverseOrder) {
  sym* n = Var(T_int, "n");
  sym* x = Var(T_rat, "x");
  sym* t = Var(T_str, "t");
  sym* l = Var(T_label, "l");
  n->i = -2147483647 - 1;
  // Negative zero equals 0.0f under ==, so the check after the pop compares bits to see the sign.
  x->r = -0.0f;
  t->s = "abc";
  l->i = 77;
  for (sym* s : {n, x, t, l}) rstack_push(stack, *s);
  EXPECT_EQ(rstack_count(stack), 4);

  // Later changes of the variables do not reach the saved copies.
  n->i = 1;
  x->r = 5.0f;
  t->s = "changed";
  l->i = 0;

  sym* into = Var(T_label, "into");
  EXPECT_EQ(rstack_peektype(stack), T_label);
  rstack_pop(stack, *into);
  EXPECT_EQ(into->i, 77);
  EXPECT_EQ(rstack_peektype(stack), T_str);
  rstack_pop(stack, *t);
  EXPECT_EQ(t->s, "abc");
  EXPECT_EQ(rstack_peektype(stack), T_rat);
  rstack_pop(stack, *x);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(x->r), 0x80000000u);
  EXPECT_EQ(rstack_peektype(stack), T_int);
  rstack_pop(stack, *n);
  EXPECT_EQ(n->i, -2147483647 - 1);
  EXPECT_EQ(rstack_count(stack), 0);
  EXPECT_EQ(rstack_peektype(stack), T_null);
}

TEST_F(Rstack, PopKeepsTheDestinationsOwnNameAndCodes) {
  sym* a = Var(T_str, "a");
  a->s = "value";
  rstack_push(stack, *a);
  sym* b = Var(T_str, "b");
  // b differs from a in its name and in fixed, so a pop that copied the whole sym would show up
  // here.
  b->fixed = 1;
  rstack_pop(stack, *b);
  EXPECT_EQ(b->s, "value");
  EXPECT_EQ(b->name, "b");
  EXPECT_EQ(b->representation, REP_identifier);
  EXPECT_EQ(b->fixed, 1);
}

TEST_F(Rstack, TextsOfStrEntriesStayWithTheirEntries) {
  // str entries between number entries: each text must come back with its own
  // entry, an empty text included.
  sym* t = Var(T_str, "t");
  sym* n = Var(T_int, "n");
  t->s = "first";
  rstack_push(stack, *t);
  n->i = 5;
  rstack_push(stack, *n);
  // The empty text needs an entry of its own: were it dropped, the second str pop would give
  // "first" instead of "".
  t->s.clear();
  rstack_push(stack, *t);
  t->s = "third";
  rstack_push(stack, *t);

  rstack_pop(stack, *t);
  EXPECT_EQ(t->s, "third");
  rstack_pop(stack, *t);
  EXPECT_EQ(t->s, "");
  rstack_pop(stack, *n);
  EXPECT_EQ(n->i, 5);
  rstack_pop(stack, *t);
  EXPECT_EQ(t->s, "first");
}

TEST_F(Rstack, NanKeepsItsPayload) {
  sym* x = Var(T_rat, "x");
  // A NaN is unequal even to itself, so the result is compared as bits: 0x7fc00000 marks a quiet
  // NaN and 0x12345 is the payload.
  x->r = std::bit_cast<float>(0x7fc12345u);
  rstack_push(stack, *x);
  x->r = 0.0f;
  rstack_pop(stack, *x);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(x->r), 0x7fc12345u);
}

TEST_F(Rstack, PopOnAnEmptyStackChangesNothing) {
  sym* n = Var(T_int, "n");
  n->i = 9;
  rstack_pop(stack, *n);
  EXPECT_EQ(n->i, 9);
  EXPECT_EQ(rstack_count(stack), 0);
}

TEST_F(Rstack, NewEmptiesAStack) {
  sym* t = Var(T_str, "t");
  t->s = "left over";
  rstack_push(stack, *t);
  rstack_push(stack, *t);
  // SetUp has already called rstack_new, so this second call meets a stack with two entries and
  // must drop both.
  rstack_new(stack);
  EXPECT_EQ(rstack_count(stack), 0);
  EXPECT_EQ(rstack_peektype(stack), T_null);
  rstack_push(stack, *t);
  t->s.clear();
  rstack_pop(stack, *t);
  EXPECT_EQ(t->s, "left over");
}

TEST_F(Rstack, PushingARoutineIsFatal) {
  sym* r = Var(T_routine, "f");
  // The push ends the process, with exit code 0, so the macro runs it in a child and matches the
  // message on its stderr.
  EXPECT_EXIT(rstack_push(stack, *r), ::testing::ExitedWithCode(0), "FX31: Cannot clone a routine");
}

}  // namespace
}  // namespace tami
