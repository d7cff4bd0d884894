#pragma once
// tami-check's side of the verdict: what a run of a case left (its process's
// end, the files in its folder) turned into the plain values of judge.h,
// whose rules every way of checking an exercise shares.
#include <filesystem>
#include <string>
#include <vector>

#include "check/judge.h"
#include "check/kit.h"
#include "check/proc.h"

namespace tami {

// What one run left behind: its end, and what it printed.
struct CaseRun {
  ProcResult result;
  std::string out;  // at most kMaxOutputBytes + 1 bytes
  std::string err;
  std::filesystem::path dir;  // the folder it ran in, with the files it wrote
  double timeLimitSeconds = 0;
  std::uintmax_t memoryLimitBytes = 0;  // the memory cap it ran under; 0: none
  bool wrapped = false;                 // run through a confining wrapper, whose status carries a signal as 128 + N
};

// The run's end as the verdict names it: a signal through a wrapper's status,
// a file cap's signal as a cut file, the processor-time cap's as a time-out.
JudgeRun verdict_run(const CaseRun& run);
// The case's expectations and input, with the files the run left in `runDir`.
JudgeCase verdict_case(const CaseSpec& c, const std::filesystem::path& runDir);

Verdict verdict_judge(const CaseSpec& c, const CaseRun& run);
// The compile before the cases: empty when the program compiles, else the
// problem, with the reports as detail.
Verdict verdict_compile(const CaseRun& run);
// The case's input as the reader of a failure needs it: the text itself when
// short, else where it is; then the command that replays the case.
std::vector<std::string> verdict_input(const CaseSpec& c, const std::string& replay);

}  // namespace tami
