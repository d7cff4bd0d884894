#pragma once
// The verdict rules: when a case passes, and what a failed one shows. Every
// way of checking an exercise (the Linux command, the Windows one) comes here.
#include <filesystem>
#include <string>
#include <vector>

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
  bool wrapped = false;  // run through a confining wrapper, whose status carries a signal as 128 + N
};

struct Verdict {
  std::string problem;              // empty: the case passed
  std::vector<std::string> detail;  // lines shown under the verdict, unindented
};

Verdict verdict_judge(const CaseSpec& c, const CaseRun& run);
// The compile before the cases: empty when the program compiles, else the
// problem, with the reports as detail.
Verdict verdict_compile(const CaseRun& run);
// The case's input as the reader of a failure needs it: the text itself when
// short, else where it is; then the command that replays the case.
std::vector<std::string> verdict_input(const CaseSpec& c, const std::string& replay);

}  // namespace tami
