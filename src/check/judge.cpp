// A case passes when the program ended by itself within its limits, reported
// nothing, printed exactly expected_stdout and wrote every expected file byte
// for byte. The first rule broken is the verdict; only its detail is shown.
#include "check/judge.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "check/diff.h"

namespace tami {

namespace {

// Lines of standard error shown under "reported an error".
constexpr std::size_t kShownReportLines = 5;
// An input longer than this, or of more than half kMaxShownLines lines, is named instead of shown.
constexpr std::size_t kShownInputBytes = 400;
// Set before each detail and input line, so that only the "pass", "FAIL" and summary lines start
// at the left edge.
constexpr std::string_view kDetailIndent = "    ";

// Each end once; the page passes these names.
constexpr std::pair<JudgeEnd, std::string_view> kEndNames[] = {
    {JudgeEnd::ended, "ended"},           {JudgeEnd::timedOut, "timedOut"},       {JudgeEnd::outputCut, "outputCut"},
    {JudgeEnd::fileCut, "fileCut"},       {JudgeEnd::signalled, "signalled"},     {JudgeEnd::aborted, "aborted"},
    {JudgeEnd::notStarted, "notStarted"}, {JudgeEnd::outOfMemory, "outOfMemory"},
};

// A stream drops trailing zeros, so 10.0 reads "10" and 2.5 reads "2.5", where std::to_string
// would give "10.000000".
std::string mSeconds(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

std::string mMegabytes() { return std::to_string(kMaxOutputBytes >> 20) + " MB"; }

// Lines past `count` are dropped without a note, unlike in diff_show; an empty text gives no
// lines.
std::vector<std::string> mFirstLines(std::string_view text, std::size_t count) {
  std::vector<std::string> lines;
  for (const DiffLine& line : diff_split(text)) {
    if (lines.size() == count) break;
    lines.push_back(diff_mark(line));
  }
  return lines;
}

// With outSeen false the detail stays empty: an empty `out` would otherwise be told as "it printed
// nothing", which nobody knows.
Verdict mTimedOut(const JudgeRun& run) {
  Verdict v{"did not end within " + mSeconds(run.timeLimitSeconds) + " s", {}};
  if (!run.outSeen) return v;
  v.detail.push_back(run.out.empty() ? "it printed nothing before it was stopped"
                                     : "what it printed before it was stopped:");
  // The tail is shown, since the last lines tell best where the program was when it was stopped.
  for (std::string& line : diff_show(run.out, true)) v.detail.push_back(std::move(line));
  return v;
}

// A program that ran out of memory ended by tami's report of it, whatever it
// printed before; a cap is named so that its reader knows what the limit was.
bool mEndsOutOfMemory(std::string_view out) {
  // The min keeps the unsigned subtraction from wrapping: an `out` shorter than the marker gives
  // 0, and the comparison then fails.
  std::size_t at = out.size() - std::min(out.size(), kOutOfMemoryEnd.size());
  // The marker must also begin a line, so the same words printed after other text on one line do
  // not count.
  return out.substr(at) == kOutOfMemoryEnd && (at == 0 || out[at - 1] == '\n');
}

bool mOutOfMemory(const JudgeRun& run) { return judge_end(run) == JudgeEnd::outOfMemory; }

// The cap is told in whole megabytes, rounded down: 67108864 bytes read as 64 MB.
Verdict mRanOutOfMemory(const JudgeRun& run) {
  if (run.memoryLimitBytes == 0) return {"ran out of memory", {}};
  return {"ran out of memory: it needed more than its " + std::to_string(run.memoryLimitBytes >> 20) + " MB", {}};
}

// Exactly kMaxOutputBytes is still within the limit; one byte more is a cut, even when the caller
// reported another end.
bool mOutputCut(const JudgeRun& run) { return run.end == JudgeEnd::outputCut || run.out.size() > kMaxOutputBytes; }

// Verdicts on how the run ended, before anything it printed is compared; a
// cut output is judged with the output, unless the time ran out first.
Verdict mJudgeEnd(const JudgeRun& run) {
  if (run.end == JudgeEnd::notStarted) return {"could not be run: " + run.endText, {}};
  if (run.end == JudgeEnd::timedOut) return mTimedOut(run);
  if (mOutOfMemory(run)) return mRanOutOfMemory(run);
  // An empty verdict here hands the run to mJudgeOutput, and skips the checks of standard error
  // and status below: a run stopped for its output is told as that, not by the status it was left
  // with.
  if (mOutputCut(run)) return {};
  // Without a default, a compiler that warns on unhandled enumerators points here when an end is
  // added.
  switch (run.end) {
    case JudgeEnd::fileCut: return {"wrote a file of more than " + mMegabytes() + ": it was stopped there", {}};
    case JudgeEnd::signalled: return {"was ended by " + run.endText, mFirstLines(run.err, kShownReportLines)};
    case JudgeEnd::aborted: return {"ended abnormally: " + run.endText, mFirstLines(run.err, kShownReportLines)};
    case JudgeEnd::ended:
    case JudgeEnd::outputCut:
    case JudgeEnd::timedOut:
    case JudgeEnd::notStarted:
    case JudgeEnd::outOfMemory: break;
  }
  // Any byte on standard error fails the case, even with status 0. It goes before the status
  // because the report tells a reader more than a number.
  if (!run.err.empty()) return {"reported an error", mFirstLines(run.err, kShownReportLines)};
  if (run.status != 0) return {"ended with status " + std::to_string(run.status), {}};
  return {};
}

Verdict mCompare(const std::string& what, std::string_view expected, std::string_view actual) {
  return {what + " differs", diff_first(expected, actual)};
}

Verdict mJudgeOutput(const std::string& expected, const JudgeRun& run) {
  // The verdict fails even when the bytes up to the cut equal the expected ones; the detail is
  // then empty. `out` may hold one byte past the cap, which the substr keeps out of the
  // difference.
  if (mOutputCut(run)) {
    std::string_view cut = std::string_view(run.out).substr(0, kMaxOutputBytes);
    return {"printed more than " + mMegabytes() + ": its output was cut there", diff_first(expected, cut)};
  }
  if (run.out != expected) return mCompare("standard output", expected, run.out);
  return {};
}

// Stops at the first file that fails. A file written empty is compared like any other; only
// nullopt means it was not written.
Verdict mJudgeFiles(const std::vector<JudgeFile>& files) {
  for (const JudgeFile& file : files) {
    if (!file.written) return {"did not write " + file.name, {}};
    if (*file.written != file.expected) return mCompare(file.name, file.expected, *file.written);
  }
  return {};
}

std::string mIndented(std::string_view line) {
  std::string out(kDetailIndent);
  out += line;
  return out;
}

}  // namespace

// The size is checked before the marker, so an output past the cap is outputCut whatever its last
// line says. A time-out, an abort or a run that never started keeps its own end, however much was
// printed.
JudgeEnd judge_end(const JudgeRun& run) {
  if (run.end == JudgeEnd::ended && run.out.size() <= kMaxOutputBytes && mEndsOutOfMemory(run.out))
    return JudgeEnd::outOfMemory;
  if ((run.end == JudgeEnd::ended || run.end == JudgeEnd::fileCut || run.end == JudgeEnd::signalled) &&
      run.out.size() > kMaxOutputBytes)
    return JudgeEnd::outputCut;
  return run.end;
}

// The order matters: how the run ended comes first, then a missing expected_stdout, which also
// guards the dereference after it, then the output, and the files last.
Verdict judge_case(const JudgeCase& c, const JudgeRun& run) {
  if (Verdict end = mJudgeEnd(run); !end.problem.empty()) return end;
  if (!c.expectedOut) return {"the case has no expected_stdout", {}};
  if (Verdict out = mJudgeOutput(*c.expectedOut, run); !out.problem.empty()) return out;
  return mJudgeFiles(c.files);
}

Verdict judge_compile(const JudgeRun& run) {
  if (run.end == JudgeEnd::ended && run.status == 0 && run.err.empty()) return {};
  // Reports win over the way the compiler ended: a compile that timed out after reporting shows
  // its reports, and one that reports with status 0 still fails.
  if (!run.err.empty()) return {"the program does not compile:", mFirstLines(run.err, kMaxShownLines)};
  Verdict end = mJudgeEnd(run);
  return {"the program could not be compiled: " + end.problem, end.detail};
}

// An absent and an empty input both read "none". The text is shown up to 400 bytes and 10 lines;
// an input of 11 short lines is named by inputName instead.
std::vector<std::string> judge_input(const JudgeCase& c, std::string_view replay) {
  std::vector<std::string> lines;
  if (!c.input || c.input->empty())
    lines.push_back("input: none");
  else if (c.input->size() > kShownInputBytes || diff_split(*c.input).size() > kMaxShownLines / 2)
    lines.push_back("input: " + c.inputName);
  else {
    lines.push_back("input:");
    for (std::string& line : diff_show(*c.input, false)) lines.push_back(std::move(line));
  }
  if (!replay.empty()) lines.push_back("replay: " + std::string(replay));
  return lines;
}

// A passed case is one line, without its input or replay command.
std::vector<std::string> judge_caseLines(const JudgeCase& c, const Verdict& v, std::string_view replay) {
  if (v.problem.empty()) return {"pass " + c.name};
  std::vector<std::string> lines{"FAIL " + c.name + ": " + v.problem};
  for (const std::string& line : v.detail) lines.push_back(mIndented(line));
  for (const std::string& line : judge_input(c, replay)) lines.push_back(mIndented(line));
  return lines;
}

// No lines means that it compiled; callers may test for that.
std::vector<std::string> judge_compileLines(const Verdict& v) {
  if (v.problem.empty()) return {};
  std::vector<std::string> lines{"FAIL " + v.problem};
  for (const std::string& line : v.detail) lines.push_back(mIndented(line));
  return lines;
}

// `passed` must not exceed `total`, or the unsigned difference wraps to a huge count.
std::string judge_summary(std::size_t passed, std::size_t total) {
  return std::to_string(passed) + " passed, " + std::to_string(total - passed) + " failed";
}

// An end missing from kEndNames gives an empty name, so a new end needs its entry there too.
std::string_view judge_endName(JudgeEnd end) {
  for (const auto& [e, name] : kEndNames)
    if (e == end) return name;
  return {};
}

// The match is exact, case included: "timedout" finds nothing.
std::optional<JudgeEnd> judge_endNamed(std::string_view name) {
  for (const auto& [e, n] : kEndNames)
    if (n == name) return e;
  return std::nullopt;
}

}  // namespace tami
