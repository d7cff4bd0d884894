#pragma once
// The results.json that a grading platform reads, written from the record's
// verdicts: Gradescope's for one learner (a test per case, a point each) and
// PrairieLearn's for one exercise of one learner (a score from 0 to 1, and
// not gradable when the program does not compile, so that it costs the
// learner no attempt). The bundles in grader/ write these through tami-grade,
// which leaves them beside its other files.
#include <filesystem>
#include <string>

#include "grade/record.h"

namespace tami {

std::string platform_gradescope(const LearnerResult& learner);
std::string platform_prairielearn(const ExerciseResult& exercise);
// A learner's id or an exercise's name as a file name on every system: kept
// as it is where it is fit, else with each unfit character as %XX, so that
// two names never share a file.
std::string platform_fileName(const std::string& name);
// gradescope/ID.json and prairielearn/ID/EXERCISE.json under `dir`, for every
// learner of the record; each folder is replaced whole, so that it holds this
// record's learners only. False with `problem` set when one cannot be written.
bool platform_write(const std::filesystem::path& dir, const ClassRecord& record, std::string& problem);

}  // namespace tami
