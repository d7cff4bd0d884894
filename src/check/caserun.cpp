// The files a run's output goes to sit beside its folder, not in it, so that
// they are never taken for files the program wrote.
#include "check/caserun.h"

#include "check/kit.h"

namespace tami {

CaseRun caserun_run(const CaseRunSettings& settings, const std::vector<std::string>& args,
                    const std::filesystem::path& dir, const std::filesystem::path& input,
                    const std::vector<std::filesystem::path>& readable) {
  ProcRequest request;
  request.argv = {settings.tami.string()};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  ConfineRules rules = confine_apply(settings.confinement, request, dir, readable);
  request.cwd = dir;
  request.stdinPath = input;
  request.stdoutPath = dir.parent_path() / (dir.filename().string() + ".stdout");
  request.stderrPath = dir.parent_path() / (dir.filename().string() + ".stderr");
  request.timeLimitSeconds = settings.wallSeconds;
  request.cpuLimitSeconds = settings.cpuSeconds;
  request.maxOutputBytes = kMaxOutputBytes;
  request.memoryLimitBytes = settings.memoryBytes;
  CaseRun run;
  run.result = proc_run(request);
  run.out = kit_read(request.stdoutPath);
  run.err = kit_read(request.stderrPath);
  run.dir = dir;
  run.timeLimitSeconds = settings.seconds;
  run.memoryLimitBytes = settings.memoryBytes;
  run.wrapped = settings.confinement.kind == ConfineKind::bubblewrap;
  return run;
}

}  // namespace tami
