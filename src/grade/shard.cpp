// The part of a learner is the FNV-1a hash of its id's bytes, modulo the
// number of parts: the same on every system and in every build.
#include "grade/shard.h"

#include <cstdint>
#include <cstdlib>

namespace tami {

namespace {

// A whole number from 0 to `max`, nothing else.
std::optional<int> mNumber(const std::string& text, int max) {
  // Nine digits at most keep the value within a 32-bit long, so strtol cannot overflow. Signs,
  // spaces and the empty text are refused, while leading zeros pass: 007 is 7.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  long value = std::strtol(text.c_str(), nullptr, 10);
  if (value > max) return std::nullopt;
  return static_cast<int>(value);
}

// Parts count from 0, so part 4 of 4 is refused and the message names 0 to 3. The callers pass an
// index that is not negative and a count of at least 1.
std::optional<Shard> mShard(int index, int count, std::string& problem) {
  if (index >= count) {
    problem = "part " + std::to_string(index) + " does not exist: the parts of " + std::to_string(count) +
              " are numbered 0 to " + std::to_string(count - 1);
    return std::nullopt;
  }
  return Shard{index, count};
}

// The lower limit of 1 matters beyond the message: shard_owns takes the hash modulo this count.
std::optional<int> mCount(const std::string& text, std::string& problem) {
  std::optional<int> count = mNumber(text, kMaxShards);
  if (!count || *count < 1) {
    problem = "the number of parts must be a whole number from 1 to " + std::to_string(kMaxShards) + ", not " + text;
    return std::nullopt;
  }
  return count;
}

// An unset variable and an empty one both give "", so the callers treat them alike.
std::string mEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A Slurm array may start anywhere (--array=1-3): its index counts from its first task.
std::optional<Shard> mSlurm(int count, std::string& problem) {
  std::string id = mEnv("SLURM_ARRAY_TASK_ID"), min = mEnv("SLURM_ARRAY_TASK_MIN"),
              tasks = mEnv("SLURM_ARRAY_TASK_COUNT");
  // Without SLURM_ARRAY_TASK_MIN the first task is taken to be 0, and the index is used as it
  // stands.
  std::optional<int> index = mNumber(id, kMaxShards), first = min.empty() ? 0 : mNumber(min, kMaxShards);
  if (!index || !first || *index < *first) {
    problem = "SLURM_ARRAY_TASK_ID is " + id + (min.empty() ? "" : " and SLURM_ARRAY_TASK_MIN " + min) +
              ": not the index of an array task";
    return std::nullopt;
  }
  // With fewer tasks than parts, some learners would be graded by no task, so a differing count is
  // refused. When Slurm does not give the count, this check is left out.
  if (!tasks.empty() && tasks != std::to_string(count)) {
    problem = "the Slurm array has " + tasks + " tasks (SLURM_ARRAY_TASK_COUNT), not the " + std::to_string(count) +
              " parts of --shards";
    return std::nullopt;
  }
  // With --array=1-3 and 3 parts, task 3 gives 3 - 1 = 2, the last part.
  return mShard(*index - *first, count, problem);
}

}  // namespace

// Each id has one remainder, so among the parts 0 to count - 1 exactly one owns the learner. All
// tasks must be given the same count for this to hold.
bool shard_owns(const Shard& shard, const std::string& learnerId) {
  std::uint64_t hash = 14695981039346656037ULL;
  for (char c : learnerId) {
    // The cast keeps a byte above 127 from being sign-extended where char is signed, which would
    // give another hash there than on systems where it is unsigned.
    hash ^= static_cast<unsigned char>(c);
    // The unsigned product wraps modulo 2^64, which the hash relies on.
    hash *= 1099511628211ULL;
  }
  return hash % static_cast<std::uint64_t>(shard.count) == static_cast<std::uint64_t>(shard.index);
}

std::optional<Shard> shard_parse(const std::string& text, std::string& problem) {
  std::size_t slash = text.find('/');
  // Without a slash this takes the whole text, and the test below refuses it before slash + 1 is
  // used. A second slash, as in 1/2/3, ends up in the count and is refused there.
  std::optional<int> index = mNumber(text.substr(0, slash), kMaxShards);
  if (slash == std::string::npos || !index) {
    problem = "--shard takes I/N, the part I (from 0) of N parts, not " + text;
    return std::nullopt;
  }
  std::optional<int> count = mCount(text.substr(slash + 1), problem);
  if (!count) return std::nullopt;
  return mShard(*index, *count, problem);
}

// The count is checked before the environment is read. A Kubernetes index takes precedence, and a
// malformed one is an error rather than a reason to try Slurm.
std::optional<Shard> shard_fromEnvironment(const std::string& countText, std::string& problem) {
  std::optional<int> count = mCount(countText, problem);
  if (!count) return std::nullopt;
  std::string k8s = mEnv("JOB_COMPLETION_INDEX");
  if (!k8s.empty()) {
    std::optional<int> index = mNumber(k8s, kMaxShards);
    if (!index) {
      problem = "JOB_COMPLETION_INDEX is " + k8s + ": not the index of a job";
      return std::nullopt;
    }
    // Kubernetes numbers the completions of an Indexed Job from 0, so unlike in mSlurm nothing is
    // subtracted.
    return mShard(*index, *count, problem);
  }
  if (!mEnv("SLURM_ARRAY_TASK_ID").empty()) return mSlurm(*count, problem);
  problem = "--shards " + countText +
            " takes its part from JOB_COMPLETION_INDEX (a Kubernetes Indexed Job) or SLURM_ARRAY_TASK_ID (a Slurm "
            "array), and neither is set; elsewhere give the part with --shard I/" +
            countText;
  return std::nullopt;
}

}  // namespace tami
