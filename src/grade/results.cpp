// Every text in the record is already valid UTF-8 without control bytes
// (record_clean), so each writer only escapes what its own syntax needs.
#include "grade/results.h"

#include <nlohmann/json.hpp>

#include "check/kit.h"
#include "grade/html.h"
#include "grade/report_html.h"
#include "grade/platform.h"

namespace tami {

namespace {

namespace fs = std::filesystem;

// A case whose passed() is false counts as failed, whatever its verdict. mCount subtracts this
// number from the number of cases, and as it never exceeds that size the unsigned difference
// cannot wrap.
std::size_t mPassed(const ExerciseResult& e) {
  std::size_t passed = 0;
  for (const CaseVerdict& c : e.cases) passed += c.passed() ? 1 : 0;
  return passed;
}

// A spreadsheet's field: quoted when it holds a comma, a quote or a line end.
std::string mField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  // A quote inside the field is doubled, so the field 5" nail, long is written as "5"" nail,
  // long".
  for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string mRow(const std::vector<std::string>& fields) {
  std::string row;
  for (const std::string& field : fields) {
    if (!row.empty()) row += ',';
    row += mField(field);
  }
  row += '\n';
  return row;
}

// The same escape serves attribute values (names, messages, types) and the text inside the failure
// element, so it has to cover quotes as well as angle brackets and ampersands.
std::string mXml(const std::string& text) { return html_escape(text); }

// A description or a subtest's name: '#' would start a directive, '\' escapes.
std::string mTapName(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '#' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A YAML scalar in double quotes, written as the JSON string it also is.
std::string mYaml(const std::string& text) { return nlohmann::json(text).dump(); }

// Sums over all of a learner's exercises: every case, or with failedOnly those that did not pass.
// With 3 of 4 passed in one exercise and 2 of 2 in the next, it gives 6 and 1.
std::size_t mCount(const LearnerResult& learner, bool failedOnly) {
  std::size_t n = 0;
  for (const ExerciseResult& e : learner.exercises) n += failedOnly ? e.cases.size() - mPassed(e) : e.cases.size();
  return n;
}

// A passed case is a single self-closed element. A failed one carries the problem as the message,
// the verdict as the type, and the checker's lines as the body.
void mJunitCase(std::string& out, const ExerciseResult& e, const CaseVerdict& c) {
  out += "    <testcase classname=\"" + mXml(e.name) + "\" name=\"" + mXml(c.name) + "\"";
  if (c.passed()) {
    out += "/>\n";
    return;
  }
  out += ">\n      <failure message=\"" + mXml(c.problem) + "\" type=\"" + mXml(c.verdict) + "\">";
  out += mXml(results_failureText(c)) + "</failure>\n    </testcase>\n";
}

// The key stands at 8 spaces and its items at 10, which nests them under the "data:" that mTapCase
// writes at 6. Each line goes through mYaml, so a colon, a '#' or a leading dash in it stays text.
// With no lines the key is written alone, which YAML reads as null.
void mTapLines(std::string& out, const char* key, const std::vector<std::string>& lines) {
  out += "        " + std::string(key) + ":\n";
  for (const std::string& line : lines) out += "          - " + mYaml(line) + "\n";
}

// The 4 leading spaces make this a line of the learner's subtest. The YAML block of a failed case
// sits 2 deeper, at 6, between "---" and "...", where TAP 14 expects a test's diagnostics; a
// passed case has none.
void mTapCase(std::string& out, std::size_t number, const ExerciseResult& e, const CaseVerdict& c) {
  out += std::string("    ") + (c.passed() ? "ok " : "not ok ") + std::to_string(number) + " - " +
         mTapName(e.name + "/" + c.name) + "\n";
  if (c.passed()) return;
  out += "      ---\n";
  out += "      message: " + mYaml(c.problem) + "\n";
  out += "      severity: fail\n";
  out += "      data:\n";
  out += "        verdict: " + mYaml(c.verdict) + "\n";
  if (!c.end.empty()) out += "        end: " + mYaml(c.end) + "\n";
  // One non-empty side is enough to write both keys, so a difference with lines only in "expected"
  // still shows a "got", without items.
  if (!c.diff.expected.empty() || !c.diff.got.empty()) {
    mTapLines(out, "expected", c.diff.expected);
    mTapLines(out, "got", c.diff.got);
  }
  mTapLines(out, "lines", c.lines);
  out += "      ...\n";
}

// The bytes go to a sibling file first and take the final name by a rename within the same folder,
// so the final name does not show half-written contents.
bool mWriteWhole(const fs::path& file, const std::string& bytes) {
  fs::path part = file;
  // The suffix is joined to the name itself, results.csv becoming results.csv.part; the path
  // operator /= would make a child of it instead.
  part += ".part";
  std::error_code ec;
  if (!kit_write(part, bytes)) return false;
  fs::rename(part, file, ec);
  if (ec) fs::remove(part, ec);
  return !ec;
}

}  // namespace

std::string results_csvRow(const std::vector<std::string>& fields) { return mRow(fields); }

// Built from c.lines alone and not escaped: a case without lines gives an empty text, and
// mJunitCase escapes the result for XML.
std::string results_failureText(const CaseVerdict& c) {
  std::string text;
  for (const std::string& line : c.lines) text += line + "\n";
  return text;
}

// The header takes its columns from record.exercises, while each row takes its cells from the
// learner's own exercises by position. The two line up only if every learner lists the same
// exercises in the same order. Two exercises make 1 + 2 * 2 = 5 columns.
std::string results_csv(const ClassRecord& record) {
  std::vector<std::string> header{"id"};
  for (const ExerciseInfo& e : record.exercises) {
    header.push_back(e.name + " passed");
    header.push_back(e.name + " cases");
  }
  std::string out = mRow(header);
  for (const LearnerResult& learner : record.learners) {
    std::vector<std::string> row{learner.id};
    for (const ExerciseResult& e : learner.exercises) {
      row.push_back(std::to_string(mPassed(e)));
      row.push_back(std::to_string(e.cases.size()));
    }
    out += mRow(row);
  }
  return out;
}

std::string results_junit(const ClassRecord& record) {
  // The totals are attributes of the root element, which is written before any suite, so they need
  // a pass of their own over the learners.
  std::size_t tests = 0, failures = 0;
  for (const LearnerResult& learner : record.learners) {
    tests += mCount(learner, false);
    failures += mCount(learner, true);
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<testsuites name=\"tami-grade\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
         std::to_string(failures) + "\" errors=\"0\">\n";
  for (const LearnerResult& learner : record.learners) {
    out += "  <testsuite name=\"" + mXml(learner.id) + "\" tests=\"" + std::to_string(mCount(learner, false)) +
           "\" failures=\"" + std::to_string(mCount(learner, true)) + "\" errors=\"0\" skipped=\"0\">\n";
    for (const ExerciseResult& e : learner.exercises)
      for (const CaseVerdict& c : e.cases) mJunitCase(out, e, c);
    out += "  </testsuite>\n";
  }
  return out + "</testsuites>\n";
}

// Each learner is one test of the outer plan and its cases are a subtest. Case numbers start again
// at 1 for each learner and run on across its exercises, as its inner plan counts all of them
// together; `number` runs on across learners.
std::string results_tap(const ClassRecord& record) {
  std::string out = "TAP version 14\n1.." + std::to_string(record.learners.size()) + "\n";
  std::size_t number = 0;
  for (const LearnerResult& learner : record.learners) {
    out += "# Subtest: " + mTapName(learner.id) + "\n";
    out += "    1.." + std::to_string(mCount(learner, false)) + "\n";
    std::size_t n = 0;
    for (const ExerciseResult& e : learner.exercises)
      for (const CaseVerdict& c : e.cases) mTapCase(out, ++n, e, c);
    // The learner's own line follows its subtest and closes it. One failed case makes it "not ok";
    // a learner without cases has the plan 1..0 and is "ok".
    out += std::string(mCount(learner, true) == 0 ? "ok " : "not ok ") + std::to_string(++number) + " - " +
           mTapName(learner.id) + "\n";
  }
  return out;
}

bool results_writeWhole(const fs::path& file, const std::string& bytes) { return mWriteWhole(file, bytes); }

// All five texts are built in memory before the first is written. Writing follows the order of the
// list and stops at the first file reported as failed, leaving the earlier ones in place; the
// platforms' folders come last, and then platform_write decides the result.
bool results_write(const fs::path& dir, const ClassRecord& record, std::string& problem) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::pair<const char*, std::string> files[] = {{"results.csv", results_csv(record)},
                                                       {"junit.xml", results_junit(record)},
                                                       {"results.tap", results_tap(record)},
                                                       {"verdicts.json", record_json(record)},
                                                       {"report.html", report_html(record)}};
  for (const auto& [name, bytes] : files)
    if (!mWriteWhole(dir / name, bytes)) {
      problem = "cannot write " + (dir / name).string();
      return false;
    }
  return platform_write(dir, record, problem);
}

}  // namespace tami
