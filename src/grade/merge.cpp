// A part knows its index and the number of parts, so merge can tell which
// are missing without knowing the class; the learners come out sorted by id,
// as an unsharded run lists them.
#include "grade/merge.h"

#include <algorithm>
#include <map>

namespace tami {

namespace {

namespace fs = std::filesystem;

// Compares by position, so the same exercises in another order count as a different kit. Order
// matters because a learner's results are later matched to the kit by index, not by name.
bool mSameKit(const ClassRecord& a, const ClassRecord& b) {
  if (a.exercises.size() != b.exercises.size()) return false;
  for (std::size_t i = 0; i < a.exercises.size(); ++i)
    if (a.exercises[i].name != b.exercises[i].name || a.exercises[i].cases != b.exercises[i].cases) return false;
  return true;
}

// An entry below 0 marks an index that no part claimed: `from` of 0, -1, 1, -1 with a count of 4
// gives "1, 3".
std::string mMissing(const std::vector<int>& from, int count) {
  std::string missing;
  for (int i = 0; i < count; ++i)
    if (from[static_cast<std::size_t>(i)] < 0) missing += (missing.empty() ? "" : ", ") + std::to_string(i);
  return missing;
}

// The parts' own checks: the same split and kit, each index once.
bool mCheckParts(const std::vector<ClassRecord>& parts, const std::vector<fs::path>& dirs, std::string& problem) {
  int count = parts[0].shardCount;
  // Indexed by shard index; holds the position in `parts` of the part that claimed it, or -1.
  std::vector<int> from(static_cast<std::size_t>(count), -1);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const ClassRecord& part = parts[p];
    // Has to precede the lookup in `from`: record_read only ensures that an index is below its own
    // part's count, so equal counts are what keep it in bounds.
    if (part.shardCount != count) {
      problem = dirs[p].string() + " is part of a split into " + std::to_string(part.shardCount) + ", " +
                dirs[0].string() + " of a split into " + std::to_string(count);
      return false;
    }
    if (!mSameKit(part, parts[0])) {
      problem = dirs[p].string() + " and " + dirs[0].string() + " were graded with different exercises or cases";
      return false;
    }
    int& seen = from[static_cast<std::size_t>(part.shardIndex)];
    if (seen >= 0) {
      problem = dirs[p].string() + " and " + dirs[static_cast<std::size_t>(seen)].string() + " are both part " +
                std::to_string(part.shardIndex) + " of " + std::to_string(count);
      return false;
    }
    seen = static_cast<int>(p);
  }
  std::string missing = mMissing(from, count);
  if (!missing.empty()) problem = "the parts " + missing + " of " + std::to_string(count) + " are missing";
  return missing.empty();
}

}  // namespace

std::optional<ClassRecord> merge_parts(const std::vector<fs::path>& dirs, std::string& problem) {
  std::vector<ClassRecord> parts;
  for (const fs::path& dir : dirs) {
    std::optional<ClassRecord> part = record_read(dir / "verdicts.json", problem);
    if (!part) return std::nullopt;
    // A failed read returns at once, so parts[i] belongs to dirs[i], which the messages rely on.
    parts.push_back(std::move(*part));
  }
  // The emptiness test comes first because mCheckParts reads parts[0].
  if (parts.empty() || !mCheckParts(parts, dirs, problem)) return std::nullopt;
  // Keeps the default shard, 0 of 1, which is what marks the result as a whole class.
  ClassRecord whole;
  whole.exercises = parts[0].exercises;
  std::map<std::string, std::size_t> partOf;
  for (std::size_t p = 0; p < parts.size(); ++p)
    for (LearnerResult& learner : parts[p].learners) {
      // When the id is already there, emplace changes nothing and `at` points to the earlier
      // entry, whose value names the first part.
      auto [at, fresh] = partOf.emplace(learner.id, p);
      if (!fresh) {
        problem = "the learner " + learner.id + " is in both " + dirs[at->second].string() + " and " + dirs[p].string();
        return std::nullopt;
      }
      // The map has its own copy of the id, so the learner can be moved out of its part.
      whole.learners.push_back(std::move(learner));
    }
  // Ids are unique by now, so the order is fully determined even though std::sort is not stable.
  std::sort(whole.learners.begin(), whole.learners.end(),
            [](const LearnerResult& a, const LearnerResult& b) { return a.id < b.id; });
  return whole;
}

}  // namespace tami
