#pragma once
// Which part of a class a run grades. The split depends on nothing but a
// learner's id and the number of parts, so every machine of a job runner
// agrees on it without talking to the others, and a learner added to the
// class moves no one else.
#include <optional>
#include <string>

namespace tami {

struct Shard {
  int index = 0, count = 1;
};

// The most parts a class is split into.
inline constexpr int kMaxShards = 100000;

bool shard_owns(const Shard& shard, const std::string& learnerId);
// "I/N" of --shard; nullopt with `problem` set when it is not one.
std::optional<Shard> shard_parse(const std::string& text, std::string& problem);
// --shards N: the index from the job runner's environment (a Kubernetes
// Indexed Job's JOB_COMPLETION_INDEX, a Slurm array's SLURM_ARRAY_TASK_ID).
std::optional<Shard> shard_fromEnvironment(const std::string& count, std::string& problem);

}  // namespace tami
