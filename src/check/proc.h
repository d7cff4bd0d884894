#pragma once
// Running one program to its end or to a limit, on Linux and on Windows: the
// only module of the checker that calls the system's process functions.
// Standard output and error go to files the caller names, so whatever the
// program printed before it was stopped stays there to be shown.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tami {

// How long a program stopped at its time limit has to deliver its output and
// end by itself before it is killed.
inline constexpr double kStopGraceSeconds = 1.0;

struct ProcRequest {
  std::vector<std::string> argv;  // argv[0] is the program's path
  std::filesystem::path cwd;
  std::filesystem::path stdinPath;  // empty: an empty standard input
  std::filesystem::path stdoutPath;
  std::filesystem::path stderrPath;
  double timeLimitSeconds = 10;  // on the wall clock
  // Linux: processor time past this many seconds (whole seconds, rounded up)
  // ends the program by SIGXCPU, however busy the machine is; 0: no such limit.
  double cpuLimitSeconds = 0;
  // The program's address space past this many bytes makes its allocations
  // fail, which tami ends with its out-of-memory report; 0: no such limit.
  std::uintmax_t memoryLimitBytes = 0;
  // Standard output past this many bytes ends the run; on Linux every file the
  // program writes, standard error included, is held to it too.
  std::uintmax_t maxOutputBytes = 0;
  // Linux: a Landlock ruleset the program is restricted by from its start, or -1.
  int landlockRuleset = -1;
};

enum class ProcEnd { exited, signalled, timedOut, outputCut, interrupted, notStarted };

struct ProcResult {
  ProcEnd end = ProcEnd::notStarted;
  int code = 0;         // the exit status, or the signal that ended it
  std::string problem;  // why it could not be started
};

ProcResult proc_run(const ProcRequest& request);
// Makes a Ctrl-C of the checker (or a signal to end it) stop the running
// program and end proc_run with ProcEnd::interrupted; call once at start-up.
// On Windows it also makes the console show the checker's UTF-8 text, until the checker ends.
void proc_init();
// The signal that asked the checker to end (Ctrl-C, SIGTERM, SIGHUP; SIGINT
// for Ctrl-C and Ctrl-Break on Windows), or 0.
int proc_interrupted();
// The signal a run ended by, in words ("SIGXFSZ"): for the verdicts.
std::string proc_signalName(int signal);
// The checker's own executable, for finding what was installed beside it.
std::filesystem::path proc_selfPath(const char* argv0);

}  // namespace tami
