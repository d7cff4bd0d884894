#pragma once
// What grading a class found: every case of every exercise of every learner,
// with the verdict the checker gave it. It holds no time, date or absolute
// path, so that the files written from it are the same bytes wherever and
// however the class was graded; verdicts.json is this record as it is, and
// every other file is written from it (by a run, or by merging parts).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tami {

// The first difference of a failed case, as the two sides' lines.
struct CaseDiff {
  std::vector<std::string> expected, got;
};

struct CaseVerdict {
  std::string name;
  std::string verdict;             // "pass", "fail", "missing" (no program) or "compile" (it does not compile)
  std::string end;                 // how the run ended, as the checker names it; empty when nothing ran
  std::string problem;             // the console checker's words after "FAIL NAME: "; empty when it passed
  std::vector<std::string> lines;  // the console checker's lines for the case, from "FAIL NAME: " on
  CaseDiff diff;
  bool passed() const { return verdict == "pass"; }
};

struct ExerciseResult {
  std::string name;
  std::string file;  // the learner's program, as KIT- or SUBMISSIONS-relative text; empty when missing
  std::vector<CaseVerdict> cases;
};

struct LearnerResult {
  std::string id;
  std::vector<ExerciseResult> exercises;  // in the kit's order, every exercise
};

struct ExerciseInfo {
  std::string name;
  std::vector<std::string> cases;
};

struct ClassRecord {
  int shardIndex = 0, shardCount = 1;
  std::vector<ExerciseInfo> exercises;
  std::vector<LearnerResult> learners;  // sorted by id
};

inline constexpr const char* kRecordFormat = "tami-grade verdicts 1";

// A text made fit for every file: invalid UTF-8 and control bytes other than
// TAB become \xNN, so that the XML, the YAML and the JSON all take it.
std::string record_clean(std::string_view text);
bool record_allPassed(const ClassRecord& record);
std::string record_json(const ClassRecord& record);
// The record of a verdicts.json, or nullopt with `problem` set.
std::optional<ClassRecord> record_read(const std::filesystem::path& file, std::string& problem);

}  // namespace tami
