/*
 * Tests the life of a sym: created empty, given a type and value by the setters, and copied. The
 * type decides which value field a setter writes, so several tests first leave a non-zero value
 * behind and then check what the next call clears or keeps. A routine cannot be copied, and trying
 * it ends the program; those tests run the call in a child process, with file and line set for the
 * message.
 */
#include "core/sym.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/routine.h"
#include "report/global.h"

namespace tami {
namespace {

TEST(SymNew, StartsEmptyWithItsOwnName) {
  auto s = sym_new("count");
  EXPECT_EQ(s->representation, REP_null);
  EXPECT_EQ(s->type, T_null);
  EXPECT_EQ(s->fixed, 0);
  EXPECT_EQ(s->next, nullptr);
  EXPECT_EQ(s->rout, nullptr);
  EXPECT_EQ(s->name, "count");
  EXPECT_TRUE(sym_new("")->name.empty());
}

TEST(SymSet, ZeroValueOfEachType) {
  auto s = sym_new("v");
  sym_set_int(s.get(), REP_identifier, T_int, 0, 42);
  sym_set(s.get(), REP_identifier, T_int, 1);
  EXPECT_EQ(s->i, 0);
  EXPECT_EQ(s->fixed, 1);

  sym_set_rat(s.get(), REP_literal, 0, 2.5f);
  sym_set(s.get(), REP_literal, T_rat, 0);
  EXPECT_EQ(s->r, 0.0f);
  // -0.0f compares equal to 0.0f, so the sign is checked apart.
  EXPECT_FALSE(std::signbit(s->r));

  sym_set_str(s.get(), REP_identifier, 0, "text");
  sym_set(s.get(), REP_identifier, T_str, 0);
  EXPECT_TRUE(s->s.empty());

  sym_set(s.get(), REP_literal, T_routine, 0);
  ASSERT_NE(s->rout, nullptr);
  EXPECT_EQ(s->rout->paramCount, 0);
  EXPECT_EQ(s->rout->currLocalVar, -1);
  EXPECT_TRUE(s->rout->locals.empty());
}

// For these two types sym_set leaves the value fields alone: i still holds 7 and s still holds its
// text, although the type no longer names them.
TEST(SymSet, VoidAndPolymorphicKeepTheValue) {
  auto s = sym_new("v");
  sym_set_int(s.get(), REP_identifier, T_int, 0, 7);
  sym_set(s.get(), REP_identifier, T_void, 0);
  EXPECT_EQ(s->i, 7);
  sym_set_str(s.get(), REP_identifier, 0, "kept");
  sym_set(s.get(), REP_identifier, T_polymorphic, 0);
  EXPECT_EQ(s->s, "kept");
  EXPECT_EQ(s->type, T_polymorphic);
}

// Unlike T_void, T_null resets the value fields whatever type was there before: the routine is
// freed, and i and s, set by hand here, are emptied.
TEST(SymSet, NullTypeClearsEverything) {
  auto s = sym_new("v");
  sym_set(s.get(), REP_literal, T_routine, 0);
  s->i = 3;
  s->s.assign(1, 'x');  // assigning a literal trips a false -Wrestrict in g++ 12 -O2
  sym_set(s.get(), REP_null, T_null, 0);
  EXPECT_EQ(s->rout, nullptr);
  EXPECT_EQ(s->i, 0);
  EXPECT_TRUE(s->s.empty());
}

// Only the int-valued types take the initial value; a rat or str set this way
// holds its zero value, never the int's bits.
TEST(SymSetInt, LabelAndIntTakeTheValueOtherTypesTheirZero) {
  auto s = sym_new("loop_start_pos");
  sym_set_int(s.get(), REP_literal, T_label, 1, 17);
  EXPECT_EQ(s->i, 17);
  EXPECT_EQ(s->type, T_label);
  EXPECT_EQ(s->fixed, 1);
  sym_set_int(s.get(), REP_identifier, T_int, 0, -5);
  EXPECT_EQ(s->i, -5);
  EXPECT_EQ(s->representation, REP_identifier);
  // Leaves 2.5 in r, so that the 0 after the next call must come from that call.
  sym_set_rat(s.get(), REP_identifier, 0, 2.5f);
  sym_set_int(s.get(), REP_identifier, T_rat, 0, 9);
  EXPECT_EQ(s->r, 0.0f);
  sym_set_str(s.get(), REP_identifier, 0, "x");
  sym_set_int(s.get(), REP_identifier, T_str, 0, 9);
  EXPECT_TRUE(s->s.empty());
}

TEST(SymCopy, CopiesCodesValueAndName) {
  auto rat = sym_new("r");
  sym_set_rat(rat.get(), REP_identifier, 1, 0.1f);
  auto c = sym_copy(*rat);
  EXPECT_EQ(c->representation, REP_identifier);
  EXPECT_EQ(c->type, T_rat);
  EXPECT_EQ(c->fixed, 1);
  EXPECT_EQ(c->name, "r");
  // Compares the bits, which any rounding on the way through a copy would change.
  EXPECT_EQ(std::memcmp(&c->r, &rat->r, sizeof(float)), 0);

  auto str = sym_new("");
  sym_set_str(str.get(), REP_literal, 0, "");
  auto cs = sym_copy(*str);
  EXPECT_TRUE(cs->s.empty());
  EXPECT_TRUE(cs->name.empty());

  auto lab = sym_new("return_index");
  sym_set_int(lab.get(), REP_literal, T_label, 0, 1);
  EXPECT_EQ(sym_copy(*lab)->i, 1);
}

TEST(SymCopy, IsOnNoChainAndIndependent) {
  auto a = sym_new("a");
  auto b = sym_new("b");
  sym_set_str(a.get(), REP_identifier, 0, "hello");
  // b stays owned by the test; the copy must not take over the link.
  a->next = b.get();
  auto c = sym_copy(*a);
  EXPECT_EQ(c->next, nullptr);
  c->s += "!";
  EXPECT_EQ(a->s, "hello");
}

// The source still holds 9 in i, since T_void keeps it, but a copy goes by the type and starts at
// 0.
TEST(SymCopy, VoidCopiesNoValue) {
  auto s = sym_new("v");
  sym_set_int(s.get(), REP_identifier, T_int, 0, 9);
  sym_set(s.get(), REP_identifier, T_void, 0);
  EXPECT_EQ(sym_copy(*s)->i, 0);
}

class SymFatal : public ::testing::Test {
 protected:
  void SetUp() override {
    global_init();
    gsCurrentFilename = "t.tam";
    gnCurrentLine = 4;
  }
  void TearDown() override { global_deinit(); }
};

TEST_F(SymFatal, CopyOfARoutineIsFX31) {
  auto s = sym_new("main");
  sym_set(s.get(), REP_literal, T_routine, 0);
  EXPECT_EXIT(sym_copy(*s), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(t\\.tam:4\\) FX31: Cannot clone a routine\n"
              "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

// No copy is made here: a routine takes no int as its initial value, and the same FX31 report
// serves for that.
TEST_F(SymFatal, RoutineWithAnInitialValueIsFX31) {
  auto s = sym_new("main");
  EXPECT_EXIT(sym_set_int(s.get(), REP_literal, T_routine, 0, 5), ::testing::ExitedWithCode(0),
              "FX31: Cannot clone a routine");
}

}  // namespace
}  // namespace tami
