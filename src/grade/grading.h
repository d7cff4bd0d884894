#pragma once
// Grading runs every case of every exercise of every learner through the
// checker's own runs and verdicts, `jobs` programs at once. Each program runs
// confined in a scratch folder of its own, under the checker's caps; nothing
// one of them does reaches the others or the grading.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "check/confine.h"
#include "check/kit.h"
#include "grade/record.h"
#include "grade/roster.h"

namespace tami {

struct KitExercise {
  std::string name;
  std::filesystem::path dir;
  std::vector<CaseSpec> cases;
};

struct Grading {
  std::filesystem::path tami, kit, submissions, work;
  Confinement confinement;
  CaseLimits limits;
  bool memoryCapped = true;
  int jobs = 1;
};

// The exercises of a kit folder: its subfolders that hold cases/, by name.
std::vector<KitExercise> grading_exercises(const std::filesystem::path& kit);
// The record of `learners`; a learner whose files cannot be staged is named
// in `unread` and left out. Stops early, with what it has, once interrupted.
ClassRecord grading_run(const Grading& grading, const std::vector<KitExercise>& exercises,
                        const std::vector<Learner>& learners, std::vector<std::string>& unread);

}  // namespace tami
