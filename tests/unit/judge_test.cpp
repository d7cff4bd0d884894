// The verdict from plain values: the ends a process result never gives (an
// engine's abort, an output cut by a limit that counts the reports too) and
// the lines a check prints.
#include "check/judge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tami {
namespace {

JudgeCase mGreeting() {
  JudgeCase c;
  c.name = "ann";
  c.expectedOut = "Hello, Ann!\n";
  c.input = "Ann\n";
  c.inputName = "cases/ann/stdin";
  c.files = {{"log.txt", "ok\n", std::string("ok\n")}};
  return c;
}

TEST(Judge, EveryEndHasItsVerdict) {
  struct Row {
    JudgeEnd end;
    const char* endText;
    const char* err;
    const char* problem;
  };
  const Row rows[] = {
      {JudgeEnd::ended, "", "", ""},
      {JudgeEnd::aborted, "RuntimeError: unreachable", "", "ended abnormally: RuntimeError: unreachable"},
      {JudgeEnd::signalled, "SIGSEGV", "", "was ended by SIGSEGV"},
      {JudgeEnd::fileCut, "", "", "wrote a file of more than 1 MB: it was stopped there"},
      {JudgeEnd::notStarted, "no such file", "", "could not be run: no such file"},
      // A cut that the reports made: the output may be short, the run is still cut.
      {JudgeEnd::outputCut, "", "** Error R03: Divide by zero attempted\n",
       "printed more than 1 MB: its output was cut there"},
      {JudgeEnd::timedOut, "", "", "did not end within 2.5 s"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(judge_endName(row.end));
    JudgeRun run{row.end, 0, row.endText, "Hello, Ann!\n", row.err, 2.5};
    EXPECT_EQ(judge_case(mGreeting(), run).problem, row.problem);
    EXPECT_EQ(judge_endNamed(judge_endName(row.end)), row.end);
  }
  EXPECT_EQ(judge_endNamed("exploded"), std::nullopt);
}

TEST(Judge, TheFilesAreJudgedAfterTheOutputInTheirOrder) {
  JudgeCase c = mGreeting();
  c.files.push_back({"sum.txt", "3\n", std::nullopt});
  JudgeRun run{JudgeEnd::ended, 0, "", "Hello, Ann!\n", "", 1};
  EXPECT_EQ(judge_case(c, run).problem, "did not write sum.txt");
  c.files[0].written = "ok";
  EXPECT_EQ(judge_case(c, run).problem, "log.txt differs");
  run.out = "Hello, ann!\n";
  EXPECT_EQ(judge_case(c, run).problem, "standard output differs");
  c.expectedOut.reset();
  EXPECT_EQ(judge_case(c, run).problem, "the case has no expected_stdout");
}

TEST(Judge, AFailedCaseShowsItsDetailThenItsInput) {
  JudgeCase c = mGreeting();
  JudgeRun run{JudgeEnd::ended, 0, "", "Hello, ann!\n", "", 1};
  const std::vector<std::string> failed{
      "FAIL ann: standard output differs", "    -Hello, Ann!", "    +Hello, ann!", "    input:", "    | Ann",
      "    replay: tami p.tam < stdin"};
  EXPECT_EQ(judge_caseLines(c, judge_case(c, run), "tami p.tam < stdin"), failed);
  // Without a replay command (the page has none) the input ends the lines.
  EXPECT_EQ(judge_caseLines(c, judge_case(c, run), ""), std::vector<std::string>(failed.begin(), failed.end() - 1));
  c.input = std::string(500, '7');
  EXPECT_EQ(judge_input(c, "").back(), "input: cases/ann/stdin");
  run.out = "Hello, Ann!\n";
  EXPECT_EQ(judge_caseLines(c, judge_case(c, run), "r"), std::vector<std::string>{"pass ann"});
  EXPECT_EQ(judge_summary(1, 3), "1 passed, 2 failed");
}

TEST(Judge, ACompileIsFailedOnceWithItsReports) {
  JudgeRun run{JudgeEnd::ended, 0, "", "", "", 1};
  EXPECT_EQ(judge_compileLines(judge_compile(run)), std::vector<std::string>{});
  run.err = "** Error (p.tam:2) F09: Invalid expression\n";
  EXPECT_EQ(judge_compileLines(judge_compile(run)),
            (std::vector<std::string>{"FAIL the program does not compile:",
                                      "    ** Error (p.tam:2) F09: Invalid expression"}));
  run = {JudgeEnd::timedOut, 0, "", "", "", 1};
  EXPECT_EQ(judge_compile(run).problem, "the program could not be compiled: did not end within 1 s");
}

}  // namespace
}  // namespace tami

namespace tami {
namespace {

// tami ends a run whose allocation failed with its out-of-memory report, as
// the last line of its output: under a cap the verdict names the cap, and the
// end reads as outOfMemory wherever the run came from.
TEST(Judge, TamisOutOfMemoryEndIsAVerdictOfItsOwn) {
  struct Row {
    const char* out;
    std::uintmax_t cap;
    JudgeEnd end;
    const char* problem;
  };
  const Row rows[] = {
      {"K_ERROR: TERMINAL ERROR IN: k_new\n", 0, JudgeEnd::outOfMemory, "ran out of memory"},
      {"Hello\nK_ERROR: TERMINAL ERROR IN: k_new\n", std::uintmax_t(256) << 20, JudgeEnd::outOfMemory,
       "ran out of memory: it needed more than its 256 MB"},
      // Only a whole last line is the report; anything after it is output.
      {"Hello K_ERROR: TERMINAL ERROR IN: k_new\n", 0, JudgeEnd::ended, "standard output differs"},
      {"K_ERROR: TERMINAL ERROR IN: k_new\nHello, Ann!\n", 0, JudgeEnd::ended, "standard output differs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    JudgeRun run{JudgeEnd::ended, 0, "", row.out, "", 1, row.cap};
    EXPECT_EQ(judge_end(run), row.end);
    EXPECT_EQ(judge_case(mGreeting(), run).problem, row.problem);
  }
  EXPECT_EQ(judge_endNamed("outOfMemory"), JudgeEnd::outOfMemory);
}

// However a run past the output cap was stopped, its end reads the same, so
// that a grading's files do not depend on which stop came first.
TEST(Judge, AnOutputPastTheCapReadsAsCutHoweverItWasStopped) {
  for (JudgeEnd end : {JudgeEnd::outputCut, JudgeEnd::fileCut, JudgeEnd::signalled, JudgeEnd::ended}) {
    JudgeRun run{end, 0, "SIGXFSZ", std::string(kMaxOutputBytes + 1, 'x'), "", 1};
    EXPECT_EQ(judge_end(run), JudgeEnd::outputCut);
    EXPECT_EQ(judge_case(mGreeting(), run).problem, "printed more than 1 MB: its output was cut there");
  }
}

}  // namespace
}  // namespace tami
