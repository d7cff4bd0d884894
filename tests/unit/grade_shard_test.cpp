// The split of a class: every learner in exactly one part, the parts near
// equal, and the part read from --shard or a job runner's variables.
#include "grade/shard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tami {
namespace {

// Checks how a class is split into parts and where the number of a part comes from. The first test
// asks shard_owns for every pair of part and learner and counts the owners. The next gives
// shard_parse a table of texts with the part or the start of the message expected. The last sets
// the variables of a job runner step by step, each step building on those already set, so their
// order matters.
TEST(Shard, EveryLearnerIsInOnePartAndThePartsAreNearEqual) {
  constexpr int kParts = 3, kLearners = 300;
  int sizes[kParts] = {};
  for (int l = 0; l < kLearners; ++l) {
    std::string id = "learner" + std::to_string(l);
    int owners = 0;
    for (int p = 0; p < kParts; ++p)
      if (shard_owns({p, kParts}, id)) {
        ++owners;
        ++sizes[p];
      }
    EXPECT_EQ(owners, 1) << id;
    EXPECT_TRUE(shard_owns({0, 1}, id));
  }
  // 300 / 3 is 100 and a quarter of that 25, so each part may hold 75 to 125 learners.
  for (int size : sizes) EXPECT_NEAR(size, kLearners / kParts, kLearners / kParts / 4);
}

TEST(Shard, ParsesAPartOfParts) {
  struct Row {
    const char* text;
    int index, count;
    const char* problem;
  };
  const Row rows[] = {
      {"0/1", 0, 1, ""},
      {"2/3", 2, 3, ""},
      {"3/3", 0, 0, "part 3 does not exist: the parts of 3 are numbered 0 to 2"},
      {"1", 0, 0, "--shard takes I/N, the part I (from 0) of N parts, not 1"},
      {"-1/3", 0, 0, "--shard takes I/N"},
      {"0/0", 0, 0, "the number of parts must be a whole number from 1 to 100000, not 0"},
      {"0/3x", 0, 0, "the number of parts must be"},
      {"99999999999/3", 0, 0, "--shard takes I/N"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    std::string problem;
    std::optional<Shard> shard = shard_parse(row.text, problem);
    // An empty message in a row marks a text that must parse.
    EXPECT_EQ(shard.has_value(), *row.problem == '\0');
    // Only the start is compared, so a row can give as much of the message as matters.
    EXPECT_EQ(problem.rfind(row.problem, 0), 0u) << problem;
    if (shard) {
      EXPECT_EQ(std::make_pair(shard->index, shard->count), std::make_pair(row.index, row.count));
    }
  }
}

// The variables are cleared before each test as well as after, since the tests may themselves run
// inside such a job and would take its part.
class ShardEnvironment : public ::testing::Test {
 protected:
  void SetUp() override { TearDown(); }
  void TearDown() override {
    for (const char* name :
         {"JOB_COMPLETION_INDEX", "SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_COUNT"})
      unsetenv(name);
  }
  std::string Problem(const char* count) {
    std::string problem;
    EXPECT_FALSE(shard_fromEnvironment(count, problem));
    return problem;
  }
  int Index(const char* count) {
    std::string problem;
    std::optional<Shard> shard = shard_fromEnvironment(count, problem);
    EXPECT_TRUE(shard) << problem;
    // No part has the index -1, so the caller's comparison fails without reading an empty result.
    return shard ? shard->index : -1;
  }
};

TEST_F(ShardEnvironment, TakesThePartFromTheJobRunner) {
  EXPECT_NE(Problem("3").find("neither is set"), std::string::npos);
  setenv("SLURM_ARRAY_TASK_ID", "2", 1);
  EXPECT_EQ(Index("3"), 2);
  // The index is counted from the array's first task: 2 - 1 = 1.
  setenv("SLURM_ARRAY_TASK_MIN", "1", 1);  // --array=1-3
  EXPECT_EQ(Index("3"), 1);
  // The runner's count must agree with the count given, 4 against 3 here.
  setenv("SLURM_ARRAY_TASK_COUNT", "4", 1);
  EXPECT_NE(Problem("3").find("has 4 tasks"), std::string::npos);
  // The Slurm variables are still set and would be refused for their 4 tasks, so an index of 0
  // shows they are not consulted.
  setenv("JOB_COMPLETION_INDEX", "0", 1);  // a Kubernetes Indexed Job's is taken first
  EXPECT_EQ(Index("3"), 0);
  // Of 3 parts the last is 2, so 3 is just past the end.
  setenv("JOB_COMPLETION_INDEX", "3", 1);
  EXPECT_NE(Problem("3").find("part 3 does not exist"), std::string::npos);
  setenv("JOB_COMPLETION_INDEX", "x", 1);
  EXPECT_NE(Problem("3").find("JOB_COMPLETION_INDEX is x"), std::string::npos);
}

}  // namespace
}  // namespace tami
