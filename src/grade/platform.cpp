// Both platforms show a learner the texts the console checker prints: a
// failed case's lines, and a program that does not compile once, with its
// reports, rather than under each of its cases. Every text in the record is
// already fit for JSON (record_clean).
#include "grade/platform.h"

#include <nlohmann/json.hpp>

#include "check/judge.h"
#include "check/kit.h"
#include "grade/results.h"

namespace tami {

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

std::string mDump(const Json& json) { return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

std::size_t mPassed(const ExerciseResult& e) {
  std::size_t passed = 0;
  for (const CaseVerdict& c : e.cases) passed += c.passed() ? 1 : 0;
  return passed;
}

bool mCompiles(const ExerciseResult& e) { return e.cases.empty() || e.cases[0].verdict != "compile"; }

// The reports of a program that does not compile, as the console checker
// shows them once: a compile verdict's case lines are its FAIL line, the
// verdict's detail (the reports) and then the case's input, whose first line
// starts "input" under the detail's indent.
std::string mCompileText(const ExerciseResult& e) {
  const CaseVerdict& c = e.cases[0];
  std::string text = e.name + ": " + c.problem + "\n";
  for (std::size_t i = 1; i < c.lines.size() && c.lines[i].rfind("    input", 0) != 0; ++i) text += c.lines[i] + "\n";
  return text;
}

bool mMissing(const ExerciseResult& e) { return !e.cases.empty() && e.cases[0].verdict == "missing"; }

std::string mMissingText(const ExerciseResult& e) { return "missing: no " + e.name + ".tam was handed in"; }

// What a learner reads of one case.
std::string mCaseText(const ExerciseResult& e, const CaseVerdict& c) {
  if (c.passed()) return "pass " + c.name + "\n";
  if (mCompiles(e)) return results_failureText(c);
  std::string problem = c.problem.substr(0, c.problem.find_last_not_of(':') + 1);
  return "FAIL " + c.name + ": " + problem + " (its reports are shown once, above the cases)\n";
}

// One line per exercise, and the reports of each that does not compile.
std::string mOverview(const LearnerResult& learner) {
  std::size_t passed = 0, total = 0;
  std::string text;
  for (const ExerciseResult& e : learner.exercises) {
    passed += mPassed(e);
    total += e.cases.size();
    if (!mCompiles(e))
      text += mCompileText(e);
    else if (mMissing(e))
      text += e.name + ": " + mMissingText(e) + "\n";
    else
      text += e.name + ": " + judge_summary(mPassed(e), e.cases.size()) + "\n";
  }
  return judge_summary(passed, total) + "\n" + text;
}

Json mGradescopeTest(const ExerciseResult& e, const CaseVerdict& c) {
  return {{"name", e.name + "/" + c.name},
          {"score", c.passed() ? 1 : 0},
          {"max_score", 1},
          {"status", c.passed() ? "passed" : "failed"},
          {"output", mCaseText(e, c)},
          {"visibility", "visible"}};
}

Json mPrairieLearnTest(const ExerciseResult& e, const CaseVerdict& c) {
  return {{"name", c.name},
          {"points", c.passed() ? 1 : 0},
          {"max_points", 1},
          {"message", c.passed() ? "passed" : c.problem},
          {"output", mCaseText(e, c)}};
}

// Characters that some system refuses in a file name, and '%', which stands
// for them.
bool mUnfit(char c) {
  return std::string_view("%/\\:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20;
}

bool mWriteFolder(const fs::path& dir, const std::vector<std::pair<fs::path, std::string>>& files,
                  std::string& problem) {
  fs::path part = dir;
  part += ".part";
  std::error_code ec;
  fs::remove_all(part, ec);
  for (const auto& [name, bytes] : files) {
    fs::create_directories((part / name).parent_path(), ec);
    if (!kit_write(part / name, bytes)) {
      problem = "cannot write " + (dir / name).string();
      fs::remove_all(part, ec);
      return false;
    }
  }
  fs::create_directories(part, ec);
  fs::remove_all(dir, ec);
  fs::rename(part, dir, ec);
  if (ec) problem = "cannot write " + dir.string();
  return !ec;
}

}  // namespace

std::string platform_gradescope(const LearnerResult& learner) {
  std::size_t passed = 0;
  Json tests = Json::array();
  for (const ExerciseResult& e : learner.exercises) {
    passed += mPassed(e);
    for (const CaseVerdict& c : e.cases) tests.push_back(mGradescopeTest(e, c));
  }
  // Only the output fields reach the learner, as text that keeps its blanks;
  // what the grader printed is the teacher's.
  Json out = {{"score", passed},         {"output", mOverview(learner)},
              {"output_format", "text"}, {"test_output_format", "text"},
              {"visibility", "visible"}, {"stdout_visibility", "hidden"},
              {"tests", tests}};
  return mDump(out);
}

std::string platform_prairielearn(const ExerciseResult& e) {
  std::string output;
  for (const CaseVerdict& c : e.cases) output += mCaseText(e, c);
  if (!mCompiles(e)) {
    std::string reports = mCompileText(e);
    return mDump(
        {{"gradable", false}, {"score", 0}, {"message", reports}, {"output", reports}, {"tests", Json::array()}});
  }
  Json tests = Json::array();
  for (const CaseVerdict& c : e.cases) tests.push_back(mPrairieLearnTest(e, c));
  double score = e.cases.empty() ? 0.0 : static_cast<double>(mPassed(e)) / static_cast<double>(e.cases.size());
  std::string message = judge_summary(mPassed(e), e.cases.size());
  if (mMissing(e)) message = mMissingText(e);
  if (e.cases.empty()) message = "the exercise has no cases";
  return mDump({{"gradable", true}, {"score", score}, {"message", message}, {"output", output}, {"tests", tests}});
}

std::string platform_fileName(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    if (!mUnfit(c)) {
      out += c;
      continue;
    }
    out += '%';
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[c & 15];
  }
  // "." and ".." name no file of their own, nor does "": "%" alone stands for
  // it, as no other name becomes that.
  if (out.empty()) return "%";
  if (out.find_first_not_of('.') == std::string::npos) out.replace(0, 1, "%2E");
  return out;
}

bool platform_write(const fs::path& dir, const ClassRecord& record, std::string& problem) {
  std::vector<std::pair<fs::path, std::string>> gradescope, prairielearn;
  for (const LearnerResult& learner : record.learners) {
    std::string id = platform_fileName(learner.id);
    gradescope.emplace_back(id + ".json", platform_gradescope(learner));
    for (const ExerciseResult& e : learner.exercises)
      prairielearn.emplace_back(fs::path(id) / (platform_fileName(e.name) + ".json"), platform_prairielearn(e));
  }
  return mWriteFolder(dir / "gradescope", gradescope, problem) &&
         mWriteFolder(dir / "prairielearn", prairielearn, problem);
}

}  // namespace tami
