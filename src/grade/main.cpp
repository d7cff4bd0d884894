// tami-grade: grades a whole class with the teacher's kit, every case of
// every exercise of every learner through the exercise checker's own runs,
// caps and verdicts, and writes the results for a gradebook and for CI.
//
//   tami-grade KIT SUBMISSIONS --out DIR [--jobs N] [--shard I/N | --shards N]
//   tami-grade merge --out DIR PART_DIR...
//   tami-grade similar SUBMISSIONS --out DIR [--kit KIT] [--template FILE]...
//
// Exit status: 0 when every case of every learner passed, 1 otherwise, 2 for
// a wrong call or a kit, a class or a folder that cannot be used.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "check/confine.h"
#include "check/kit.h"
#include "check/proc.h"
#include "grade/grading.h"
#include "grade/merge.h"
#include "grade/results.h"
#include "grade/roster.h"
#include "grade/shard.h"
#include "grade/similar.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: tami-grade KIT SUBMISSIONS --out DIR [--jobs N] [--shard I/N | --shards N]\n"
    "       tami-grade merge --out DIR PART_DIR...\n"
    "       tami-grade similar SUBMISSIONS --out DIR [--kit KIT] [--template FILE]...";
// More programs at once than this gains nothing and only risks the machine.
constexpr int kMaxJobs = 1024;

struct Call {
  std::vector<std::string> operands;
  std::string out, jobs, shard, shards;
  bool merge = false;
};

int mWrongCall(const std::string& message) {
  std::cerr << "tami-grade: " << message << "\n";
  return 2;
}

// Options may stand anywhere; each takes the word after it.
std::optional<Call> mParse(int argc, char** argv, std::string& problem) {
  Call call;
  int first = 1;
  if (argc > 1 && std::string(argv[1]) == "merge") {
    call.merge = true;
    first = 2;
  }
  for (int i = first; i < argc; ++i) {
    std::string word = argv[i];
    std::string* value = word == "--out"      ? &call.out
                         : word == "--jobs"   ? &call.jobs
                         : word == "--shard"  ? &call.shard
                         : word == "--shards" ? &call.shards
                                              : nullptr;
    if (value == nullptr && word.size() > 1 && word[0] == '-') {
      problem = "unknown option " + word;
      return std::nullopt;
    }
    if (value == nullptr) {
      call.operands.push_back(word);
      continue;
    }
    if (i + 1 == argc || !value->empty()) {
      problem = i + 1 == argc ? word + " needs a value" : word + " is given twice";
      return std::nullopt;
    }
    *value = argv[++i];
  }
  return call;
}

fs::path mAbsolute(const std::string& p) {
  std::error_code ec;
  fs::path full = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::path(p) : full;
}

std::optional<int> mJobs(const std::string& text, std::string& problem) {
  if (text.empty()) return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  if (text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos || std::stoi(text) < 1 ||
      std::stoi(text) > kMaxJobs) {
    problem = "--jobs takes a number of programs at once from 1 to " + std::to_string(kMaxJobs) + ", not " + text;
    return std::nullopt;
  }
  return std::stoi(text);
}

std::optional<Shard> mShard(const Call& call, std::string& problem) {
  if (!call.shard.empty() && !call.shards.empty()) {
    problem = "give --shard I/N or --shards N, not both";
    return std::nullopt;
  }
  if (!call.shard.empty()) return shard_parse(call.shard, problem);
  if (!call.shards.empty()) return shard_fromEnvironment(call.shards, problem);
  return Shard{};
}

