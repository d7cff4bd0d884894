// tami-check: runs a Tamrel program through every case of an exercise of the
// teacher's kit and says, case by case, whether it printed and wrote exactly
// what was expected. The same program on Linux and on Windows; exercises/check
// is the Linux command that finds or builds it.
//
//   tami-check [--record] SOLUTION.tam EXERCISE
//
// Exit status: 0 when every case passed, 1 otherwise, 2 for a wrong call or a
// kit that cannot be used.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "check/caserun.h"
#include "check/confine.h"
#include "check/kit.h"
#include "check/proc.h"
#include "check/verdict.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

struct Check {
  fs::path tami, solution, exercise, work;
  Confinement confinement;
  CaseLimits limits;
  bool memoryCapped = true;
  bool record = false;
};

int mWrongCall(const std::string& message) {
  std::cerr << "tami-check: " << message << "\n";
  return 2;
}

void mPrint(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::cout << line << "\n";
}

// Runs tami with `args` in `dir`, confined, and collects what it left.
CaseRun mRun(const Check& check, const std::vector<std::string>& args, const fs::path& dir, const fs::path& input) {
  CaseRunSettings settings{check.tami,
                           check.confinement,
                           check.limits.seconds,
                           check.limits.seconds,
                           0,
                           check.memoryCapped ? check.limits.memoryBytes : 0};
  return caserun_run(settings, args, dir, input, {check.exercise, check.solution.parent_path()});
}

// --record: the run of a reference solution becomes the case's expectations.
void mRecord(const CaseSpec& c, const CaseRun& run) {
  kit_write(c.dir / "expected_stdout", run.out);
  std::error_code ec;
  for (const std::string& file : c.expectedFiles)
    if (fs::is_regular_file(run.dir / file, ec)) kit_write(c.dir / "expected_files" / file, kit_read(run.dir / file));
}

bool mRunCase(const Check& check, const CaseSpec& c) {
  fs::path dir = check.work / "cases" / c.name;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (fs::is_directory(c.dir / "files", ec)) fs::copy(c.dir / "files", dir, fs::copy_options::recursive, ec);
  CaseRun run = mRun(check, {check.solution.string()}, dir, c.stdinPath);
  if (run.result.end == ProcEnd::interrupted) return false;
  if (check.record) mRecord(c, run);
  JudgeCase judged = verdict_case(c, run.dir);
  Verdict v = judge_case(judged, verdict_run(run));
  mPrint(judge_caseLines(judged, v, kit_replayCommand(c, check.tami, check.solution)));
  return v.problem.empty();
}

// A program that does not compile gets its reports once, before any case.
bool mCompiles(const Check& check) {
  fs::path dir = check.work / "compile";
  std::error_code ec;
  fs::create_directories(dir, ec);
  CaseRun run = mRun(check, {"-k", (dir / "program.kel").string(), check.solution.string()}, dir, {});
  if (run.result.end == ProcEnd::interrupted) return false;
  Verdict v = verdict_compile(run);
  mPrint(judge_compileLines(v));
  return v.problem.empty();
}

int mCheck(Check& check, KitWorkDir& work) {
  check.confinement = confine_probe(check.tami, check.work);
  if (check.confinement.kind == ConfineKind::none)
    std::cout << "note: the cases run unconfined: " << check.confinement.why
              << ". The program can read and write every file you can.\n";
  std::string why = confine_probeMemory(check.confinement, check.tami, check.work, check.limits.memoryBytes);
  check.memoryCapped = why.empty();
  if (!check.memoryCapped) std::cout << "note: the cases run without a memory cap: " << why << "\n";
  std::vector<CaseSpec> cases = kit_cases(check.exercise);
  std::size_t passed = 0;
  if (mCompiles(check))
    for (const CaseSpec& c : cases) {
      passed += mRunCase(check, c) ? 1 : 0;
      if (proc_interrupted()) kit_endInterrupted(work);
    }
  if (proc_interrupted()) kit_endInterrupted(work);
  std::cout << judge_summary(passed, cases.size()) << "\n";
  return passed == cases.size() ? 0 : 1;
}

}  // namespace

}  // namespace tami

int main(int argc, char** argv) {
  using namespace tami;
  Check check;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "--record") {
    check.record = true;
    first = 2;
  }
  if (argc - first != 2) return mWrongCall("usage: tami-check [--record] SOLUTION.tam EXERCISE");
  proc_init();
  fs::path selfDir = proc_selfPath(argv[0]).parent_path(), kitDir;
  std::optional<fs::path> exercise = kit_findExercise(argv[first + 1], selfDir, kitDir);
  if (!exercise) return mWrongCall(std::string("no exercise ") + argv[first + 1] + " (a folder with cases/)");
  std::error_code ec;
  if (!fs::is_regular_file(argv[first], ec)) return mWrongCall(std::string("no program ") + argv[first]);
  std::optional<fs::path> tami = kit_findTami(selfDir, kitDir);
  if (!tami) return mWrongCall("cannot find tami: put it on PATH, set TAMI=/path/to/tami, or build it (make)");
  std::string problem;
  std::optional<CaseLimits> limits = kit_limits(problem);
  if (!limits) return mWrongCall(problem);
  check.limits = *limits;
  check.tami = *tami;
  check.exercise = *exercise;
  check.solution = fs::weakly_canonical(fs::absolute(argv[first]), ec);
  std::optional<fs::path> work = kit_makeWorkDir();
  if (!work) return mWrongCall("cannot make a scratch folder in the system's temporary folder");
  KitWorkDir cleanup{*work};
  check.work = *work;
  return mCheck(check, cleanup);
}
