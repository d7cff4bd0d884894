// A task is one exercise of one learner: its compile, then its cases, one
// after the other in a scratch folder of the task's own, removed when the
// task is done. Workers take tasks in the record's order from one counter,
// and each writes only its own slot of the record, so the record is the same
// whatever the number of workers and whichever finishes first.
#include "grade/grading.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "check/caserun.h"
#include "check/judge.h"
#include "check/proc.h"
#include "check/verdict.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

// A program stopped by the wall clock had this much more time than its
// processor-time limit, so that only a program that waits meets it, not one
// that shares a machine far busier than its cores: on every machine the same
// program meets the same limit, the one of processor time.
double mWallSeconds(double cpuSeconds) { return cpuSeconds * 3 + 10; }

std::string mReplace(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct Task {
  const Learner* learner;
  const KitExercise* exercise;
  fs::path source, sourceDir, dir;
};

// What the files may show of a path: the kit's and the submissions' folders
// by their names in the documentation, the learner's own folder as nothing,
// so that a report reads (03-fizzbuzz.tam:2) on every machine.
std::string mShown(const Grading& g, const Task& t, std::string text) {
  text = mReplace(std::move(text), (t.sourceDir / "").string(), "");
  text = mReplace(std::move(text), (g.kit / "").string(), "KIT/");
  text = mReplace(std::move(text), (g.submissions / "").string(), "SUBMISSIONS/");
  return record_clean(mReplace(std::move(text), g.tami.string(), "tami"));
}

CaseRun mRun(const Grading& g, const Task& t, const std::vector<std::string>& args, const fs::path& dir,
             const fs::path& input) {
  CaseRunSettings settings{g.tami,           g.confinement,
                           g.limits.seconds, mWallSeconds(g.limits.seconds),
                           g.limits.seconds, g.memoryCapped ? g.limits.memoryBytes : 0};
  // The learner's folder is readable for its includes; the kit is not, so
  // that no program can read the expected output of its case.
  return caserun_run(settings, args, dir, input, {t.sourceDir});
}

// What a run stopped at its time limit had printed depends on how busy the
// machine was: the record shows none of it.
JudgeRun mJudged(const CaseRun& run) {
  JudgeRun judged = verdict_run(run);
  judged.outSeen = false;
  return judged;
}

// The first difference of a failed comparison, read back from the checker's
// notation of it: "-" lines as expected, "+" lines as got, " " lines equal.
CaseDiff mDiff(const Verdict& v) {
  CaseDiff diff;
  for (const std::string& line : v.detail) {
    if (line.empty() || std::string_view(" -+").find(line[0]) == std::string_view::npos) return {};
    if (line[0] != ' ') (line[0] == '-' ? diff.expected : diff.got).push_back(line.substr(1));
  }
  return diff;
}

// `v` as the record keeps it: the console checker's lines, with the paths
// shown relative.
CaseVerdict mVerdict(const Grading& g, const Task& t, const CaseSpec& spec, std::string verdict, const JudgeRun* run,
                     Verdict v) {
  CaseVerdict c{
      record_clean(spec.name), std::move(verdict), run ? std::string(judge_endName(judge_end(*run))) : "", {}, {}, {}};
  if (v.problem.empty()) return c;
  // The case as its reader needs it: its name and its input.
  JudgeCase shown{spec.name, {}, {}, {}, spec.stdinPath.string()};
  if (!spec.stdinPath.empty()) shown.input = kit_read(spec.stdinPath);
  std::string replay = t.source.empty() ? "" : kit_replayCommand(spec, g.tami, t.source);
  c.problem = mShown(g, t, v.problem);
  for (const std::string& line : judge_caseLines(shown, v, replay)) c.lines.push_back(mShown(g, t, line));
  c.diff = mDiff(v);
  for (std::string& line : c.diff.expected) line = mShown(g, t, line);
  for (std::string& line : c.diff.got) line = mShown(g, t, line);
  return c;
}

std::vector<CaseVerdict> mAllFailed(const Grading& g, const Task& t, const std::string& verdict, const JudgeRun* run,
                                    const Verdict& v) {
  std::vector<CaseVerdict> cases;
  for (const CaseSpec& c : t.exercise->cases) cases.push_back(mVerdict(g, t, c, verdict, run, v));
  return cases;
}

CaseVerdict mRunCase(const Grading& g, const Task& t, const CaseSpec& c) {
  fs::path dir = t.dir / "cases" / c.name;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (fs::is_directory(c.dir / "files", ec)) fs::copy(c.dir / "files", dir, fs::copy_options::recursive, ec);
  CaseRun run = mRun(g, t, {t.source.string()}, dir, c.stdinPath);
  JudgeRun judged = mJudged(run);
  Verdict v = judge_case(verdict_case(c, dir), judged);
  fs::remove_all(dir, ec);
  std::string verdict = v.problem.empty() ? "pass" : "fail";
  return mVerdict(g, t, c, std::move(verdict), &judged, std::move(v));
}

std::vector<CaseVerdict> mGrade(const Grading& g, Task& t) {
  if (t.source.empty())
    return mAllFailed(g, t, "missing", nullptr,
                      {"missing", {"no " + t.exercise->name + ".tam among the learner's files"}});
  fs::path compile = t.dir / "compile";
  std::error_code ec;
  fs::create_directories(compile, ec);
  JudgeRun built = mJudged(mRun(g, t, {"-k", (compile / "program.kel").string(), t.source.string()}, compile, {}));
  if (Verdict v = judge_compile(built); !v.problem.empty()) return mAllFailed(g, t, "compile", &built, v);
  std::vector<CaseVerdict> cases;
  for (const CaseSpec& c : t.exercise->cases) {
    if (proc_interrupted()) break;
    cases.push_back(mRunCase(g, t, c));
  }
  return cases;
}

// Learners whose files are not in one folder under their own names get one
// in the scratch folder, holding copies of their plain files.
bool mStage(const fs::path& dir, const Learner& learner) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  for (const auto& [name, from] : learner.files) {
    if (fs::symlink_status(from, ec).type() != fs::file_type::regular) continue;
    fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing, ec);
    if (ec) return false;
  }
  return true;
}

