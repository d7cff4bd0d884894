// Every text of the record is valid UTF-8 (record_clean); each is escaped here
// once, where it enters the page.
#include "grade/report_html.h"

#include <algorithm>
#include <map>
#include <set>

#include "check/judge.h"
#include "diag/diag.h"
#include "grade/html.h"

namespace tami {

namespace {

// The classes all, some, none and missing are the words mCell puts on a cell, and bar and barbox
// are the spans of mShareRow, so renaming one here means renaming it there. In print the sticky
// first column becomes an ordinary one, and the colours are forced on because browsers tend to
// drop backgrounds.
constexpr std::string_view kStyle = R"(
td.n { text-align: right; font-variant-numeric: tabular-nums; }
table.grid th:first-child, table.grid td:first-child { position: sticky; left: 0; background: #f1f1f1; }
table.grid td a { display: block; text-decoration: none; color: inherit; }
.all { background: #d5f0d5; } .some { background: #fbe8b5; } .none { background: #f7caca; }
.missing { background: #eee; color: #666; }
.bar { display: inline-block; height: .7rem; background: #3a7d3a; vertical-align: middle; }
.barbox { display: inline-block; width: 5rem; background: #e6e6e6; margin-right: .4rem; }
figure { margin: 0; } svg { width: 100%; max-width: 36rem; height: auto; }
td.share { white-space: nowrap; }
section.verdicts { border-top: 1px solid #ddd; padding-top: .3rem; }
section.verdicts:target { background: #fffbe6; }
@media print {
  table.grid th:first-child, table.grid td:first-child { position: static; }
  table.grid { font-size: 8pt; } table.grid th, table.grid td { padding: 1px 3px; }
  td, .bar, svg { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

struct Tally {
  std::size_t passed = 0, cases = 0;
};

Tally mTally(const ExerciseResult& e) {
  Tally t;
  for (const CaseVerdict& c : e.cases) {
    ++t.cases;
    t.passed += c.passed() ? 1 : 0;
  }
  return t;
}

// Adds up cases, so an exercise weighs as much as it has cases: 1 of 1 and 0 of 3 make 1 of 4, not
// the average of 100% and 0%.
Tally mTally(const LearnerResult& learner) {
  Tally t;
  for (const ExerciseResult& e : learner.exercises) {
    Tally one = mTally(e);
    t.passed += one.passed;
    t.cases += one.cases;
  }
  return t;
}

// Rounds to the nearest whole percent by adding half the divisor first: 2 of 3 is (200 + 1) / 3 =
// 67, and 1 of 8 is (100 + 4) / 8 = 13. A whole of 0 gives 0% rather than a division by zero.
std::string mPercent(std::size_t part, std::size_t whole) {
  return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole) + "%";
}

// Both the link in a grid cell and the id of the verdict section come from here, which is what
// keeps them matched.
std::string mSubmissionId(const LearnerResult& learner, const ExerciseResult& e) {
  return "s-" + html_id(learner.id) + "." + html_id(e.name);
}

// An entry's words: markdown's `code` shown as code, the rest as text.
std::string mMarkdownText(std::string_view text) {
  std::string out;
  bool code = false;
  std::size_t from = 0;
  // Each piece between backticks is escaped on its own, so the code tags added around it stay
  // markup. For "use `x` here" the pieces are "use ", "x" and " here", and `code` flips at each
  // backtick.
  for (std::size_t at = text.find('`'); at != std::string_view::npos; at = text.find('`', from)) {
    out += html_escape(text.substr(from, at - from));
    out += code ? "</code>" : "<code>";
    code = !code;
    from = at + 1;
  }
  out += html_escape(text.substr(from));
  // An odd number of backticks leaves the tag open; it is closed here so that the rest of the page
  // is not set as code.
  if (code) out += "</code>";
  return out;
}

// The case total is summed over the learners' results, so it counts each case once per learner,
// not once per kit.
std::string mSummary(const ClassRecord& record) {
  std::size_t passed = 0, cases = 0;
  for (const LearnerResult& learner : record.learners) {
    Tally t = mTally(learner);
    passed += t.passed;
    cases += t.cases;
  }
  return "<p>" + std::to_string(record.learners.size()) + " learners, " + std::to_string(record.exercises.size()) +
         " exercises: " + std::to_string(passed) + " of " + std::to_string(cases) + " cases passed (" +
         mPercent(passed, cases) + ").</p>\n";
}

// The marks in eleven bars: a tenth of the cases each, and full marks alone.
// Sized to stay legible when a phone shrinks it to the screen's width.
std::string mDistribution(const ClassRecord& record) {
  std::size_t bins[11] = {};
  for (const LearnerResult& learner : record.learners) {
    Tally t = mTally(learner);
    // Integer division picks the tenth: 19 of 20 gives 190 / 20 = 9, and 7 of 10 gives 7. A
    // learner without cases goes to bar 0.
    std::size_t bin = t.cases == 0 ? 0 : std::min<std::size_t>(t.passed * 10 / t.cases, 9);
    // Full marks are tested on the exact counts, not on a rounded percentage, so 199 of 200 stays
    // in bar 9.
    ++bins[t.passed == t.cases && t.cases > 0 ? 10 : bin];
  }
  // At least 1, because the heights are divided by it and a class without learners has only empty
  // bars.
  std::size_t most = std::max<std::size_t>(1, *std::max_element(std::begin(bins), std::end(bins)));
  // The eleven bars have to fit the width: the last starts at 26 + 4 + 10 * 41 = 440 and ends at
  // 473, inside 480. Changing the step or the bar width means checking this sum again.
  const int width = 480, height = 250, left = 26, bottom = 46, top = 22, step = 41, bar = 33;
  // The plot is 250 - 46 - 22 = 182 high and its base line lies at y = 204.
  const int plot = height - bottom - top, base = height - bottom;
  auto n = [](int v) { return std::to_string(v); };
  std::string svg = "<figure>\n<svg viewBox=\"0 0 " + n(width) + " " + n(height) +
                    "\" role=\"img\" aria-labelledby=\"marks-title\" xmlns=\"http://www.w3.org/2000/svg\">\n"
                    "<title id=\"marks-title\">Learners by the share of all cases they passed</title>\n";
  svg += "<line x1=\"" + n(left) + "\" y1=\"" + n(base) + "\" x2=\"" + n(width - 2) + "\" y2=\"" + n(base) +
         "\" stroke=\"#555\"/>\n";
  for (int i = 0; i < 11; ++i) {
    std::size_t count = bins[i];
    // Multiplies before dividing, so that the integer division does not flatten the bars: a count
    // of 3 where the tallest is 4 gives 182 * 3 / 4 = 136. The tallest bar fills the plot exactly.
    int h = static_cast<int>(static_cast<std::size_t>(plot) * count / most);
    int x = left + 4 + i * step, middle = x + bar / 2;
    std::string range = i == 10 ? "100%" : n(i * 10) + "–" + n(i * 10 + 9) + "%";
    // In SVG y grows downwards, so a bar of height h starts at base - h and reaches down to the
    // base line.
    svg += "<rect x=\"" + n(x) + "\" y=\"" + n(base - h) + "\" width=\"" + n(bar) + "\" height=\"" + n(h) +
           "\" fill=\"" + (i == 10 ? "#2e6b2e" : "#4a7fb5") + "\"><title>" + std::to_string(count) +
           " learners: " + range + "</title></rect>\n";
    // The count sits 5 above its bar; over the tallest one that is y = 17, which is why the top
    // margin cannot shrink much.
    svg += "<text x=\"" + n(middle) + "\" y=\"" + n(base - h - 5) + "\" text-anchor=\"middle\" font-size=\"15\">" +
           std::to_string(count) + "</text>\n";
    svg += "<text x=\"" + n(middle) + "\" y=\"" + n(base + 17) + "\" text-anchor=\"middle\" font-size=\"14\">" +
           n(i * 10) + "</text>\n";
  }
  svg += "<text x=\"" + n(left + (width - left) / 2) + "\" y=\"" + n(height - 8) +
         "\" text-anchor=\"middle\" font-size=\"14\">% of all cases passed (from)</text>\n";
  svg += "<text x=\"14\" y=\"" + n(top + plot / 2) + "\" font-size=\"14\" transform=\"rotate(-90 14 " +
         n(top + plot / 2) + ")\" text-anchor=\"middle\">learners</text>\n";
  return "<h2 id=\"marks\">Marks</h2>\n" + svg + "</svg>\n</figure>\n";
}

std::string mCell(const LearnerResult& learner, const ExerciseResult& e) {
  Tally t = mTally(e);
  bool missing = e.file.empty();
  // The order of the tests decides the edge cases. A missing program is told apart from one that
  // failed every case, though both have 0 passed, and an exercise without cases shows 0/0 as
  // "all", since 0 equals 0 before the test for none is reached.
  std::string kind = missing ? "missing" : t.passed == t.cases ? "all" : t.passed == 0 ? "none" : "some";
  std::string text = missing ? "missing" : std::to_string(t.passed) + "/" + std::to_string(t.cases);
  return "<td class=\"n " + kind + "\"><a href=\"#" + mSubmissionId(learner, e) + "\">" + text + "</a></td>";
}

std::string mGrid(const ClassRecord& record) {
  std::string out = "<h2 id=\"grid\">Learners and exercises</h2>\n";
  out += "<p>Cases passed of each exercise; each cell leads to its verdicts.</p>\n";
  out += "<div class=\"scroll\"><table class=\"grid\">\n<tr><th>learner</th>";
  // The headings come from the kit and the cells below from each learner's own list; the columns
  // line up because that list holds every exercise in the kit's order.
  for (const ExerciseInfo& e : record.exercises) out += "<th>" + html_escape(e.name) + "</th>";
  out += "<th>all</th></tr>\n";
  for (const LearnerResult& learner : record.learners) {
    out += "<tr><td>" + html_escape(learner.id) + "</td>";
    for (const ExerciseResult& e : learner.exercises) out += mCell(learner, e);
    Tally t = mTally(learner);
    out += "<td class=\"n\">" + mPercent(t.passed, t.cases) + "</td></tr>\n";
  }
  return out + "</table></div>\n";
}

// The same percent string sets the bar's width and is printed beside it, so the two cannot
// disagree. It is relative to barbox, the fixed-width span around the bar.
std::string mShareRow(const std::string& name, std::size_t passed, std::size_t learners) {
  std::string percent = mPercent(passed, learners);
  return "<tr><td>" + html_escape(name) + "</td><td class=\"n\">" + std::to_string(passed) + " of " +
         std::to_string(learners) +
         "</td><td class=\"share\"><span class=\"barbox\"><span class=\"bar\" style=\"width:" + percent +
         "\"></span></span>" + percent + "</td></tr>\n";
}

// How many learners passed case k of exercise x.
std::size_t mPassedBy(const ClassRecord& record, std::size_t x, std::size_t k) {
  std::size_t passed = 0;
  // Results are found by position, as the kit's order is also the learner's. A learner whose list
  // is shorter is passed over here but still counted in the callers' total, and so counts as not
  // passed.
  for (const LearnerResult& learner : record.learners)
    if (x < learner.exercises.size() && k < learner.exercises[x].cases.size())
      passed += learner.exercises[x].cases[k].passed() ? 1 : 0;
  return passed;
}

constexpr std::size_t kHardestShown = 5;

// The cases the fewest learners passed, the kit's order among equals.
std::string mHardest(const ClassRecord& record) {
  std::vector<std::pair<std::size_t, std::string>> cases;
  for (std::size_t x = 0; x < record.exercises.size(); ++x)
    for (std::size_t k = 0; k < record.exercises[x].cases.size(); ++k)
      cases.emplace_back(mPassedBy(record, x, k), record.exercises[x].name + "/" + record.exercises[x].cases[k]);
  if (cases.empty()) return "";
  // Compares the counts alone and sorts stably; comparing whole pairs would put equal cases in the
  // order of their names instead of the kit's.
  std::stable_sort(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Cut only after sorting, and only when there are more, as resize would otherwise add empty
  // entries to a short list.
  if (cases.size() > kHardestShown) cases.resize(kHardestShown);
  std::string out = "<p>Passed by the fewest:";
  for (std::size_t i = 0; i < cases.size(); ++i)
    out += std::string(i == 0 ? " " : ", ") + html_escape(cases[i].second) + " (" +
           mPercent(cases[i].first, record.learners.size()) + ")";
  return out + ".</p>\n";
}

// Shares are taken of all the learners in the record, so the figures here and in mHardest have the
// same base.
std::string mCaseShares(const ClassRecord& record) {
  std::string out =
      "<h2 id=\"cases\">Cases</h2>\n<p>The share of the class that passed each case; "
      "a learner who handed in nothing counts as not passed.</p>\n" +
      mHardest(record);
  for (std::size_t x = 0; x < record.exercises.size(); ++x) {
    const ExerciseInfo& info = record.exercises[x];
    out += "<h3>" + html_escape(info.name) + "</h3>\n<div class=\"scroll\"><table>\n";
    out += "<tr><th>case</th><th>passed</th><th>share</th></tr>\n";
    for (std::size_t k = 0; k < info.cases.size(); ++k)
      out += mShareRow(info.cases[k], mPassedBy(record, x, k), record.learners.size());
    out += "</table></div>\n";
  }
  return out;
}

// How many submissions met each code: a program that does not compile shows
// its reports at every case, and counts once.
std::map<std::string, std::size_t> mCodeCounts(const ClassRecord& record) {
  std::map<std::string, std::size_t> counts;
  for (const LearnerResult& learner : record.learners)
    for (const ExerciseResult& e : learner.exercises) {
      // A set per submission is what makes a code count once: three cases that show the same code
      // insert it three times, and the count still rises by 1.
      std::set<std::string> met;
      for (const CaseVerdict& c : e.cases)
        for (const std::string& line : c.lines)
          if (std::optional<std::string> code = report_codeOf(line)) met.insert(*code);
      for (const std::string& code : met) ++counts[code];
    }
  return counts;
}

// The table's links and the entries' ids both use this, so they have to go through it to meet.
std::string mEntryId(const std::string& code) { return "code-" + html_id(diag::entryAnchor(code)); }

// A code's entry as the reports page (doc/reports.md, built in) gives it: the
// page carries it rather than a link into an install folder, so that it reads
// the same offline on any machine and the bytes depend on nothing but the record.
std::string mCodeEntry(const std::string& code) {
  // Not tested for null: the codes come from mCodeCounts, which takes them from report_codeOf, and
  // that returns only codes that have an entry. A caller with codes from elsewhere has to check
  // first.
  const diag::Entry* entry = diag::entryOf(code);
  std::string out = "<section class=\"entry\" id=\"" + mEntryId(code) + "\">\n<h3>" + html_escape(code) +
                    " <small>(doc/reports.md#" + html_escape(diag::entryAnchor(code)) + ")</small></h3>\n";
  out += "<p>" + mMarkdownText(entry->text) + "</p>\n";
  if (!entry->meaning.empty()) out += "<p>" + mMarkdownText(entry->meaning) + "</p>\n";
  if (!entry->mend.empty()) out += "<p>Mend: " + mMarkdownText(entry->mend) + "</p>\n";
  return out + "</section>\n";
}

constexpr std::size_t kCodesShown = 12;

std::string mCodes(const ClassRecord& record) {
  std::map<std::string, std::size_t> counts = mCodeCounts(record);
  std::vector<std::pair<std::string, std::size_t>> ranked(counts.begin(), counts.end());
  // The map hands the codes over in alphabetical order and the stable sort keeps that among equal
  // counts, so both the order and the cut at kCodesShown are the same for the same record.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > kCodesShown) ranked.resize(kCodesShown);
  std::string out = "<h2 id=\"codes\">Reports the class met</h2>\n";
  if (ranked.empty()) return out + "<p>No submission met a report.</p>\n";
  out +=
      "<p>The codes met in the most submissions (a program counts once however many of its cases show the "
      "report); each code leads to its entry of the reports page, doc/reports.md, below.</p>\n";
  out += "<div class=\"scroll\"><table>\n<tr><th>code</th><th>report</th><th>submissions</th></tr>\n";
  for (const auto& [code, count] : ranked)
    out += "<tr><td><a href=\"#" + mEntryId(code) + "\">" + html_escape(code) + "</a></td><td>" +
           mMarkdownText(diag::entryOf(code)->text) + "</td><td class=\"n\">" + std::to_string(count) + "</td></tr>\n";
  out += "</table></div>\n";
  // Runs over the same shortened list as the table, so that every link above has its entry and no
  // entry stands without a link.
  for (const auto& [code, count] : ranked) out += mCodeEntry(code);
  return out;
}

std::string mVerdictText(const ExerciseResult& e) {
  std::string text;
  std::size_t passed = 0;
  for (const CaseVerdict& c : e.cases) {
    std::vector<std::string> lines = c.lines;
    // verdicts.json does not store the lines of a passed case, so they are made again from its
    // name. The page is then the same whether the record comes straight from a run or was read
    // back for a merge.
    if (c.passed()) {
      JudgeCase passedCase;
      passedCase.name = c.name;
      lines = judge_caseLines(passedCase, Verdict{}, "");
    }
    for (const std::string& line : lines) text += line + "\n";
    passed += c.passed() ? 1 : 0;
  }
  // Returns plain text; mVerdicts escapes it in one go, so escaping here as well would show the
  // escapes to the reader.
  return text + judge_summary(passed, e.cases.size()) + "\n";
}

std::string mVerdicts(const ClassRecord& record) {
  std::string out =
      "<h2 id=\"verdicts\">Each submission's verdicts</h2>\n"
      "<p>What <code>tami-check</code> prints for that program, case by case.</p>\n";
  for (const LearnerResult& learner : record.learners)
    for (const ExerciseResult& e : learner.exercises) {
      out += "<section class=\"verdicts\" id=\"" + mSubmissionId(learner, e) + "\">\n<h3>" + html_escape(learner.id) +
             ": " + html_escape(e.name) + "</h3>\n";
      // The explicit std::string gives both branches of the conditional one type; the fallback is
      // fixed text and needs no escaping.
      out += "<p>" + (e.file.empty() ? std::string("not handed in") : html_escape(e.file)) +
             " · <a href=\"#grid\">back to the table</a></p>\n";
      out += "<pre>" + html_escape(mVerdictText(e)) + "</pre>\n</section>\n";
    }
  return out;
}

}  // namespace

// Takes a line such as "  ** Error (place) X: words": the indent is skipped, then the marker, then
// the bracketed place if there is one, and what stands before the next colon is X. That is
// returned only if X has an entry, so a line that merely looks like a report gives nullopt.
std::optional<std::string> report_codeOf(std::string_view line) {
  std::size_t start = line.find_first_not_of(' ');
  // 9 is the length of the marker with its trailing blank, and the same number is skipped below,
  // so they change together.
  if (start == std::string_view::npos || line.substr(start, 9) != "** Error ") return std::nullopt;
  std::string_view rest = line.substr(start + 9);
  if (!rest.empty() && rest[0] == '(') {
    // Looks for the bracket with a blank after it, so a closing bracket directly followed by
    // another character does not end the place.
    std::size_t close = rest.find(") ");
    if (close == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(close + 2);
  }
  std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string code(rest.substr(0, colon));
  // mCodes and mCodeEntry dereference the entry unchecked and rely on this test.
  if (diag::entryOf(code) == nullptr) return std::nullopt;
  return code;
}

std::string report_html(const ClassRecord& record) {
  std::string body = "<h1>Class overview</h1>\n" + mSummary(record);
  // The five links name the ids that the section functions write into their h2 headings; a renamed
  // id has to be changed here too, and the grid's also in mVerdicts, which links back to it.
  body +=
      "<p><a href=\"#marks\">Marks</a> · <a href=\"#grid\">Learners and exercises</a> · <a href=\"#cases\">Cases</a> "
      "· <a href=\"#codes\">Reports</a> · <a href=\"#verdicts\">Verdicts</a></p>\n";
  // Each function returns finished markup with the record's texts already escaped, so the parts
  // are only joined here, in the order of the links above.
  body += mDistribution(record) + mGrid(record) + mCaseShares(record) + mCodes(record) + mVerdicts(record);
  return html_page("Class overview", kStyle, body);
}

}  // namespace tami
