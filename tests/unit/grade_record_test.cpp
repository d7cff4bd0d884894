// The record of a grading and the files written from it: every text made fit
// for XML, YAML and JSON, each file's own escapes, and verdicts.json read back
// to the same record, which merge depends on.
#include "grade/record.h"

#include <gtest/gtest.h>

#include "check/kit.h"
#include "grade/merge.h"
#include "grade/results.h"

namespace tami {
namespace {

namespace fs = std::filesystem;

// Checks the cleaning of texts, the escapes of the CSV, JUnit and TAP files, and the way of a
// record through verdicts.json and back. One awkward record, whose id and lines hold quotes,
// markup and number signs, serves nearly all of it. The file tests write it with results_write
// into a scratch folder, then read it with record_read or join parts with merge_parts. Records are
// compared by their record_json text, so two count as equal when they would be written alike.
TEST(GradeRecord, CleansEveryTextForEveryFile) {
  EXPECT_EQ(record_clean("plain · text\t→"), "plain · text\t→");
  EXPECT_EQ(record_clean(std::string("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(record_clean("\x1b[31m\x7f"), "\\x1B[31m\\x7F");
  EXPECT_EQ(record_clean("\xc3"), "\\xC3");                             // cut short
  EXPECT_EQ(record_clean("\xc0\xaf"), "\\xC0\\xAF");                    // overlong
  EXPECT_EQ(record_clean("\xed\xa0\x80"), "\\xED\\xA0\\x80");           // a surrogate
  EXPECT_EQ(record_clean("\xf4\x90\x80\x80"), "\\xF4\\x90\\x80\\x80");  // past U+10FFFF
  EXPECT_EQ(record_clean("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

// A learner whose id and texts need every escape the files have.
ClassRecord mAwkward(int index = 0, int count = 1) {
  // The defaults, part 0 of 1, make this a whole class; merged parts are compared with that form
  // at the end.
  ClassRecord r;
  r.shardIndex = index;
  r.shardCount = count;
  r.exercises = {{"01-a", {"one", "two"}}};
  CaseVerdict passed{"one", "pass", "ended", {}, {}, {}};
  CaseVerdict failed{"two",
                     "fail",
                     "ended",
                     "standard output differs",
                     {"FAIL two: standard output differs", "    -<b> & \"q\"", "    +# not \\ a directive"},
                     {{"<b> & \"q\""}, {"# not \\ a directive"}}};
  r.learners = {{"O'Hara, \"Kim\" #1", {{"01-a", "SUBMISSIONS/k/01-a.tam", {passed, failed}}}}};
  return r;
}

TEST(GradeRecord, EachFileEscapesWhatItsSyntaxNeeds) {
  ClassRecord r = mAwkward();
  // The id holds commas and quotes, so the field is quoted and each inner quote doubled; 1,2 is
  // one case passed of two.
  EXPECT_EQ(results_csv(r), "id,01-a passed,01-a cases\n\"O'Hara, \"\"Kim\"\" #1\",1,2\n");
  std::string junit = results_junit(r);
  EXPECT_NE(junit.find("<testsuite name=\"O'Hara, &quot;Kim&quot; #1\" tests=\"2\" failures=\"1\""), std::string::npos);
  EXPECT_NE(junit.find("<testcase classname=\"01-a\" name=\"one\"/>"), std::string::npos);
  // Markup characters and quotes become entities, while the number sign and the backslash mean
  // nothing in XML and stay.
  EXPECT_NE(junit.find("-&lt;b&gt; &amp; &quot;q&quot;\n    +# not \\ a directive\n</failure>"), std::string::npos);
  std::string tap = results_tap(r);
  // A find from the back limited to position 0 tests for a prefix. In TAP a number sign in a
  // description can start a directive, so the id's is written with a backslash.
  EXPECT_EQ(tap.rfind("TAP version 14\n1..1\n# Subtest: O'Hara, \"Kim\" \\#1\n    1..2\n    ok 1 - 01-a/one\n", 0), 0u);
  // Inside a double-quoted YAML text it is the backslash that needs doubling; the number sign may
  // stay.
  EXPECT_NE(tap.find("          - \"# not \\\\ a directive\"\n"), std::string::npos);
  EXPECT_NE(tap.find("\nnot ok 1 - O'Hara, \"Kim\" \\#1\n"), std::string::npos);
}

class GradeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::optional<fs::path> work = kit_makeWorkDir();
    ASSERT_TRUE(work);
    root = *work;
  }
  void TearDown() override { fs::remove_all(root); }
  // The assertion leaves only this helper, so a test goes on after a failed write, though it is
  // marked as failed.
  void Write(const std::string& dir, const ClassRecord& r) {
    std::string problem;
    ASSERT_TRUE(results_write(root / dir, r, problem)) << problem;
  }
  fs::path root;
};

TEST_F(GradeFiles, VerdictsJsonReadsBackToTheSameRecord) {
  Write("out", mAwkward());
  std::string problem;
  std::optional<ClassRecord> back = record_read(root / "out" / "verdicts.json", problem);
  ASSERT_TRUE(back) << problem;
  EXPECT_EQ(record_json(*back), kit_read(root / "out" / "verdicts.json"));
  EXPECT_FALSE(record_allPassed(*back));
  // Well-formed JSON with the right format name but a number for the shard: it must come back as
  // an empty result with a message.
  kit_write(root / "out" / "verdicts.json", "{\"format\": \"tami-grade verdicts 1\", \"shard\": 3}");
  EXPECT_FALSE(record_read(root / "out" / "verdicts.json", problem));
  EXPECT_NE(problem.find("is not the verdicts.json of a tami-grade run"), std::string::npos);
}

TEST_F(GradeFiles, MergeRefusesALearnerInTwoPartsAndAnotherKit) {
  Write("p0", mAwkward(0, 2));
  Write("p1", mAwkward(1, 2));
  std::string problem;
  EXPECT_FALSE(merge_parts({root / "p0", root / "p1"}, problem));
  EXPECT_NE(problem.find("is in both"), std::string::npos) << problem;
  ClassRecord other = mAwkward(1, 2);
  // Without learners the parts can no longer clash over one, so the refusal that follows can only
  // come from the case taken away.
  other.learners.clear();
  other.exercises[0].cases.pop_back();
  Write("p1", other);
  EXPECT_FALSE(merge_parts({root / "p0", root / "p1"}, problem));
  EXPECT_NE(problem.find("different exercises or cases"), std::string::npos) << problem;
  // With the exercises restored, a part that has no learners is accepted. The parts are given in
  // reverse order, and the result must still be part 0 of 1.
  other.exercises = mAwkward().exercises;
  Write("p1", other);
  std::optional<ClassRecord> whole = merge_parts({root / "p1", root / "p0"}, problem);
  ASSERT_TRUE(whole) << problem;
  EXPECT_EQ(record_json(*whole), record_json(mAwkward()));
}

}  // namespace
}  // namespace tami