ExerciseResult mResult(const Task& t, std::vector<CaseVerdict> cases) {
  auto shown = t.learner->shown.find(t.exercise->name + ".tam");
  std::string file = shown == t.learner->shown.end() ? "" : "SUBMISSIONS/" + record_clean(shown->second);
  return {record_clean(t.exercise->name), file, std::move(cases)};
}

}  // namespace

std::vector<KitExercise> grading_exercises(const fs::path& kit) {
  std::vector<KitExercise> exercises;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(kit, ec)) {
    if (!fs::is_directory(entry.path() / "cases", ec)) continue;
    exercises.push_back({entry.path().filename().string(), entry.path(), kit_cases(entry.path())});
  }
  std::sort(exercises.begin(), exercises.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return exercises;
}

ClassRecord grading_run(const Grading& g, const std::vector<KitExercise>& exercises,
                        const std::vector<Learner>& learners, std::vector<std::string>& unread) {
  std::vector<const Learner*> graded;
  std::vector<fs::path> dirs;
  for (std::size_t i = 0; i < learners.size(); ++i) {
    fs::path dir = learners[i].dir;
    if (dir.empty() && !mStage(dir = g.work / "learners" / std::to_string(i), learners[i])) {
      unread.push_back(learners[i].id + ": its files cannot be copied into the scratch folder");
      continue;
    }
    graded.push_back(&learners[i]);
    dirs.push_back(dir);
  }
  std::vector<Task> tasks;
  for (std::size_t l = 0; l < graded.size(); ++l)
    for (const KitExercise& e : exercises) {
      Task t{graded[l], &e, {}, dirs[l], g.work / "tasks" / std::to_string(tasks.size())};
      auto file = graded[l]->files.find(e.name + ".tam");
      if (file != graded[l]->files.end()) t.source = dirs[l] / file->first;
      tasks.push_back(std::move(t));
    }
  std::vector<ExerciseResult> results(tasks.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next++) < tasks.size() && !proc_interrupted();) {
      results[i] = mResult(tasks[i], mGrade(g, tasks[i]));
      std::error_code ec;
      fs::remove_all(tasks[i].dir, ec);
    }
  };
  std::vector<std::thread> workers;
  for (int j = 1; j < std::max(1, g.jobs); ++j) workers.emplace_back(work);
  work();
  for (std::thread& w : workers) w.join();
  ClassRecord record;
  for (const KitExercise& e : exercises) {
    ExerciseInfo& info = record.exercises.emplace_back();
    info.name = record_clean(e.name);
    for (const CaseSpec& c : e.cases) info.cases.push_back(record_clean(c.name));
  }
  for (std::size_t l = 0; l < graded.size(); ++l) {
    LearnerResult& learner = record.learners.emplace_back();
    learner.id = record_clean(graded[l]->id);
    for (std::size_t e = 0; e < exercises.size(); ++e)
      learner.exercises.push_back(std::move(results[l * exercises.size() + e]));
  }
  // By the ids the files show, as merge sorts them.
  std::stable_sort(record.learners.begin(), record.learners.end(),
                   [](const LearnerResult& a, const LearnerResult& b) { return a.id < b.id; });
  return record;
}

}  // namespace tami
