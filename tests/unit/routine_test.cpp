/*
 * Checks how a routine keeps its local variables and parameter types. Locals are added and removed
 * by sym pointer, then read back through one cursor stored in the routine: a set call places it at
 * an end, and repeated get calls step it until they return null. Removal just deactivates an
 * entry, so the tests look at the size of the list as well as at the walks.
 */
#include "core/routine.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/sym.h"

namespace tami {
namespace {

class RoutineLocals : public ::testing::Test {
 protected:
  // Declared before r, so they are destroyed after it: the routine is handed bare pointers to
  // these syms.
  std::unique_ptr<sym> a = sym_new("a"), b = sym_new("b"), c = sym_new("c");
  routine r;

  std::vector<sym*> mWalkFromTail() {
    std::vector<sym*> out;
    // Placing the cursor first makes the walk independent of where an earlier one stopped.
    routine_setCurrLocalVarToTail(&r);
    while (sym* s = routine_getPrevLocalVar(&r)) out.push_back(s);
    return out;
  }
  std::vector<sym*> mWalkFromHead() {
    std::vector<sym*> out;
    routine_setCurrLocalVarToHead(&r);
    while (sym* s = routine_getNextLocalVar(&r)) out.push_back(s);
    return out;
  }
};

TEST_F(RoutineLocals, TailWalkIsOldestFirstAndHeadWalkNewestFirst) {
  routine_addLocalVar(&r, a.get());
  routine_addLocalVar(&r, b.get());
  routine_addLocalVar(&r, c.get());
  routine_removeLocalVar(&r, b.get());
  EXPECT_EQ(mWalkFromTail(), (std::vector<sym*>{a.get(), c.get()}));
  EXPECT_EQ(mWalkFromHead(), (std::vector<sym*>{c.get(), a.get()}));
}

TEST_F(RoutineLocals, ReAddingReactivatesInTheOldPlace) {
  routine_addLocalVar(&r, a.get());
  routine_addLocalVar(&r, b.get());
  routine_addLocalVar(&r, a.get());
  EXPECT_EQ(r.locals.size(), 2u);
  // From here a is inactive but still holds the first place, so adding it after c gives a, b, c
  // and not b, c, a.
  routine_removeLocalVar(&r, a.get());
  routine_addLocalVar(&r, c.get());
  routine_addLocalVar(&r, a.get());
  EXPECT_EQ(r.locals.size(), 3u);
  EXPECT_EQ(mWalkFromTail(), (std::vector<sym*>{a.get(), b.get(), c.get()}));
}

TEST_F(RoutineLocals, RemovingAnUnknownSymChangesNothing) {
  routine_addLocalVar(&r, a.get());
  routine_removeLocalVar(&r, b.get());
  EXPECT_EQ(mWalkFromHead(), (std::vector<sym*>{a.get()}));
}

TEST_F(RoutineLocals, WalksEndWithNullAndStayThere) {
  routine_setCurrLocalVarToTail(&r);
  EXPECT_EQ(routine_getPrevLocalVar(&r), nullptr);
  routine_setCurrLocalVarToHead(&r);
  EXPECT_EQ(routine_getNextLocalVar(&r), nullptr);

  routine_addLocalVar(&r, a.get());
  routine_addLocalVar(&r, b.get());
  routine_removeLocalVar(&r, b.get());
  routine_setCurrLocalVarToTail(&r);
  EXPECT_EQ(routine_getPrevLocalVar(&r), a.get());
  EXPECT_EQ(routine_getPrevLocalVar(&r), nullptr);  // only inactive b is left
  EXPECT_EQ(r.currLocalVar, -1);
  EXPECT_EQ(routine_getPrevLocalVar(&r), nullptr);
  EXPECT_EQ(routine_getNextLocalVar(&r), nullptr);  // a null cursor gives null either way

  routine_removeLocalVar(&r, a.get());
  EXPECT_TRUE(mWalkFromHead().empty());
}

TEST_F(RoutineLocals, CursorStopsJustPastTheReturnedVar) {
  routine_addLocalVar(&r, a.get());
  routine_addLocalVar(&r, b.get());
  routine_addLocalVar(&r, c.get());
  routine_setCurrLocalVarToHead(&r);
  EXPECT_EQ(routine_getNextLocalVar(&r), c.get());
  // The cursor already rests on b here. If this add moved it, b could be skipped or c returned
  // twice.
  routine_addLocalVar(&r, c.get());  // reactivating must not move the cursor
  EXPECT_EQ(routine_getNextLocalVar(&r), b.get());
  EXPECT_EQ(routine_getNextLocalVar(&r), a.get());
  EXPECT_EQ(routine_getNextLocalVar(&r), nullptr);
}

TEST(RoutineParams, FillSlotsInOrderAndRefuseA33rd) {
  routine r;
  EXPECT_EQ(r.paramCount, 0);
  for (int t : r.params) EXPECT_EQ(t, 0);
  EXPECT_EQ(routine_addParameter(&r, T_int), 1);
  EXPECT_EQ(routine_addParameter(&r, T_str), 2);
  EXPECT_EQ(r.params[0], T_int);
  EXPECT_EQ(r.params[1], T_str);
  // Two slots are taken, so the loop fills slots 2 to kMaxParams - 1. The next add is turned down
  // and returns the unchanged count, not kMaxParams + 1.
  for (int k = 2; k < kMaxParams; ++k) routine_addParameter(&r, T_rat);
  EXPECT_EQ(routine_addParameter(&r, T_rat), kMaxParams);
  EXPECT_EQ(r.paramCount, kMaxParams);
}

}  // namespace
}  // namespace tami
