// The named values are read into judge.h's plain values, in order, so that
// the caller needs no layout of ours but the names; a name it does not know,
// or a value where nothing it belongs to has begun, is passed over.
#include "check/judge_entry.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "check/judge.h"
#include "diag/entry_json.h"

namespace tami {

namespace {

struct EntryCase {
  JudgeCase c;
  JudgeRun run;
};

// What has been read so far. Section::lastCase is set only after a case was added, so cases.back()
// exists whenever run() asks for it.
struct EntryCheck {
  double timeLimitSeconds = kDefaultTimeLimitSeconds;
  JudgeRun compile;
  std::vector<EntryCase> cases;
  enum class Section { none, compile, lastCase } section = Section::none;  // where the run keys go

  // The pointer may lead into `cases` and is good only until the next case is added; null while no
  // section has begun.
  JudgeRun* run() {
    if (section == Section::compile) return &compile;
    return section == Section::lastCase ? &cases.back().run : nullptr;
  }
};

// A number as the caller wrote it, or nullopt.
std::optional<double> mNumber(const std::string& text) {
  char* end = nullptr;
  double n = std::strtod(text.c_str(), &end);
  // The whole text must be a number: the first test refuses an empty one, the second one with a
  // rest, such as "12x".
  if (end == text.c_str() || *end != '\0') return std::nullopt;
  return n;
}

int mStatus(const std::string& text) {
  double n = mNumber(text).value_or(0);
  // Converting a double outside int's range is undefined, so the range is tested first. NaN fails
  // both comparisons and becomes 0, as unreadable text does.
  return n >= -2147483648.0 && n <= 2147483647.0 ? static_cast<int>(n) : 0;
}

// False means that the key is not a run's and `value` has not been moved from, so mTake can still
// offer it to mTakeCaseValue. An unknown end name counts as ended; "out_lost" works by its
// presence, whatever its value.
bool mTakeRunValue(JudgeRun& run, std::string_view key, std::string&& value) {
  if (key == "end")
    run.end = judge_endNamed(value).value_or(JudgeEnd::ended);
  else if (key == "status")
    run.status = mStatus(value);
  else if (key == "end_text")
    run.endText = std::move(value);
  else if (key == "out")
    run.out = std::move(value);
  else if (key == "err")
    run.err = std::move(value);
  else if (key == "out_lost")
    run.outSeen = false;
  else
    return false;
  return true;
}

// "expected" and "written" belong to the latest "file", so they must follow it. Without "written"
// the file counts as not written.
void mTakeCaseValue(JudgeCase& c, std::string_view key, std::string&& value) {
  if (key == "stdin")
    c.input = std::move(value);
  else if (key == "stdin_name")
    c.inputName = std::move(value);
  else if (key == "expected_stdout")
    c.expectedOut = std::move(value);
  else if (key == "file")
    c.files.push_back({std::move(value), {}, std::nullopt});
  else if (key == "expected" && !c.files.empty())
    c.files.back().expected = std::move(value);
  else if (key == "written" && !c.files.empty())
    c.files.back().written = std::move(value);
}

void mTake(EntryCheck& check, std::string_view key, std::string&& value) {
  if (key == "time_limit") {
    // An unreadable limit leaves the former one in force.
    check.timeLimitSeconds = mNumber(value).value_or(check.timeLimitSeconds);
  } else if (key == "compile") {
    check.section = EntryCheck::Section::compile;
  } else if (key == "case") {
    // From here on, run and case keys go to this new case; an earlier one can no longer be
    // reached.
    check.cases.push_back({});
    check.cases.back().c.name = std::move(value);
    check.section = EntryCheck::Section::lastCase;
  } else if (JudgeRun* run = check.run(); !run || !mTakeRunValue(*run, key, std::move(value))) {
    if (check.section == EntryCheck::Section::lastCase) mTakeCaseValue(check.cases.back().c, key, std::move(value));
  }
}

struct EntryAnswer {
  std::vector<std::string> lines;
  std::size_t passed = 0;
  bool compiled = false;
};

EntryAnswer mAnswer(EntryCheck& check) {
  // Limits are set only now, so "time_limit" may come anywhere among the keys.
  check.compile.timeLimitSeconds = check.timeLimitSeconds;
  EntryAnswer answer;
  std::vector<std::string>& lines = answer.lines;
  lines = judge_compileLines(judge_compile(check.compile));
  answer.compiled = lines.empty();
  // After a failed compile no case is judged, yet the summary counts them all: three cases give "0
  // passed, 3 failed". With no compile keys at all, the default run passes as compiled.
  if (answer.compiled)
    for (EntryCase& e : check.cases) {
      e.run.timeLimitSeconds = check.timeLimitSeconds;
      Verdict v = judge_case(e.c, e.run);
      answer.passed += v.problem.empty() ? 1 : 0;
      for (std::string& line : judge_caseLines(e.c, v, {})) lines.push_back(std::move(line));
    }
  lines.push_back(judge_summary(answer.passed, check.cases.size()));
  return answer;
}

std::string mJson(EntryCheck& check) {
  EntryAnswer answer = mAnswer(check);
  return diag::entryJsonText({{"lines", answer.lines},
                              {"passed", static_cast<int>(answer.passed)},
                              {"total", static_cast<int>(check.cases.size())},
                              {"compiled", answer.compiled}});
}

}  // namespace

}  // namespace tami

// `keys`, `values` and `lengths` each hold `count` entries. Lengths are in bytes, so a value may
// contain zero bytes; a key ends at its first. The result goes back through tami_check_free.
char* tami_check_json(int count, const char* const* keys, const char* const* values, const int* lengths) {
  using namespace tami;
  EntryCheck check;
  for (int i = 0; i < count; ++i) {
    if (!keys[i]) continue;
    // A null value or a length of 0 or less still counts as given, but empty: an empty
    // "expected_stdout" expects no output, while leaving the key out fails the case.
    std::string value = values[i] && lengths[i] > 0 ? std::string(values[i], static_cast<std::size_t>(lengths[i])) : "";
    mTake(check, keys[i], std::move(value));
  }
  return diag::entryCopy(mJson(check));
}

void tami_check_free(char* json) { std::free(json); }

double tami_check_time_limit(void) { return tami::kDefaultTimeLimitSeconds; }

// A double holds this limit exactly, and JavaScript reads it as a plain number.
double tami_check_output_limit(void) { return static_cast<double>(tami::kMaxOutputBytes); }
