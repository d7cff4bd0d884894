// The platforms' results.json from a record: the points and the texts a
// learner reads, a program that does not compile shown once and not gradable
// on PrairieLearn, and the files named so that no two learners share one.
#include "grade/platform.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "check/kit.h"

namespace tami {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Checks the results.json texts made for two platforms against records built by hand. Three
// builders give an exercise with one pass and one fail, one that does not compile and one with no
// file handed in. The first two tests pass these to platform_gradescope and platform_prairielearn,
// parse the text that comes back and compare points, flags and messages. The last two check the
// escaping of file names on a table, then let platform_write fill a scratch folder, where the
// files read back must equal what the two functions return.
const std::vector<std::string> kFailLines{"FAIL two: standard output differs", "    -Fizz", "    +Buzz",
                                          "    input:", "    | 3"};
// The last two lines are the case's input; the expected outputs below stop after the report line,
// so these are here to be left out.
const std::vector<std::string> kCompileLines{
    "FAIL one: the program does not compile:", "    ** Error (b.tam:1) F02: Undeclared identifier: x",
    "    input:", "    | 1"};

// One case of two passes, which is 1 point on Gradescope and a score of 0.5 on PrairieLearn.
ExerciseResult mPassFail() {
  return {"a",
          "SUBMISSIONS/k/a.tam",
          {{"one", "pass", "ended", {}, {}, {}},
           {"two", "fail", "ended", "standard output differs", kFailLines, {{"Fizz"}, {"Buzz"}}}}};
}

// Both cases carry the same report, so a report printed for each case would be counted twice where
// the test wants it once.
ExerciseResult mNotCompiling() {
  CaseVerdict c{"one", "compile", "ended", "the program does not compile:", kCompileLines, {}};
  CaseVerdict d = c;
  d.name = "two";
  // d is a copy of c, and the first line names its case, so it has to follow the new name.
  d.lines[0] = "FAIL two: the program does not compile:";
  return {"b", "SUBMISSIONS/k/b.tam", {c, d}};
}

ExerciseResult mMissing() {
  return {"c",
          "",
          {{"one", "missing", "", "missing", {"FAIL one: missing", "    no c.tam among the learner's files"}, {}}}};
}

// The search goes on one character after the start of a match, so overlapping matches are counted
// too.
std::size_t mCount(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(GradePlatform, GradescopeGivesAPointACaseAndTheCheckersLines) {
  // The cases are 2 + 2 + 1 = 5 and only a/one passes, hence a score of 1 and "1 passed, 4
  // failed": cases that never ran count as failed.
  LearnerResult learner{"kim", {mPassFail(), mNotCompiling(), mMissing()}};
  std::string text = platform_gradescope(learner);
  json r = json::parse(text);
  EXPECT_EQ(r["score"], 1);
  EXPECT_EQ(r["visibility"], "visible");
  EXPECT_EQ(r["stdout_visibility"], "hidden");
  // Asserted, not expected, because entries are read by index below.
  ASSERT_EQ(r["tests"].size(), 5u);
  std::vector<std::string> names;
  for (const json& t : r["tests"]) {
    names.push_back(t["name"]);
    EXPECT_EQ(t["max_score"], 1);
    EXPECT_EQ(t["score"], t["status"] == "passed" ? 1 : 0);
  }
  // Exercises a and b both have cases "one" and "two"; the exercise in front keeps the names
  // apart.
  EXPECT_EQ(names, (std::vector<std::string>{"a/one", "a/two", "b/one", "b/two", "c/one"}));
  EXPECT_EQ(r["tests"][0]["output"], "pass one\n");
  EXPECT_EQ(r["tests"][1]["output"], "FAIL two: standard output differs\n    -Fizz\n    +Buzz\n    input:\n    | 3\n");
  EXPECT_EQ(r["tests"][2]["output"],
            "FAIL one: the program does not compile (its reports are shown once, above the cases)\n");
  // The reports once, in the submission's own output, without the case's input.
  EXPECT_EQ(mCount(text, "F02: Undeclared identifier"), 1u);
  // The totals come first, then each exercise in the record's order, with a reason in place of
  // counts where nothing was run.
  EXPECT_EQ(r["output"],
            "1 passed, 4 failed\na: 1 passed, 1 failed\nb: the program does not compile:\n"
            "    ** Error (b.tam:1) F02: Undeclared identifier: x\nc: missing: no c.tam was handed in\n");
}

TEST(GradePlatform, PrairieLearnScoresAnExerciseAndOnlyANonCompilingOneIsNotGradable) {
  json passFail = json::parse(platform_prairielearn(mPassFail()));
  EXPECT_EQ(passFail["gradable"], true);
  EXPECT_DOUBLE_EQ(passFail["score"].get<double>(), 0.5);
  EXPECT_EQ(passFail["message"], "1 passed, 1 failed");
  ASSERT_EQ(passFail["tests"].size(), 2u);
  EXPECT_EQ(passFail["tests"][1]["name"], "two");
  EXPECT_EQ(passFail["tests"][1]["points"], 0);
  EXPECT_EQ(passFail["tests"][1]["max_points"], 1);
  EXPECT_EQ(passFail["tests"][1]["message"], "standard output differs");
  EXPECT_EQ(passFail["tests"][0]["points"], 1);

  json compile = json::parse(platform_prairielearn(mNotCompiling()));
  // Not gradable goes with a score of 0 here, while a missing file also scores 0 but stays
  // gradable.
  EXPECT_EQ(compile["gradable"], false);
  EXPECT_EQ(compile["score"], 0);
  EXPECT_EQ(compile["message"],
            "b: the program does not compile:\n    ** Error (b.tam:1) F02: Undeclared identifier: x\n");

  json missing = json::parse(platform_prairielearn(mMissing()));
  EXPECT_EQ(missing["gradable"], true);
  EXPECT_EQ(missing["score"], 0);
  EXPECT_EQ(missing["message"], "missing: no c.tam was handed in");

  // With no cases at all the share passed would be 0 of 0; the score must still be the number 0.
  json none = json::parse(platform_prairielearn({"d", "SUBMISSIONS/k/d.tam", {}}));
  EXPECT_EQ(none["gradable"], true);
  EXPECT_EQ(none["score"], 0);
}

TEST(GradePlatform, FileNamesAreTheNamesWhereFitAndNeverShared) {
  // The percent sign is itself escaped, which keeps names apart: "a/b" gives "a%2Fb", and a
  // learner really called "a%2Fb" gives "a%252Fb". The empty name becomes a lone "%", which no
  // escape can equal since two hex digits follow there. Of the names with dots only "." and ".."
  // change, as they would mean a folder.
  const std::pair<const char*, const char*> cases[] = {
      {"ann", "ann"},
      {"Ann Smith_1001", "Ann Smith_1001"},
      {"a/b", "a%2Fb"},
      {"a%2Fb", "a%252Fb"},
      {"c:\\d", "c%3A%5Cd"},
      {"why?*", "why%3F%2A"},
      {".", "%2E"},
      {"..", "%2E."},
      {"", "%"},
      {".hidden", ".hidden"},
      {"Größe", "Größe"},
      {"<|\">", "%3C%7C%22%3E"},
  };
  for (const auto& [name, file] : cases) EXPECT_EQ(platform_fileName(name), file) << name;
}

TEST(GradePlatform, EachFolderHoldsTheRecordsLearnersOnly) {
  std::optional<fs::path> dir = kit_makeWorkDir();
  ASSERT_TRUE(dir);
  ClassRecord record;
  record.exercises = {{"a", {"one", "two"}}};
  record.learners = {{"kim", {mPassFail()}}, {"a/b", {mPassFail()}}};
  std::string problem;
  fs::create_directories(*dir / "gradescope");
  // Stands for a learner of an earlier run: a write must leave only the present record's learners
  // in the folder.
  ASSERT_TRUE(kit_write(*dir / "gradescope" / "gone.json", "{}"));
  ASSERT_TRUE(platform_write(*dir, record, problem)) << problem;
  EXPECT_FALSE(fs::exists(*dir / "gradescope" / "gone.json"));
  EXPECT_EQ(kit_read(*dir / "gradescope" / "kim.json"), platform_gradescope(record.learners[0]));
  EXPECT_EQ(kit_read(*dir / "prairielearn" / "a%2Fb" / "a.json"), platform_prairielearn(mPassFail()));
  // No folder with the .part ending may stay behind once the write has succeeded.
  EXPECT_FALSE(fs::exists(*dir / "gradescope.part"));
  fs::remove_all(*dir);
}

}  // namespace
}  // namespace tami
