// A case passes when the program ended by itself within its limits, reported
// nothing, printed exactly expected_stdout and wrote every expected file byte
// for byte. The first rule broken is the verdict; only its detail is shown.
#include "check/verdict.h"

#include <csignal>
#include <sstream>

#include "check/diff.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

// Lines of standard error shown under "reported an error".
constexpr std::size_t kShownReportLines = 5;

// The stream's default format drops trailing zeros, so a limit of 10 reads "10" and 2.5 reads
// "2.5", where std::to_string would give "10.000000".
std::string mSeconds(double s) {
  std::ostringstream out;
  out << s;
  return out.str();
}

// The shift divides by 1048576 and rounds down, so the number shown is in whole binary megabytes.
std::string mMegabytes() { return std::to_string(kMaxOutputBytes >> 20) + " MB"; }

std::vector<std::string> mFirstLines(const std::string& text, std::size_t count) {
  std::vector<std::string> lines;
  for (const DiffLine& line : diff_split(text)) {
    if (lines.size() == count) break;
    lines.push_back(diff_mark(line));
  }
  return lines;
}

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

// A wrapped program's signal reaches the checker through the wrapper's status.
int mSignalOf(const CaseRun& run) {
  if (run.result.end == ProcEnd::signalled) return run.result.code;
  // With a wrapper, status 139 becomes signal 11, while 128 itself stays a plain status. Without
  // one, 139 is the program's own exit status and must not be read as a signal.
  if (run.wrapped && run.result.end == ProcEnd::exited && run.result.code > 128) return run.result.code - 128;
  return 0;
}

// Verdicts on how the run ended, before anything it printed is compared.
Verdict mJudgeEnd(const CaseRun& run) {
  const ProcResult& r = run.result;
  if (r.end == ProcEnd::notStarted) return {"could not be run: " + r.problem, {}};
  if (r.end == ProcEnd::timedOut) {
    Verdict v{"did not end within " + mSeconds(run.timeLimitSeconds) + " s", {}};
    v.detail.push_back(run.out.empty() ? "it printed nothing before it was stopped"
                                       : "what it printed before it was stopped:");
    for (std::string& line : diff_show(run.out, true)) v.detail.push_back(std::move(line));
    return v;
  }
  // The empty verdict here is not a pass: it sends verdict_judge on to its own size test. This
  // stands before the signal test so that a program killed for printing too much is reported for
  // its output, not for the signal.
  if (r.end == ProcEnd::outputCut || run.out.size() > kMaxOutputBytes) return {"", {}};  // judged with the output
  if (int signal = mSignalOf(run)) {
    if (mIsFileCap(signal)) return {"wrote a file of more than " + mMegabytes() + ": it was stopped there", {}};
    return {"was ended by " + proc_signalName(signal), mFirstLines(run.err, kShownReportLines)};
  }
  // Tested before the status, so a program that writes a report and exits with 1 shows the report.
  // Text on standard error fails the case even with status 0.
  if (!run.err.empty()) return {"reported an error", mFirstLines(run.err, kShownReportLines)};
  if (r.code != 0) return {"ended with status " + std::to_string(r.code), {}};
  return {};
}

Verdict mCompare(const std::string& what, const std::string& expected, const std::string& actual) {
  return {what + " differs", diff_first(expected, actual)};
}

}  // namespace

Verdict verdict_judge(const CaseSpec& c, const CaseRun& run) {
  if (Verdict end = mJudgeEnd(run); !end.problem.empty()) return end;
  std::error_code ec;
  if (!fs::is_regular_file(c.dir / "expected_stdout", ec)) return {"the case has no expected_stdout", {}};
  std::string expected = kit_read(c.dir / "expected_stdout");
  // run.out may hold one byte past the limit, which is how an overrun shows. That byte is dropped
  // before the diff, and the case fails even if the rest matches.
  if (run.out.size() > kMaxOutputBytes) {
    std::string cut = run.out.substr(0, kMaxOutputBytes);
    return {"printed more than " + mMegabytes() + ": its output was cut there", diff_first(expected, cut)};
  }
  if (run.out != expected) return mCompare("standard output", expected, run.out);
  // Files the program wrote beyond the expected ones are not looked at.
  for (const std::string& file : c.expectedFiles) {
    if (!fs::is_regular_file(run.dir / file, ec)) return {"did not write " + file, {}};
    std::string wanted = kit_read(c.dir / "expected_files" / file);
    std::string written = kit_read(run.dir / file);
    if (written != wanted) return mCompare(file, wanted, written);
  }
  return {};
}

Verdict verdict_compile(const CaseRun& run) {
  if (run.result.end == ProcEnd::exited && run.result.code == 0 && run.err.empty()) return {};
  // Reports come before the way the run ended, so a compile that timed out after printing errors
  // shows those errors.
  if (!run.err.empty()) return {"the program does not compile:", mFirstLines(run.err, kMaxShownLines)};
  Verdict end = mJudgeEnd(run);
  return {"the program could not be compiled: " + end.problem, end.detail};
}

std::vector<std::string> verdict_input(const CaseSpec& c, const std::string& replay) {
  std::vector<std::string> lines;
  constexpr std::size_t kShownInputBytes = 400;
  // The extra byte tells a longer input from one of exactly 400 bytes, which may still be shown
  // whole.
  std::string input = c.stdinPath.empty() ? std::string() : kit_read(c.stdinPath, kShownInputBytes + 1);
  if (c.stdinPath.empty() || input.empty())
    lines.push_back("input: none");
  else if (input.size() > kShownInputBytes || diff_split(input).size() > kMaxShownLines / 2)
    lines.push_back("input: " + c.stdinPath.string());
  else {
    lines.push_back("input:");
    for (std::string& line : diff_show(input, false)) lines.push_back(std::move(line));
  }
  lines.push_back("replay: " + replay);
  return lines;
}

}  // namespace tami
