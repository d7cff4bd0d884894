// report.html from a record: every link of the page leads somewhere in it,
// the texts are the checker's, the shares and the codes are counted as the
// page says, and a report line's code is read only where it is one.
#include "grade/report_html.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace tami {
namespace {

// Builds one class of two learners and two exercises and checks the page report_html makes of it:
// its links, its verdict texts and its counts. The class holds each kind of verdict the tests
// need, a pass, a fail, a program that does not compile and a missing one, with markup in an id
// and in a line. Most checks search the page for exact pieces of HTML, so a change of its markup
// has to be made here too. The last test leaves the page aside and gives report_codeOf single
// lines.
ClassRecord mClass() {
  ClassRecord r;
  r.exercises = {{"01-a", {"one", "two"}}, {"02-b", {"only"}}};
  CaseVerdict pass{"one", "pass", "ended", {}, {}, {}};
  CaseVerdict pass2{"two", "pass", "ended", {}, {}, {}};
  CaseVerdict fail{"two", "fail", "ended", "standard output differs", {"FAIL two: standard output differs", "    -<b>"},
                   {}};
  std::vector<std::string> reports{"FAIL only: the program does not compile:",
                                   "    ** Error (02-b.tam:2) F02: Undeclared identifier: x"};
  CaseVerdict compile{"only", "compile", "ended", "the program does not compile:", reports, {}};
  CaseVerdict missing{"only", "missing", "", "missing", {"FAIL only: missing"}, {}};
  r.learners = {
      {"ann", {{"01-a", "SUBMISSIONS/ann/01-a.tam", {pass, pass2}}, {"02-b", "SUBMISSIONS/ann/02-b.tam", {compile}}}},
      {"<bo>", {{"01-a", "SUBMISSIONS/bo/01-a.tam", {pass, fail}}, {"02-b", "", {missing}}}}};
  return r;
}

TEST(GradeReport, EveryLinkOfThePageLeadsToAPlaceInIt) {
  std::string page = report_html(mClass());
  std::set<std::string> ids;
  // The pattern and the page are kept in variables because sregex_iterator refers to both and they
  // must outlive the loop. The blank in front keeps out attributes whose names merely end in id.
  std::regex id(" id=\"([^\"]+)\"");
  for (auto m = std::sregex_iterator(page.begin(), page.end(), id); m != std::sregex_iterator(); ++m)
    EXPECT_TRUE(ids.insert((*m)[1]).second) << "id given twice: " << (*m)[1];
  std::regex local("href=\"#([^\"]+)\"");
  std::size_t links = 0;
  for (auto m = std::sregex_iterator(page.begin(), page.end(), local); m != std::sregex_iterator(); ++m, ++links)
    EXPECT_TRUE(ids.count((*m)[1])) << "no place " << (*m)[1];
  // Without a lower bound a page with no links at all would pass the loop above. Two learners by
  // two exercises make the 4 cells.
  EXPECT_GE(links, 4u + 5u);  // a cell each, and the contents
  // Self-contained: nothing is fetched.
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);
  EXPECT_NE(page.find("<svg"), std::string::npos);
}

TEST(GradeReport, ASubmissionsVerdictsAreTheCheckersText) {
  std::string page = report_html(mClass());
  EXPECT_NE(page.find("<pre>pass one\nFAIL two: standard output differs\n    -&lt;b&gt;\n1 passed, 1 failed\n</pre>"),
            std::string::npos);
  EXPECT_NE(page.find("<pre>pass one\npass two\n2 passed, 0 failed\n</pre>"), std::string::npos);
  EXPECT_NE(page.find("&lt;bo&gt;"), std::string::npos);
  // The id must be escaped wherever it appears, not only in the place found above.
  EXPECT_EQ(page.find("<bo>"), std::string::npos);
}

TEST(GradeReport, SharesAndCodesAreCountedOverTheClass) {
  std::string page = report_html(mClass());
  // Shares are counted by case over the learners: both pass "one", only ann passes "two", and
  // "only" is 0 of 2 because a program that does not compile and a missing one both count as not
  // passed.
  EXPECT_NE(page.find("<tr><td>one</td><td class=\"n\">2 of 2</td>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>two</td><td class=\"n\">1 of 2</td>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>only</td><td class=\"n\">0 of 2</td>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td><a href=\"#code-f02\">F02</a></td><td><code>F02: Undeclared identifier</code>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"n\">1</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<section class=\"entry\" id=\"code-f02\">"), std::string::npos);
  // Each learner has 2 + 1 = 3 cases; ann passes 2 and <bo> passes 1, so 3 of 6.
  EXPECT_NE(page.find("3 of 6 cases passed (50%)"), std::string::npos);
  // Lowest share first, so the order is not that of the exercises.
  EXPECT_NE(page.find("Passed by the fewest: 02-b/only (0%), 01-a/two (50%), 01-a/one (100%).</p>"), std::string::npos);
}

TEST(GradeReport, AReportCodeIsReadOnlyFromAReportLine) {
  struct Row {
    const char* line;
    const char* code;  // "" for none
  };
  // A code counts only on a line that begins, after blanks, with the report's own marker; a plus
  // sign or a bar in front means quoted text. In the third row the file name has a bracket of its
  // own, so the first closing one does not end the position. Lines cut short and unknown codes
  // give none.
  const Row rows[] = {
      {"    ** Error (prog.tam:3) F11: Type is incompatible", "F11"},
      {"** Error P04: Input file cannot be opened: x", "P04"},
      {"** Error (a (b).tam:1) F02: Undeclared identifier: y", "F02"},
      {"    +** Error (prog.tam:3) F11: Type is incompatible", ""},  // what a program printed
      {"    | ** Error (prog.tam:3) F11: Type is incompatible", ""},
      {"** Error (prog.tam:3) Z99: no such code", ""},
      {"** Error (prog.tam:3", ""},
      {"** Error ", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(report_codeOf(row.line).value_or(""), row.code) << row.line;
}

}  // namespace
}  // namespace tami