// Removes the scratch folder on every way out.
struct WorkDir {
  fs::path path;
  ~WorkDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

[[noreturn]] void mEndInterrupted(WorkDir& work) {
  std::cout.flush();
  std::error_code ec;
  fs::remove_all(work.path, ec);
  work.path.clear();
  int signal = proc_interrupted();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::exit(128 + signal);
}

int mFinish(const fs::path& out, const ClassRecord& record, bool complete) {
  std::string problem;
  if (!results_write(out, record, problem)) return mWrongCall(problem);
  std::size_t passed = 0, cases = 0;
  for (const LearnerResult& learner : record.learners)
    for (const ExerciseResult& e : learner.exercises)
      for (const CaseVerdict& c : e.cases) {
        ++cases;
        passed += c.passed() ? 1 : 0;
      }
  std::cout << record.learners.size() << " learners: " << passed << " cases passed, " << cases - passed
            << " failed; the results are in " << out.string() << "\n";
  return complete && record_allPassed(record) ? 0 : 1;
}

int mMerge(const Call& call) {
  if (call.out.empty() || call.operands.empty() || !call.jobs.empty() || !call.shard.empty() || !call.shards.empty())
    return mWrongCall(kUsage);
  std::vector<fs::path> parts(call.operands.begin(), call.operands.end());
  std::string problem;
  std::optional<ClassRecord> whole = merge_parts(parts, problem);
  if (!whole) return mWrongCall(problem);
  return mFinish(call.out, *whole, true);
}

// The cases run confined and capped where this machine allows it; where it
// does not, grading goes on and says so. Landlock is tried first: it confines
// the same files as bubblewrap at a sixth of its cost a run (there are no
// namespaces to build), and what bubblewrap adds, no network, a Tamrel
// program has no way to reach anyway.
void mProbe(Grading& g) {
  g.confinement = confine_probe(g.tami, g.work, ConfineKind::landlock);
  if (g.confinement.kind == ConfineKind::none)
    std::cerr << "tami-grade: note: the cases run unconfined: " << g.confinement.why
              << ". A program can read and write every file you can.\n";
  std::string why = confine_probeMemory(g.confinement, g.tami, g.work, g.limits.memoryBytes);
  g.memoryCapped = why.empty();
  if (!g.memoryCapped) std::cerr << "tami-grade: note: the cases run without a memory cap: " << why << "\n";
}

int mGradeClass(Grading& g, const Shard& shard, const fs::path& out, WorkDir& work) {
  std::vector<KitExercise> exercises = grading_exercises(g.kit);
  Roster roster = roster_read(g.submissions);
  std::vector<Learner> mine;
  for (Learner& learner : roster.learners)
    if (shard_owns(shard, learner.id)) mine.push_back(std::move(learner));
  std::vector<std::string> unread;
  for (const std::string& why : roster.unread)
    if (shard_owns(shard, why.substr(0, why.find(": ")))) unread.push_back(why);
  std::cout << "grading " << mine.size() << " of " << roster.learners.size() << " learners ("
            << roster_layoutName(roster.layout) << ") with " << exercises.size() << " exercises, " << g.jobs
            << (g.jobs == 1 ? " program" : " programs") << " at once\n";
  std::cout.flush();
  mProbe(g);
  ClassRecord record = grading_run(g, exercises, mine, unread);
  if (proc_interrupted()) mEndInterrupted(work);
  record.shardIndex = shard.index;
  record.shardCount = shard.count;
  for (const std::string& why : unread) std::cerr << "tami-grade: cannot read the learner " << why << "\n";
  return mFinish(out, record, unread.empty());
}

int mGrade(const Call& call, const char* argv0) {
  if (call.operands.size() != 2 || call.out.empty()) return mWrongCall(kUsage);
  std::string problem;
  std::optional<int> jobs = mJobs(call.jobs, problem);
  std::optional<Shard> shard = jobs ? mShard(call, problem) : std::nullopt;
  std::optional<CaseLimits> limits = shard ? kit_limits(problem) : std::nullopt;
  if (!limits) return mWrongCall(problem);
  Grading g;
  g.kit = mAbsolute(call.operands[0]);
  g.submissions = mAbsolute(call.operands[1]);
  g.jobs = *jobs;
  g.limits = *limits;
  std::error_code ec;
  if (grading_exercises(g.kit).empty())
    return mWrongCall("no exercises in " + call.operands[0] + " (folders with cases/)");
  if (!fs::is_directory(g.submissions, ec)) return mWrongCall("no folder " + call.operands[1]);
  std::optional<fs::path> tami = kit_findTami(proc_selfPath(argv0).parent_path(), g.kit);
  if (!tami) return mWrongCall("cannot find tami: put it on PATH, set TAMI=/path/to/tami, or build it (make)");
  g.tami = *tami;
  proc_init();
  std::optional<fs::path> scratch = kit_makeWorkDir();
  if (!scratch) return mWrongCall("cannot make a scratch folder in the system's temporary folder");
  WorkDir work{*scratch};
  g.work = *scratch;
  return mGradeClass(g, *shard, call.out, work);
}

}  // namespace

}  // namespace tami

int main(int argc, char** argv) {
  using namespace tami;
  if (argc > 1 && std::string(argv[1]) == "similar") return similar_command(argc, argv);
  std::string problem;
  std::optional<Call> call = mParse(argc, argv, problem);
  if (!call) return mWrongCall(problem + "\n" + kUsage);
  return call->merge ? mMerge(*call) : mGrade(*call, argv[0]);
}
