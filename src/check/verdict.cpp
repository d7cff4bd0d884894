// Only the translation lives here: how the run ended and what lies in the
// case's folder and in the run's. The rules are judge.cpp's.
#include "check/verdict.h"

#include <csignal>

namespace tami {

namespace {

namespace fs = std::filesystem;

// Lets mJudgeEnd tell a program stopped by the file size limit from one that crashed. Where the
// system has no SIGXFSZ, no signal counts as the cap.
bool mIsFileCap(int signal) {
#ifdef SIGXFSZ
  return signal == SIGXFSZ;
#else
  (void)signal;
  return false;
#endif
}

// The processor-time cap ends a program by SIGXCPU: the run took too long.
bool mIsTimeCap(int signal) {
#ifdef SIGXCPU
  return signal == SIGXCPU;
#else
  (void)signal;
  return false;
#endif
}

// A wrapped program's signal reaches the checker through the wrapper's status.
int mSignalOf(const CaseRun& run) {
  if (run.result.end == ProcEnd::signalled) return run.result.code;
  // With a wrapper, status 139 becomes signal 11, while 128 itself stays a plain status. Without
  // one, 139 is the program's own exit status and must not be read as a signal.
  if (run.wrapped && run.result.end == ProcEnd::exited && run.result.code > 128) return run.result.code - 128;
  return 0;
}

JudgeEnd mEndOf(const CaseRun& run) {
  switch (run.result.end) {
    case ProcEnd::notStarted: return JudgeEnd::notStarted;
    case ProcEnd::timedOut: return JudgeEnd::timedOut;
    case ProcEnd::outputCut: return JudgeEnd::outputCut;
    case ProcEnd::interrupted: return JudgeEnd::notStarted;
    case ProcEnd::exited:
    case ProcEnd::signalled: break;
  }
  if (int signal = mSignalOf(run)) {
    if (mIsTimeCap(signal)) return JudgeEnd::timedOut;
    return mIsFileCap(signal) ? JudgeEnd::fileCut : JudgeEnd::signalled;
  }
  return JudgeEnd::ended;
}

// The case as far as its folder tells it, without what a run left.
JudgeCase mCaseInput(const CaseSpec& c) {
  JudgeCase jc;
  jc.name = c.name;
  if (!c.stdinPath.empty()) jc.input = kit_read(c.stdinPath);
  jc.inputName = c.stdinPath.string();
  return jc;
}

}  // namespace

JudgeRun verdict_run(const CaseRun& run) {
  JudgeRun jr;
  jr.end = mEndOf(run);
  jr.status = run.result.code;
  if (jr.end == JudgeEnd::notStarted) jr.endText = run.result.problem;
  if (jr.end == JudgeEnd::signalled) jr.endText = proc_signalName(mSignalOf(run));
  jr.out = run.out;
  jr.err = run.err;
  jr.timeLimitSeconds = run.timeLimitSeconds;
  jr.memoryLimitBytes = run.memoryLimitBytes;
  return jr;
}

JudgeCase verdict_case(const CaseSpec& c, const fs::path& runDir) {
  JudgeCase jc = mCaseInput(c);
  std::error_code ec;
  if (fs::is_regular_file(c.dir / "expected_stdout", ec)) jc.expectedOut = kit_read(c.dir / "expected_stdout");
  for (const std::string& name : c.expectedFiles) {
    JudgeFile file{name, kit_read(c.dir / "expected_files" / name), std::nullopt};
    if (fs::is_regular_file(runDir / name, ec)) file.written = kit_read(runDir / name);
    jc.files.push_back(std::move(file));
  }
  return jc;
}

Verdict verdict_judge(const CaseSpec& c, const CaseRun& run) {
  return judge_case(verdict_case(c, run.dir), verdict_run(run));
}

Verdict verdict_compile(const CaseRun& run) { return judge_compile(verdict_run(run)); }

std::vector<std::string> verdict_input(const CaseSpec& c, const std::string& replay) {
  return judge_input(mCaseInput(c), replay);
}

}  // namespace tami
