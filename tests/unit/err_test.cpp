/*
 * Checks the wording, stream and counting of reports: diagnostics and verbose traces on stderr,
 * the text library's reporter on stdout. The fixture sets the global file name and line that the
 * expected texts show, and captured output is compared in full. Calls that end the process run in
 * a death test's child, so the parent can check status and text.
 */
#include "report/err.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "report/global.h"
#include "report/messages.h"

namespace tami {
namespace {

class Err : public ::testing::Test {
 protected:
  void SetUp() override {
    global_init();
    gsCurrentFilename = "prog.tam";
    gnCurrentLine = 12;
  }
  void TearDown() override { global_deinit(); }

  // gtest allows one stderr capture at a time, so f must not call this helper itself.
  template <typename F>
  std::string mStderrOf(F f) {
    ::testing::internal::CaptureStderr();
    f();
    return ::testing::internal::GetCapturedStderr();
  }
};

TEST_F(Err, LineLayoutAndCounting) {
  EXPECT_EQ(mStderrOf([] { err(1, msg::F02, "foo"); }), "** Error (prog.tam:12) F02: Undeclared identifier: foo\n");
  EXPECT_EQ(mStderrOf([] { err(1, msg::F02, "foo"); }), "** Error (prog.tam:12) F02: Undeclared identifier: foo\n");
  EXPECT_EQ(gnErrors, 2);  // the same report twice counts twice
  EXPECT_EQ(mStderrOf([] { err(0, msg::P03, "input filename"); }),
            "** Error P03: Missing command line argument: input filename\n");
  // A null detail drops the ": " as well; an empty one, below, keeps it.
  EXPECT_EQ(mStderrOf([] { err(1, msg::F09, nullptr); }), "** Error (prog.tam:12) F09: Invalid expression\n");
  EXPECT_EQ(mStderrOf([] { err(1, msg::F02, ""); }), "** Error (prog.tam:12) F02: Undeclared identifier: \n");
  // Two earlier reports plus three here: one without a location still counts.
  EXPECT_EQ(gnErrors, 5);
}

TEST_F(Err, FastModeLeavesTheLocationOut) {
  gbFast = 1;
  EXPECT_EQ(mStderrOf([] { err(1, msg::F02, "foo"); }), "** Error F02: Undeclared identifier: foo\n");
}

TEST_F(Err, ContinuationLineIsNotCounted) {
  EXPECT_EQ(mStderrOf([] { errm(msg::P04_cont, nullptr); }), "** (continued...) Also attempted with \".tam\"\n");
  EXPECT_EQ(mStderrOf([] { errm(nullptr, "d"); }), "** (continued...) : d\n");
  EXPECT_EQ(gnErrors, 0);
}

TEST_F(Err, EffectsOtherThanFatalReturn) {
  EXPECT_EQ(mStderrOf([] {
              erre(0);
              erre(1);
            }),
            "");
  // An unknown effect is reported, yet the call still returns.
  EXPECT_EQ(mStderrOf([] { erre(7); }), "** Invalid Error Effect: 7\n");
}

TEST_F(Err, FatalEffectEndsWithStatusZero) {
  EXPECT_EXIT((err(1, msg::R03, nullptr), erre(2)), ::testing::ExitedWithCode(0),
              "^\\*\\* Error \\(prog\\.tam:12\\) R03: Divide by zero attempted\n"
              "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

TEST_F(Err, VerboseWritesOnlyWhenEnabled) {
  EXPECT_EQ(mStderrOf([] { verbose(1, "P", "Q", "", nullptr); }), "");
  gbVerbose = 1;
  // Empty and null parts vanish with their colons; a first argument of 0, below, drops only "#12".
  EXPECT_EQ(mStderrOf([] { verbose(1, "P", "Q", "", nullptr); }), "<<#12:P:Q>>\n");
  EXPECT_EQ(mStderrOf([] { verbose(0, nullptr, "Q", "R", "S"); }), "<<:Q:R:S>>\n");
}

TEST_F(Err, TextLibraryReporterGoesToStdout) {
  ::testing::internal::CaptureStdout();
  k_error(1, "k_sub");
  k_error(5, "k_cat");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "K_ERROR: RECOVERABLE ERROR IN: k_sub\nK_ERROR: ERROR #5 IN: k_cat\n");
  // EXPECT_EXIT matches stderr only, so the child points stdout there, flushing first to keep
  // earlier buffered text out of the match.
  EXPECT_EXIT((std::fflush(stdout), dup2(STDERR_FILENO, STDOUT_FILENO), k_error(0, "k_new")),
              ::testing::ExitedWithCode(0), "^K_ERROR: TERMINAL ERROR IN: k_new\n$");
}

}  // namespace
}  // namespace tami
