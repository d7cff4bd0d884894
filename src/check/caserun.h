#pragma once
// One run of tami for a case: confined in its case folder, under the caps,
// its standard output and error kept beside the folder. The one way the
// checker and the grader run a program.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "check/confine.h"
#include "check/verdict.h"

namespace tami {

struct CaseRunSettings {
  std::filesystem::path tami;
  Confinement confinement;
  double seconds = kDefaultTimeLimitSeconds;  // the time limit the verdict names
  double wallSeconds = kDefaultTimeLimitSeconds;
  double cpuSeconds = 0;           // 0: the wall clock alone
  std::uintmax_t memoryBytes = 0;  // 0: no memory cap
};

// Runs tami with `args` in `dir` on `input` (empty: none); the program may
// also read the folders of `readable`.
CaseRun caserun_run(const CaseRunSettings& settings, const std::vector<std::string>& args,
                    const std::filesystem::path& dir, const std::filesystem::path& input,
                    const std::vector<std::filesystem::path>& readable);

}  // namespace tami
