// The verdict rules: which rule a run breaks first, given how it ended and
// what it printed and wrote. The case lives in a scratch folder.
#include "check/verdict.h"

#include <gtest/gtest.h>

#include <csignal>

namespace tami {
namespace {

namespace fs = std::filesystem;

// Keeps the expected results in root/case, described by spec, and the results of a run in
// root/run. Finished supplies a run that passes, and the tests then spoil one part of it.
class Verdicts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<fs::path> work = kit_makeWorkDir();
    // Stops before the empty optional is read; after a fatal failure here gtest does not run the
    // test body.
    ASSERT_TRUE(work);
    root = *work;
    spec = {"only", root / "case", {}, {"report.txt"}};
    fs::create_directories(spec.dir / "expected_files");
    fs::create_directories(root / "run");
    kit_write(spec.dir / "expected_stdout", "ok\n");
    kit_write(spec.dir / "expected_files" / "report.txt", "done\n");
  }
  void TearDown() override { fs::remove_all(root); }

  // A run that ended by itself, printed `out` and wrote report.txt.
  CaseRun Finished(std::string out) {
    // Written anew on each call, so a row that changed or removed the file does not affect the
    // next row.
    kit_write(root / "run" / "report.txt", "done\n");
    CaseRun run;
    run.result = {ProcEnd::exited, 0, {}};
    run.out = std::move(out);
    run.dir = root / "run";
    run.timeLimitSeconds = 2.5;
    return run;
  }

  fs::path root;
  CaseSpec spec;
};

TEST_F(Verdicts, NameTheFirstRuleBroken) {
  struct Row {
    const char* name;
    void (*change)(CaseRun&);
    const char* problem;
  };
  // An empty problem means that the run passes. A wrapper reports a death by signal as an exit
  // status of 128 plus the signal's number, so the file cap row must be judged by its status,
  // unlike the SIGSEGV row. The cut row is one byte over the limit, and its message takes the
  // place of the plain difference.
  const Row rows[] = {
      {"passes", [](CaseRun&) {}, ""},
      {"time-out", [](CaseRun& r) { r.result.end = ProcEnd::timedOut; }, "did not end within 2.5 s"},
      {"report", [](CaseRun& r) { r.err = "** Error R03: Divide by zero attempted\n"; }, "reported an error"},
      {"status", [](CaseRun& r) { r.result.code = 3; }, "ended with status 3"},
      {"signal",
       [](CaseRun& r) {
         r.result = {ProcEnd::signalled, SIGSEGV, {}};
       },
       "was ended by SIGSEGV"},
      {"file cap, through a wrapper",
       [](CaseRun& r) {
         r.wrapped = true;
         r.result.code = 128 + SIGXFSZ;
       },
       "wrote a file of more than 1 MB: it was stopped there"},
      {"output", [](CaseRun& r) { r.out = "ok \n"; }, "standard output differs"},
      {"cut", [](CaseRun& r) { r.out.assign(kMaxOutputBytes + 1, 'y'); },
       "printed more than 1 MB: its output was cut there"},
      {"file differs", [](CaseRun& r) { kit_write(r.dir / "report.txt", "done"); }, "report.txt differs"},
      {"file missing", [](CaseRun& r) { fs::remove(r.dir / "report.txt"); }, "did not write report.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CaseRun run = Finished("ok\n");
    row.change(run);
    EXPECT_EQ(verdict_judge(spec, run).problem, row.problem);
  }
}

TEST_F(Verdicts, ATimeOutShowsTheLastLinesPrinted) {
  CaseRun run = Finished("Your name? ");
  run.result.end = ProcEnd::timedOut;
  Verdict v = verdict_judge(spec, run);
  // The trailing space is shown as a middle dot and the missing newline is spelled out, since
  // neither would be visible in a report.
  EXPECT_EQ(v.detail,
            (std::vector<std::string>{"what it printed before it was stopped:", "| Your name?\u00b7 [no line end]"}));
}

TEST_F(Verdicts, ACompileFailureShowsItsReports) {
  CaseRun run = Finished("");
  // Standard output is empty here while the case expects ok, but verdict_compile is not given the
  // case and finds no problem.
  EXPECT_EQ(verdict_compile(run).problem, "");
  run.err = "** Error (p.tam:2) F09: Invalid expression\n";
  Verdict v = verdict_compile(run);
  EXPECT_EQ(v.problem, "the program does not compile:");
  EXPECT_EQ(v.detail, std::vector<std::string>{"** Error (p.tam:2) F09: Invalid expression"});
}

TEST_F(Verdicts, TheInputIsShownWhenShortAndNamedWhenLong) {
  EXPECT_EQ(verdict_input(spec, "tami p.tam"), (std::vector<std::string>{"input: none", "replay: tami p.tam"}));
  spec.stdinPath = spec.dir / "stdin";
  kit_write(spec.stdinPath, "4\n0\n");
  EXPECT_EQ(verdict_input(spec, "r"), (std::vector<std::string>{"input:", "| 4", "| 0", "replay: r"}));
  // A thousand characters are too many to quote, so the path stands in for the contents.
  kit_write(spec.stdinPath, std::string(1000, '1'));
  EXPECT_EQ(verdict_input(spec, "r"), (std::vector<std::string>{"input: " + spec.stdinPath.string(), "replay: r"}));
}

}  // namespace
}  // namespace tami
