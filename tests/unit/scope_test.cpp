/*
 * Tests name lookup from the hash up to nested scopes. A name hashes to a bucket, a bucket chains
 * its syms in the order they were entered, and scopes searched from the innermost outwards decide
 * which sym a name means. The scope functions work on global state, so the fixture starts it
 * before a test and ends it afterwards. Limits that end the program are tested in a child process,
 * where the exit code is 0 and the message alone tells one failure from another.
 */
#include "core/scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "core/sym.h"
#include "core/tab.h"
#include "report/global.h"

namespace tami {
namespace {

// The short rows agree with 13 times the sum of the signed bytes, modulo 17: "a" is 97, 13 * 97 =
// 1261 and 1261 - 74 * 17 = 3. "r" is 114, 17 more, so it shares bucket 3. "\xff" counts as -1,
// and -13 becomes 4.
TEST(Hash, Buckets) {
  struct Row {
    std::string name;
    int want;
  };
  // clang-format off
  const Row rows[] = {
      {"main", 16}, {"nl", 12}, {"a", 3}, {"x", 13}, {"ab", 2}, {"r", 3}, {"af", 3},
      {"\xff", 4},                      // negative sums still land in 0..16
      {"\x80\x80", 4},
      {std::string(40000, 'z'), 5},     // the sum wraps in 32 bits and reads back negative
      {"", 0},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name.substr(0, 8));
    EXPECT_EQ(hash(r.name), r.want);
  }
}

TEST(Tab, ChainKeepsEntryOrderAndSeparatesCollisions) {
  auto t = tab_new();
  auto a = sym_new("a"), r = sym_new("r"), af = sym_new("af");  // all in bucket 3
  tab_enter(t.get(), a.get());
  tab_enter(t.get(), r.get());
  tab_enter(t.get(), af.get());
  buc* b = t->buckets[3].get();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->head, a.get());
  EXPECT_EQ(a->next, r.get());
  EXPECT_EQ(r->next, af.get());
  EXPECT_EQ(b->tail, af.get());
  EXPECT_EQ(tab_search(t.get(), "r"), r.get());
  EXPECT_EQ(tab_search(t.get(), "af"), af.get());
  EXPECT_EQ(tab_search(t.get(), "aw"), nullptr);    // same bucket, not there
  EXPECT_EQ(tab_search(t.get(), "main"), nullptr);  // empty bucket
  EXPECT_EQ(t->buckets[16], nullptr);
  // The chain itself, as an empty name is searched: walked to its end.
  EXPECT_EQ(buc_search(b, "af"), af.get());
  EXPECT_EQ(buc_search(b, "aw"), nullptr);
}

class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    global_init();
    // The file name and line set here are what the fatal messages below print as s.tam:9.
    gsCurrentFilename = "s.tam";
    gnCurrentLine = 9;
    scope_init();
  }
  void TearDown() override {
    scope_deinit();
    global_deinit();
  }
};

TEST_F(Scope, EnteringTwiceGivesTheSameSymListedOnce) {
  sym* first = scope_global_enter("nl");
  sym* again = scope_global_enter("nl");
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->name, "nl");
  EXPECT_EQ(scope_symbol_count(), 1);
}

// At depth 0 a local entry lands in the global table, which is why scope_global_search still finds
// outer while inner hides it. scope_local_search_only looks at the innermost scope alone.
TEST_F(Scope, InnerDeclarationHidesTheOuterOne) {
  sym* outer = scope_local_enter("x");
  scope_begin();
  EXPECT_EQ(scope_local_search("x"), outer);
  EXPECT_EQ(scope_local_search_only("x"), nullptr);
  sym* inner = scope_local_enter("x");
  EXPECT_NE(inner, outer);
  EXPECT_EQ(scope_local_search("x"), inner);
  EXPECT_EQ(scope_global_search("x"), outer);
  scope_end();
  EXPECT_EQ(scope_local_search("x"), outer);
}

TEST_F(Scope, GlobalNamesAreFoundFromAnyDepth) {
  sym* g = scope_global_enter("main");
  for (int k = 0; k < 5; ++k) scope_begin();
  EXPECT_EQ(scope_depth(), 5);
  EXPECT_EQ(scope_local_search("main"), g);
  EXPECT_EQ(scope_local_search_only("main"), nullptr);
  sym* deepGlobal = scope_global_enter("later");
  EXPECT_EQ(scope_global_search("later"), deepGlobal);
}

TEST_F(Scope, ClosedScopeForgetsNamesButKeepsSyms) {
  scope_begin();
  sym* local = scope_local_enter("tmp");
  sym_set_str(local, REP_identifier, 0, "still here");
  scope_end();
  EXPECT_EQ(scope_local_search("tmp"), nullptr);
  EXPECT_EQ(scope_symbol_count(), 1);
  EXPECT_EQ(local->s, "still here");  // owned by the list, so still readable (ASan would say otherwise)
}

TEST_F(Scope, UnnamedSymsAreListedOnly) {
  sym* s = scope_add_symbol_to_list(sym_new("cond_true_pos"));
  EXPECT_EQ(s->name, "cond_true_pos");
  EXPECT_EQ(scope_symbol_count(), 1);
  EXPECT_EQ(scope_global_search("cond_true_pos"), nullptr);
}

TEST_F(Scope, DeinitThenInitIsAsNew) {
  scope_global_enter("a");
  scope_begin();
  scope_local_enter("b");
  scope_deinit();
  scope_init();
  EXPECT_EQ(scope_depth(), 0);
  EXPECT_EQ(scope_symbol_count(), 0);
  EXPECT_EQ(scope_global_search("a"), nullptr);
}

TEST_F(Scope, The256thScopeOpensAndThe257thIsF15) {
  // The global scope is the first of the 256, so the loop from 1 opens 255 more and leaves the
  // depth at 255.
  for (int k = 1; k < kMaxScopes; ++k) scope_begin();
  EXPECT_EQ(scope_depth(), 255);
  EXPECT_EXIT(scope_begin(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(s\\.tam:9\\) F15: Maximum concurrent scopes reached: 256\n"
              "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

TEST_F(Scope, ClosingTheGlobalScopeIsF16aThenF16b) {
  scope_begin();
  scope_end();
  EXPECT_EXIT(scope_end(), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(s\\.tam:9\\) F16a: Minimum scopes reached; Cannot leave global scope\n"
              "\\*\\* Error \\(s\\.tam:9\\) F16b: Decreased indent must match indent of outer scope\n"
              "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

TEST_F(Scope, EmptyNameReachingANonEmptyBucketIsTerminal) {
  EXPECT_EQ(scope_global_search(""), nullptr);  // bucket 0 is still empty
  scope_global_enter("aaaaaaaaaaaaaaaaa");      // 17 times the same letter: bucket 0
  ASSERT_EQ(hash("aaaaaaaaaaaaaaaaa"), 0);
  // The report goes to stdout while EXPECT_EXIT matches stderr, so the child points stdout at
  // stderr first. The flush before it keeps earlier buffered output from reaching the match, whose
  // pattern is anchored at both ends.
  EXPECT_EXIT((std::fflush(stdout), dup2(STDERR_FILENO, STDOUT_FILENO), scope_global_search("")),
              ::testing::ExitedWithCode(0), "^K_ERROR: TERMINAL ERROR IN: k_same\n$");
}

}  // namespace
}  // namespace tami
