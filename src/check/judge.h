#pragma once
// The verdict on one case of an exercise, and the lines that tell it, from
// plain values: the bytes expected and the bytes a run printed and wrote, how
// the run ended and its time limit. Nothing here runs a program or touches a
// file, so every way of checking (tami-check on Linux and Windows, the page's
// WebAssembly module through judge_entry.h) reaches one verdict and shows it
// in the same lines; each caller only turns what its runs left into these values.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tami {

// Everything a program may print or write in one case; past it the output is cut.
inline constexpr std::uintmax_t kMaxOutputBytes = 1 << 20;
// The time a case may take, unless the caller sets another.
inline constexpr double kDefaultTimeLimitSeconds = 10;

// How a run ended. New ends go last: the page names them by judge_endName.
enum class JudgeEnd {
  ended,        // by itself; `status` is its exit status
  timedOut,     // stopped at its time limit
  outputCut,    // stopped when its output passed kMaxOutputBytes
  fileCut,      // stopped when a file it wrote passed kMaxOutputBytes
  signalled,    // ended by a signal; `endText` names it ("SIGSEGV")
  aborted,      // ended abnormally by the engine that ran it; `endText` says how
  notStarted,   // could not be run; `endText` says why
  outOfMemory,  // stopped at its memory cap (tami's own out-of-memory end, after `ended`, counts too)
};

// The line tami ends a run with when an allocation fails: under a memory cap,
// or on a machine without the memory.
inline constexpr std::string_view kOutOfMemoryEnd = "K_ERROR: TERMINAL ERROR IN: k_new\n";

// What one run left: its end, and what it printed. `out` holds at most
// kMaxOutputBytes + 1 bytes where the caller cut it.
struct JudgeRun {
  JudgeEnd end = JudgeEnd::ended;
  int status = 0;
  std::string endText;
  std::string out;
  std::string err;
  double timeLimitSeconds = kDefaultTimeLimitSeconds;
  std::uintmax_t memoryLimitBytes = 0;  // the cap it ran under; 0: none
  // False where what a stopped run printed is lost with it (the page ends its
  // worker at the time limit): the time-out then shows none of it.
  bool outSeen = true;
};

// A file the case expects, and what the run left under its name.
struct JudgeFile {
  std::string name;
  std::string expected;
  std::optional<std::string> written;  // nullopt: the run did not write it
};

// One case: what it expects, and its input as the reader of a failure needs it.
struct JudgeCase {
  std::string name;
  std::optional<std::string> expectedOut;  // nullopt: the case has no expected_stdout
  std::vector<JudgeFile> files;            // in the order they are compared
  std::optional<std::string> input;        // standard input; nullopt: none
  std::string inputName;                   // where the input is, named when it is too long to show
};

struct Verdict {
  std::string problem;              // empty: the case passed
  std::vector<std::string> detail;  // lines shown under the verdict, unindented
};

// How the run ended as its verdict reads it: tami's own out-of-memory end as
// outOfMemory, and an output past the cap as outputCut however the run was
// stopped there (by the watcher, or by the file cap first).
JudgeEnd judge_end(const JudgeRun& run);
// The first rule the run breaks: the program ended by itself within its
// limits, reported nothing, printed exactly the expected output and wrote
// every expected file byte for byte.
Verdict judge_case(const JudgeCase& c, const JudgeRun& run);
// The compile before the cases (`tami -k`): passes when it ended with status
// 0 and reported nothing, else the problem, with the reports as detail.
Verdict judge_compile(const JudgeRun& run);
// The case's input: the text itself when short, else where it is; then
// "replay: " and the command that replays it, where there is one.
std::vector<std::string> judge_input(const JudgeCase& c, std::string_view replay);

// The lines a check prints: a case's verdict ("pass NAME", or "FAIL NAME: "
// and the detail and input indented under it), a program that does not
// compile, and the counts that end the check.
std::vector<std::string> judge_caseLines(const JudgeCase& c, const Verdict& v, std::string_view replay);
std::vector<std::string> judge_compileLines(const Verdict& v);
std::string judge_summary(std::size_t passed, std::size_t total);

// The name of each end, and the end of a name (nullopt for none): for callers
// that cannot share the enum (the page's JavaScript).
std::string_view judge_endName(JudgeEnd end);
std::optional<JudgeEnd> judge_endNamed(std::string_view name);

}  // namespace tami
