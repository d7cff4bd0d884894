/*
 * Tests the pools that hand out temporary variables. tempgen_make takes the next free slot of the
 * type's pool and tempgen_check gives it back, so the number in a name is the count of temporaries
 * of that type that were live when it was handed out. Given a routine, both also keep its list of
 * locals in step. Syms are reused rather than made anew, and running past either end of a pool
 * ends the program.
 */
#include "icode/tempgen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "report/global.h"

namespace tami {
namespace {

// Matched as patterns anywhere in the child's stderr, so the text around them is free.
constexpr const char* kI05 = "I05: Maximum number of temporary variables exceeded";
constexpr const char* kI06 = "I06: Minimum number of temporary variables reached";

class Tempgen : public ::testing::Test {
 protected:
  void SetUp() override {
    global_init();
    scope_init();
    tempgen_init();
  }
  void TearDown() override {
    tempgen_deinit();
    scope_deinit();
    global_deinit();
  }
};

// x * 2 + y * 3: both products are live when the sum is formed, and the sum
// takes the slot of the left product back.
TEST_F(Tempgen, TraceOfASumOfProducts) {
  sym* left = tempgen_make(T_int, nullptr);
  EXPECT_EQ(tempgen_count(T_int), 1);
  sym* right = tempgen_make(T_int, nullptr);
  EXPECT_EQ(tempgen_count(T_int), 2);
  EXPECT_EQ(left->name, "__i0");
  EXPECT_EQ(right->name, "__i1");
  tempgen_check(left, nullptr);
  tempgen_check(right, nullptr);
  EXPECT_EQ(tempgen_count(T_int), 0);
  // The count is back at 0, so slot 0 is handed out: the same sym as left.
  sym* sum = tempgen_make(T_int, nullptr);
  EXPECT_EQ(sum, left);
  EXPECT_EQ(tempgen_count(T_int), 1);
  tempgen_check(sum, nullptr);
  EXPECT_EQ(tempgen_count(T_int), 0);
}

TEST_F(Tempgen, EachTypeHasItsOwnPool) {
  const struct {
    int type;
    const char* name;
  } rows[] = {
      {T_int, "__i0"},
      {T_rat, "__r0"},
      {T_str, "__s0"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sym* t = tempgen_make(row.type, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, row.name);
    EXPECT_EQ(t->representation, REP_identifier);
    EXPECT_EQ(t->type, row.type);
    EXPECT_EQ(t->fixed, 0);
    EXPECT_TRUE(t->temp);
    EXPECT_EQ(tempgen_count(row.type), 1);
  }
  // The loop released nothing, so __r0 is still live.
  EXPECT_EQ(tempgen_make(T_rat, nullptr)->name, "__r1");
}

// These types fall back to the int pool. Each round releases its temporary, which is why the name
// is __i0 every time.
TEST_F(Tempgen, ATypeWithoutAPoolGetsAnIntTemporary) {
  for (int type : {T_null, T_void, T_routine, T_label}) {
    SCOPED_TRACE(type);
    sym* t = tempgen_make(type, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "__i0");
    EXPECT_EQ(t->type, T_int);
    EXPECT_EQ(tempgen_count(T_int), 1);
    tempgen_check(t, nullptr);
    EXPECT_EQ(tempgen_count(T_int), 0);
  }
}

TEST_F(Tempgen, ReuseStartsFromAZeroValue) {
  sym* t = tempgen_make(T_str, nullptr);
  t->s = "left over";
  t->fixed = 1;
  tempgen_check(t, nullptr);
  sym* again = tempgen_make(T_str, nullptr);
  EXPECT_EQ(again, t);
  EXPECT_EQ(again->s, "");
  EXPECT_EQ(again->fixed, 0);
  EXPECT_EQ(again->representation, REP_identifier);
}

TEST_F(Tempgen, TemporariesAreInNoScope) {
  sym* t = tempgen_make(T_int, nullptr);
  EXPECT_EQ(scope_global_search("__i0"), nullptr);
  EXPECT_EQ(scope_local_search("__i0"), nullptr);
  // A user's symbol of the same name is a different one and is never released.
  sym* user = scope_global_enter("__i0");
  ASSERT_NE(user, nullptr);
  EXPECT_NE(user, t);
  // The count stays 1: what is released goes by the sym and not by its name.
  tempgen_check(user, nullptr);
  EXPECT_EQ(tempgen_count(T_int), 1);
}

TEST_F(Tempgen, ReleasingANonTemporaryChangesNothing) {
  sym* t = tempgen_make(T_str, nullptr);
  // Both name and value hold a double underscore, yet neither makes this a temporary; a null sym
  // is ignored too.
  std::unique_ptr<sym> literal = sym_new("a__b");
  sym_set_str(literal.get(), REP_literal, 0, "__s0");
  tempgen_check(literal.get(), nullptr);
  tempgen_check(nullptr, nullptr);
  EXPECT_EQ(tempgen_count(T_str), 1);
  tempgen_check(t, nullptr);
  EXPECT_EQ(tempgen_count(T_str), 0);
}

TEST_F(Tempgen, HoldsTwoHundredFiftySixLiveTemporariesOfEachType) {
  for (int type : {T_int, T_rat, T_str}) {
    SCOPED_TRACE(type);
    sym* last = nullptr;
    for (int k = 0; k < kMaxTemps; ++k) last = tempgen_make(type, nullptr);
    ASSERT_NE(last, nullptr);
    // The name is three characters of prefix and then the slot, and slots run from 0 to 255.
    EXPECT_EQ(last->name.substr(3), "255");
    EXPECT_EQ(tempgen_count(type), kMaxTemps);
    // The 257th request runs in a child, so this process keeps its full pool; the next type starts
    // from an empty one.
    EXPECT_EXIT(tempgen_make(type, nullptr), ::testing::ExitedWithCode(0), kI05);
  }
}

TEST_F(Tempgen, ReleasingBelowZeroIsFatal) {
  sym* t = tempgen_make(T_rat, nullptr);
  tempgen_check(t, nullptr);
  // The first release took the count to 0; a second would make it -1.
  EXPECT_EXIT(tempgen_check(t, nullptr), ::testing::ExitedWithCode(0), kI06);
}

TEST_F(Tempgen, LiveTemporariesAreLocalsOfTheCurrentRoutine) {
  routine first;
  routine second;
  routine* owner = nullptr;
  sym* outside = tempgen_make(T_int, owner);  // no routine: nothing to register
  tempgen_check(outside, owner);

  owner = &first;
  sym* t = tempgen_make(T_int, owner);
  EXPECT_EQ(t, outside);
  // A routine lists the symbol once: release clears active and leaves the node, and a later make
  // sets active again.
  ASSERT_EQ(first.locals.size(), 1u);
  EXPECT_EQ(first.locals[0].var, t);
  EXPECT_EQ(first.locals[0].active, 1);
  tempgen_check(t, owner);
  EXPECT_EQ(first.locals[0].active, 0);
  EXPECT_EQ(tempgen_make(T_int, owner), t);  // the same node comes alive again
  ASSERT_EQ(first.locals.size(), 1u);
  EXPECT_EQ(first.locals[0].active, 1);
  tempgen_check(t, owner);

  // The next routine reuses the symbol with a node of its own.
  owner = &second;
  EXPECT_EQ(tempgen_make(T_int, owner), t);
  ASSERT_EQ(second.locals.size(), 1u);
  EXPECT_EQ(second.locals[0].var, t);
  EXPECT_EQ(second.locals[0].active, 1);
  // The reuse must not revive the node in the routine before.
  EXPECT_EQ(first.locals[0].active, 0);
}

TEST_F(Tempgen, InitAfterDeinitStartsEmpty) {
  tempgen_make(T_int, nullptr);
  tempgen_make(T_rat, nullptr);
  tempgen_make(T_str, nullptr);
  tempgen_deinit();
  tempgen_init();
  for (int type : {T_int, T_rat, T_str}) EXPECT_EQ(tempgen_count(type), 0);
  EXPECT_EQ(tempgen_make(T_int, nullptr)->name, "__i0");
}

}  // namespace
}  // namespace tami
