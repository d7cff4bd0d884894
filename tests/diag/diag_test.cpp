// The diagnostics on learners' mistakes: each report's code, exact range and
// particulars, each warning firing where the trap is and silent on sound
// code, and the outline's hover and definitions.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "diag/diag.h"

namespace tami::diag {
namespace {

using Files = std::map<std::string, std::string>;

// The program under test goes by the name prog.tam, so a map handed in has to hold that key; its
// other entries are there for the program's includes. Columns count in UTF-16 unless a test asks
// for another unit, and the expected columns in the tables below rely on that default.
Result run(const Files& files, Unit unit = Unit::utf16) { return diagnose("prog.tam", overlayOf(files), unit); }
// The short form for a program without includes: the text becomes the one entry of the map, under
// the name the other overload compiles.
Result run(const std::string& program, Unit unit = Unit::utf16) { return run(Files{{"prog.tam", program}}, unit); }

// Each line gets its own line end, the last one too. An expected run such as "argument 2: int\n3
// arguments given\n" therefore matches only where the two particulars stand directly after one
// another and the second ends there.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// Keeps the order of the warnings and any repeats, so comparing the result with a list checks
// which warnings fired, how often and in what order.
std::vector<std::string> warningNames(const Result& r) {
  std::vector<std::string> names;
  for (const Warning& w : r.warnings) names.push_back(w.name);
  return names;
}

// --- reports: code, range, particulars ---
struct ReportCase {
  // Becomes part of the test's name through the lambda at the end of the suite, so it must be
  // unique in the table and hold only letters, digits and underscores.
  const char* name;
  std::string program;
  const char* code;
  int line, from, to;      // the expected range, on one line
  const char* particular;  // a particular that must be among them, or ""
};

// Carries the table's row to TEST_P. The plain TEST(Reports, ...) cases further down share the
// name but not this class: they derive from testing::Test and have no GetParam.
class Reports : public ::testing::TestWithParam<ReportCase> {};

// Looks at the first report and lets later ones be: call_without_parentheses, for one, also brings
// an F06 behind its F34, which a test of its own covers.
TEST_P(Reports, CodeRangeAndParticulars) {
  const ReportCase& c = GetParam();
  Result r = run(c.program);
  // Has to be an ASSERT: front() on an empty vector is undefined, so the test must end here when
  // nothing was reported.
  ASSERT_FALSE(r.reports.empty()) << c.name;
  const Report& rep = r.reports.front();
  EXPECT_EQ(rep.code, c.code);
  EXPECT_EQ(rep.range.start.line, c.line);
  EXPECT_EQ(rep.range.start.character, c.from);
  EXPECT_EQ(rep.range.end.line, c.line);
  EXPECT_EQ(rep.range.end.character, c.to);
  // An empty particular means that the row tests code and range alone.
  if (*c.particular) {
    EXPECT_NE(joined(rep.particulars).find(c.particular), std::string::npos) << joined(rep.particulars);
  }
}

// Long enough to push a line past what the reader takes in one piece. In the comment row, `{{` and
// its blanks put the line's end at 5 + 300 = 305, and the report begins at 255, where the second
// piece starts.
const std::string kLong(300, 'a');

// The range marks the token the report is about, which need not be the name in it: `binary 255`
// without parentheses is marked at 255, columns 20 to 23. Columns are units of text, not places on
// the screen. A tab counts as one, so `qq` after it is still at 13; an emoji counts as two in
// UTF-16, so `qq` behind "héllo" and the emoji stands at 26.
INSTANTIATE_TEST_SUITE_P(
    LearnerMistakes, Reports,
    ::testing::Values(
        ReportCase{"near_miss", "rout main\n  def total: int\n  _prim_cout totl\n", "F02", 2, 13, 17,
                   "did you mean total (variable, prog.tam:2)?"},
        ReportCase{"defined_further_down", "rout main\n  _prim_cout n\n  def n: int <- 1\n", "F02", 1, 13, 14,
                   "defined further down, at prog.tam:3"},
        ReportCase{"return_value_from_untyped_routine", "rout twice(n: int)\n  return n * 2\nrout main\n  twice(1)\n",
                   "F27", 1, 9, 10, "routine `twice` has no result type, so it cannot return a value"},
        ReportCase{"defined_twice", "rout main\n  def n: int\n  _prim_cout 1\n  def n: int\n", "F10", 3, 6, 7,
                   "first defined at prog.tam:2"},
        ReportCase{"routine_twice", "rout f\n  _prim_cout 1\nrout f\n  _prim_cout 2\n", "F21", 2, 5, 6,
                   "first defined at prog.tam:1"},
        ReportCase{"argument_type", "rout f(a: int, b: int)\n  _prim_cout a\nrout main\n  f(1, \"two\")\n", "F33", 3, 7,
                   12, "argument 2: str\nparameter 2: int\n"},
        ReportCase{"argument_type_names_routine", "rout f(a: int)\n  _prim_cout a\nrout main\n  f(\"one\")\n", "F33", 3,
                   4, 9, "routine: f, which takes 1 parameter\n"},
        ReportCase{"too_many_arguments", "rout f(a: int)\n  _prim_cout a\nrout main\n  f(1, 2)\n", "F32", 3, 7, 8,
                   "routine: f, which takes 1 parameter\nargument 2: int\n2 arguments given\n"},
        ReportCase{"call_without_parentheses",
                   "rout binary: str (n: int)\n  return str n\nrout main\n  _prim_cout binary 255\n", "F34", 3, 20, 23,
                   "routine: binary, which takes 1 parameter\n0 arguments given"},
        ReportCase{"operand_types", "rout main\n  def x: int <- 1 * \"a\"\n", "F11", 1, 18, 19,
                   "operator: *\noperands: int and str"},
        // A 300-byte line is two pieces for the reader, one line for the editor.
        ReportCase{"after_a_long_line", "rout main\n  _prim_cout \"" + kLong + "\"\n  _prim_cout qq\n", "F02", 2, 13,
                   15, ""},
        // The reader's second piece of a long comment line is read as code.
        ReportCase{"in_the_second_piece_of_a_line", "rout main\n  {{ " + kLong + "\n", "F28", 1, 255, 305, ""},
        ReportCase{"on_a_long_line", "rout main\n  _prim_cout \"" + kLong + "\" & qq\n", "F02", 1, 318, 320, ""},
        ReportCase{"after_letters_and_an_emoji", "rout main\n  _prim_cout \"h\xc3\xa9llo \xf0\x9f\x98\x80\" & qq\n",
                   "F02", 1, 26, 28, ""},
        ReportCase{"after_a_tab", "rout main\n  _prim_cout\tqq\n", "F02", 1, 13, 15, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// --- learners' mistakes: the report of a code with its range, particulars
// and mend, and the warnings beside it ---
struct MistakeCase {
  // Used as the test's name as in ReportCase, with the same limits on its characters.
  const char* name;
  std::string program;
  const char* code;  // the first report of this code is checked
  int line, from, to;
  const char* particulars;  // a run of particulars, each followed by a line end
  const char* mend;         // the whole mend
  // The whole list in the order given, compared for equality; an empty list demands that the
  // program has no warning at all.
  std::vector<std::string> warnings;
};

// The second table's fixture. Its rows differ from those of Reports in that the mend and the
// warnings are compared whole, so a changed wording has to be changed here too.
class Mistakes : public ::testing::TestWithParam<MistakeCase> {};

// Picks its report by code and not by place, so a row can test a report that comes second. In
// operand_not_understood the F11 itself says that it probably follows from the report before it on
// the line.
TEST_P(Mistakes, RangeParticularsMendAndWarnings) {
  const MistakeCase& c = GetParam();
  Result r = run(c.program);
  auto rep = std::find_if(r.reports.begin(), r.reports.end(), [&c](const Report& x) { return x.code == c.code; });
  // Guards the dereferences below: without a report of that code, rep is the end iterator.
  ASSERT_NE(rep, r.reports.end()) << c.code;
  EXPECT_EQ(rep->range.start.line, c.line);
  EXPECT_EQ(rep->range.start.character, c.from);
  EXPECT_EQ(rep->range.end.line, c.line);
  EXPECT_EQ(rep->range.end.character, c.to);
  EXPECT_NE(joined(rep->particulars).find(c.particulars), std::string::npos) << joined(rep->particulars);
  // A name or type that could not be filled in must not reach the learner as a placeholder.
  EXPECT_EQ(joined(rep->particulars).find("<null>"), std::string::npos);
  EXPECT_EQ(rep->mend, c.mend);
  EXPECT_EQ(warningNames(r), c.warnings);
}

const char* const kGreet = "rout greet(s: str, n: int)\n  _prim_cout s\nrout main\n";
const char* const kTwice = "rout twice: int (n: int)\n  return n * 2\nrout main\n";

// In the call rows the range marks one argument while the count covers the whole list: twice(1, 2,
// 3) is marked at the 2, column 22, the first argument too many, and still says 3 arguments given.
// With too few, the closing parenthesis is marked. A mend writes out only the argument to convert
// and puts dots for its neighbours, as in greet(str 3, ...). The letters ö and ß are four bytes
// but two UTF-16 units, hence 8 to 10.
INSTANTIATE_TEST_SUITE_P(
    LearnerMistakes, Mistakes,
    ::testing::Values(
        MistakeCase{"undeclared_operand",
                    "rout main\n  def s: str <- \"a\" & q\n",
                    "F11",
                    1,
                    20,
                    21,
                    "operator: &\noperands: str and q (undeclared)\n",
                    "define q before this line",
                    {}},
        MistakeCase{"undeclared_argument",
                    std::string(kGreet) + "  greet(q, 2)\n",
                    "F33",
                    3,
                    8,
                    9,
                    "argument 1: q (undeclared)\nparameter 1: str\n2 arguments given\n",
                    "define q before the call: def q: str",
                    {}},
        MistakeCase{"argument_type_counts_the_whole_list",
                    std::string(kGreet) + "  greet(3, \"Ada\")\n",
                    "F33",
                    3,
                    8,
                    9,
                    "routine: greet, which takes 2 parameters\nargument 1: int\nparameter 1: str\n2 arguments given\n",
                    "greet(str 3, ...)",
                    {}},
        MistakeCase{"last_argument_type",
                    std::string(kGreet) + "  greet(\"Ada\", \"3\")\n",
                    "F33",
                    3,
                    15,
                    18,
                    "argument 2: str\nparameter 2: int\n2 arguments given\n",
                    "greet(..., int \"3\")",
                    {}},
        MistakeCase{"rat_for_an_int",
                    std::string(kTwice) + "  _prim_cout twice(1.5)\n",
                    "F33",
                    3,
                    19,
                    22,
                    "argument 1: rat\nparameter 1: int\n1 argument given\n",
                    "twice(int 1.5)",
                    {}},
        MistakeCase{"too_many_counts_the_whole_list",
                    std::string(kTwice) + "  _prim_cout twice(1, 2, 3)\n",
                    "F32",
                    3,
                    22,
                    23,
                    "argument 2: int\n3 arguments given\n",
                    "`twice` takes 1 argument: twice(int)",
                    {}},
        MistakeCase{"too_few",
                    std::string(kGreet) + "  greet(\"Ada\")\n",
                    "F34",
                    3,
                    13,
                    14,
                    "routine: greet, which takes 2 parameters\n1 argument given\n",
                    "`greet` takes 2 arguments: greet(str, int)",
                    {}},
        MistakeCase{"operand_pair_on_its_operator",
                    "rout main\n  def x: int <- 1 * \"a\"\n",
                    "F11",
                    1,
                    18,
                    19,
                    "operator: *\noperands: int and str\n",
                    "convert one operand: 1 * int \"a\"",
                    {}},
        MistakeCase{"number_joined_to_a_text",
                    "rout main\n  def n: int\n  _prim_cout n & \" apples\"\n",
                    "F11",
                    2,
                    15,
                    16,
                    "operands: int and str\n",
                    "convert one operand: str n & \" apples\"",
                    {}},
        MistakeCase{"operand_not_understood",
                    "rout main\n  def i: int\n  i <- 1 +\n",
                    "F11",
                    2,
                    9,
                    10,
                    "operands: int and an invalid expression\nprobably a consequence of the report before it on this "
                    "line\n",
                    "convert explicitly (`str n`, `int answer`); compare texts only with `=` and `<>`; in `cond`, "
                    "compare the text: `cond answer <> \"\"`.",
                    {}},
        MistakeCase{"ordered_texts",
                    "rout main\n  cond \"a\" < 3\n    _prim_stop\n",
                    "F11",
                    1,
                    11,
                    12,
                    "",
                    "convert explicitly (`str n`, `int answer`); compare texts only with `=` and `<>`; in `cond`, "
                    "compare the text: `cond answer <> \"\"`.",
                    {}},
        MistakeCase{"non_ascii_letters_in_a_name",
                    "rout main\n  def gr\xc3\xb6\xc3\x9f"
                    "e: int\n",
                    "F01",
                    1,
                    8,
                    10,
                    "`\xc3\xb6\xc3\x9f` in `gr\xc3\xb6\xc3\x9f"
                    "e` is no ASCII character: a name holds only",
                    "spell the name with ASCII letters only (ae for \xc3\xa4, ss for \xc3\x9f, e for \xc3\xa9); texts "
                    "in double quotes may hold any character",
                    {}},
        MistakeCase{"warnings_after_a_fatal_report",
                    "rout f\n  _prim_cout 1\nrout f\n  _prim_cout 2\nrout main\n  def x: int <- 5\n"
                    "  cond x > 3 and x < 10\n    _prim_cout x\n  goto nowhere\n",
                    "F21",
                    2,
                    5,
                    6,
                    "first defined at prog.tam:1\n",
                    "rename one. For a library, there is no include-once: include every library once, from the main "
                    "file, each below the libraries it uses, and take the includes out of the libraries (`greet.tam` "
                    "uses `shout` without including `tools`).",
                    {"compare-in-and-or", "goto-nowhere"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The reports of one character's bytes are one, and the console's lines stay.
TEST(Reports, NonAsciiCharacterIsOneReport) {
  // The literal is split in front of the `e` because a hex escape takes in all hex digits that
  // follow it, and `e` is one; joined, it would no longer be the byte 9f.
  Result r =
      run("rout main\n  def gr\xc3\xb6\xc3\x9f"
          "e: int\n");
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].detail, "\xc3\xb6\xc3\x9f");
  // One entry for each console line below: an F01 for each of the four bytes and the F17 that
  // follows the first. The editor sees one report, while the console's text can still be rebuilt
  // from it.
  EXPECT_EQ(r.reports[0].folded.size(), 5u);
  EXPECT_EQ(r.reports[0].consoleText(true),
            "** Error F01: Undefined token: \xc3\n** Error F17: Missing type definition operator: \xc3\n"
            "** Error F01: Undefined token: \xb6\n** Error F01: Undefined token: \xc3\n"
            "** Error F01: Undefined token: \x9f");
}

// Past a fatal report: no later report, but the names below it are known.
TEST(Reports, NamesPastAFatalReportAreKnown) {
  // The misspelt `totl` stands below the fatal line, so exactly one report shows that reporting
  // has stopped there. The definition of `total` also stands below it and must still be found.
  Result r = run("rout main\n  + 1\n  def total: int <- 2\n  _prim_cout totl\n  _prim_cout total\n");
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].code, "F12");
  EXPECT_TRUE(r.reports[0].fatal);
  const Symbol* s = definitionAt(r, "prog.tam", {4, 14});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->range.start.line, 2);
  EXPECT_NE(hoverAt(r, "prog.tam", {4, 14}).find("variable of type `int`"), std::string::npos);
}

// A fatal report deep inside blocks, of the lexer and of an include: the
// compile goes on at the next line each time, and the next compile is clean.
TEST(Reports, CompilingGoesOnAfterEveryKindOfFatalReport) {
  // All but the last program define `after` below the fatal line, so finding it shows that the
  // compile got that far. The last defines it on its first line, since there the list of arguments
  // is read on to the end of input; what counts for it is that the compile comes back with a
  // report. In the first, the step back to six blanks fits none of the open blocks, which stand at
  // two, four and eight.
  const char* const programs[] = {
      "rout main\n  cond 1\n    loop 1\n        _prim_cout 1\n      _prim_cout 2\n  def after: int\n",  // F16b
      "rout main\n  $nowhere\n  def after: int\n",                                                      // P04
      "rout main\n  _prim_cout f(1, \"x\", g(\"y\"))\n  def after: int\n",                              // F02, F02
      "rout f(a: int)\n  _prim_stop\nrout main\n  f(\"x\", f(\"y\"))\n  def after: int\n",              // F33 in F33
      // The list read on after F33 ends at a token no argument takes, and at
      // the end of input (a byte 127), where no F32 ends it.
      "def after: int\nrout f(a: int)\n  _prim_stop\nrout main\n  f(\"x\" :)\n  f(3, \x7f 1.5)\n",
  };
  for (const char* program : programs) {
    // The programs are compiled one after another in one process, so whatever a stopped compile
    // left behind would show in the next one.
    Result r = run(program);
    EXPECT_FALSE(r.reports.empty()) << program;
    bool seen = std::any_of(r.symbols.begin(), r.symbols.end(), [](const Symbol& s) { return s.name == "after"; });
    EXPECT_TRUE(seen) << program;
  }
  // The closing check after five broken programs: a sound one must not inherit a report.
  EXPECT_TRUE(run("rout main\n  _prim_cout 1\n").reports.empty());
}

TEST(Reports, ColumnsInTheNegotiatedUnit) {
  // The é takes 2 bytes, 1 UTF-16 unit and 1 code point, the emoji 4, 2 and 1, so the same `qq`
  // starts at 24, 21 or 20 depending on the unit.
  const std::string program = "rout main\n  _prim_cout \"\xc3\xa9\xf0\x9f\x98\x80\" & qq\n";
  // Before qq: 13 bytes, the quotes and " & " (5), and é and the emoji.
  EXPECT_EQ(run(program, Unit::utf8).reports.at(0).range.start.character, 18 + 2 + 4);
  // Where UTF-16 and code points part: the emoji is a surrogate pair, so this column is one more
  // than the one below.
  EXPECT_EQ(run(program, Unit::utf16).reports.at(0).range.start.character, 18 + 1 + 2);
  EXPECT_EQ(run(program, Unit::utf32).reports.at(0).range.start.character, 18 + 1 + 1);
}

TEST(Reports, FollowOnReportOnTheSameLineIsMarked) {
  // The compiler stumbles twice over one mistake: the missing parenthesis gives the first report,
  // and the 255 left over gives the second. Only the second may be marked, or the learner would be
  // sent away from the real cause.
  Result r = run("rout binary: str (n: int)\n  return str n\nrout main\n  _prim_cout binary 255\n");
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[1].code, "F06");
  EXPECT_FALSE(r.reports[0].consequence);
  EXPECT_TRUE(r.reports[1].consequence);
  // The note has to be the last particular, behind the facts of the report itself.
  EXPECT_EQ(r.reports[1].particulars.back(), "probably a consequence of the report before it on this line");
}

TEST(Reports, UnclosedQuoteNamesTheLineWhereItOpened) {
  Result r =
      run("rout main\n  _prim_cout \"hello\n  _prim_cout 1\n  _prim_cout 2\n  _prim_cout 3\n  _prim_cout 4\n"
          "  _prim_cout 5\n");
  ASSERT_EQ(r.reports.size(), 2u);
  EXPECT_EQ(r.reports[0].code, "F04");
  EXPECT_EQ(r.reports[0].consoleLine, 9);       // as the console says, past the end of the file
  EXPECT_EQ(r.reports[0].range.start.line, 7);  // for the editor, inside the document
  ASSERT_EQ(warningNames(r), std::vector<std::string>{"text-over-line-end"});
  EXPECT_EQ(r.warnings[0].range.start.line, 1);
  EXPECT_EQ(r.warnings[0].range.start.character, 13);
  EXPECT_NE(r.warnings[0].text.find("opened on line 2"), std::string::npos);
  EXPECT_NE(r.warnings[0].text.find("never closed"), std::string::npos);
}

TEST(Reports, FatalReportReturnsToTheCaller) {
  // That run returns at all is part of the test: a fatal report that ended the process, as one may
  // on the console, would take the whole test program with it.
  Result r = run("rout f\n  _prim_cout 1\nrout f\n");
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_TRUE(r.reports[0].fatal);
  // The next compile starts clean.
  EXPECT_TRUE(run("rout main\n  _prim_cout 1\n").reports.empty());
}

TEST(Reports, ConsoleTextIsTheConsoles) {
  Result r = run("rout main\n  _prim_cout totl\n");
  ASSERT_EQ(r.reports.size(), 1u);
  EXPECT_EQ(r.reports[0].consoleText(false), "** Error (prog.tam:2) F02: Undeclared identifier: totl");
  EXPECT_EQ(r.reports[0].consoleText(true), "** Error F02: Undeclared identifier: totl");
  EXPECT_EQ(r.reports[0].text(), "Undeclared identifier: totl");
}

// A pipe or a device is never read: /dev/stdin would be the server's own input.
TEST(Reports, OnlyRegularFilesAreRead) {
  // Refused with P04, the code an include that cannot be found gets. Were the device opened, the
  // test could wait for input that never comes.
  Result r = run("$/dev/stdin\nrout main\n  _prim_stop\n");
  ASSERT_FALSE(r.reports.empty());
  EXPECT_EQ(r.reports[0].code, "P04");
}

TEST(Reports, IncludeCycleAndMissingIncludeAreReportsAtTheDirective) {
  // `$a` names a.tam, which includes prog.tam again, so the cycle closes over the file being
  // compiled. It has a code of its own, P05, apart from the P04 of an include that is not found.
  Result cycle = run(Files{{"prog.tam", "$a\nrout main\n  _prim_stop\n"}, {"a.tam", "$prog\n"}});
  ASSERT_FALSE(cycle.reports.empty());
  EXPECT_EQ(cycle.reports[0].code, "P05");
  Result missing = run("rout main\n  _prim_cout 1\n  $nowhere\n");
  ASSERT_FALSE(missing.reports.empty());
  EXPECT_EQ(missing.reports[0].code, "P04");
  // The directive is the program's third line, and the report must stand there and not at the top
  // of the file.
  EXPECT_EQ(missing.reports[0].range.start.line, 2);
}

// --- parts: what each instruction of a line computes ---
std::vector<std::string> partTexts(const Result& r, int line, bool grouped = false) {
  std::vector<std::string> texts;
  // Keeps the order of r.parts, which is the order of computing, and takes a part by the line it
  // starts on. With grouped set, the text comes with the parentheses that show how the compiler
  // read it.
  for (const Part& p : r.parts)
    if (p.range.start.line == line) texts.push_back(grouped ? p.grouped : p.text);
  return texts;
}

// Nested parts in the order they are computed, each on its own instruction
// and its own columns: the `and` trap groups as (x > (3 and x)) < 10.
TEST(Parts, EachInstructionNamesTheTokensOfItsExpression) {
  // The cond starts its test at column 7. Since `and` binds first, the part computed first is `3
  // and x` at 11 to 18; the `>` then widens it to the left, to 7, and the `<` to the right, to 23.
  Result r = run("rout main\n  def x: int <- 1\n  cond x > 3 and x < 10\n    _prim_cout \"in\"\n");
  EXPECT_TRUE(r.reports.empty());
  EXPECT_EQ(partTexts(r, 2), (std::vector<std::string>{"3 and x", "x > 3 and x", "x > 3 and x < 10"}));
  EXPECT_EQ(partTexts(r, 2, true), (std::vector<std::string>{"3 and x", "x > (3 and x)", "(x > (3 and x)) < 10"}));
  // Stops the test before the loop would index a shorter list.
  ASSERT_EQ(r.parts.size(), 3u);
  const Range ranges[] = {{{2, 11}, {2, 18}}, {{2, 7}, {2, 18}}, {{2, 7}, {2, 23}}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(r.parts[k].range.start.character, ranges[k].start.character) << k;
    EXPECT_EQ(r.parts[k].range.end.character, ranges[k].end.character) << k;
    EXPECT_EQ(r.parts[k].file, "prog.tam");
    if (k > 0) {
      // Strictly greater, so no two parts share an instruction and the list runs in the order of
      // the code; trace and editor can only be matched up if each part has an instruction of its
      // own.
      EXPECT_GT(r.parts[k].instruction, r.parts[k - 1].instruction);
    }
  }
}

// Plain copies such as `n <- n` compute nothing and give no part. Text keeps the learner's spacing
// except that a run of blanks becomes one: `(n)  *  (4)` reads `(n) * (4)`, while `n+1` stays
// closed up. Grouping adds parentheses around computed operands only and does not double those
// already written, so `(n) * (4)` and `-(n+1)` come out unchanged.
TEST(Parts, EveryKindOfComputedValueAndOnlyThose) {
  struct Case {
    const char* line;  // the second line of main, after def n: int <- 2
    std::vector<std::string> parts;
    std::string whole;  // the last part, grouped
  } cases[] = {
      {"n <- n", {}, ""},
      {"n <- -(n+1)", {"n+1", "-(n+1)"}, "-(n+1)"},
      {"_prim_cout str n & \"!\"", {"str n", "str n & \"!\""}, "(str n) & \"!\""},
      {"n <- twice(n * 3) - 1", {"n * 3", "twice(n * 3)", "twice(n * 3) - 1"}, "(twice(n * 3)) - 1"},
      {"n <- (n)  *  (4)", {"(n) * (4)"}, "(n) * (4)"},
      {"n <- 1 - 2 * -n + (n mod 3)",
       {"-n", "2 * -n", "1 - 2 * -n", "n mod 3", "1 - 2 * -n + (n mod 3)"},
       "(1 - (2 * (-n))) + (n mod 3)"},
  };
  for (const Case& c : cases) {
    Result r =
        run(std::string("rout twice: int (k: int)\n  return k * 2\nrout main\n  def n: int <- 2\n  ") + c.line + "\n");
    EXPECT_TRUE(r.reports.empty()) << c.line;
    EXPECT_EQ(partTexts(r, 4), c.parts) << c.line;
    const std::vector<std::string> grouped = partTexts(r, 4, true);
    // The empty check keeps back() away from an empty list, which is what the plain copy gives.
    EXPECT_EQ(grouped.empty() ? "" : grouped.back(), c.whole) << c.line;
  }
}

// A line holds at most a piece's bytes, so a part at most that many tokens;
// one of more than 64 is shown as its tokens, not grouped.
TEST(Parts, ALongChainIsGroupedOnlyWhereShort) {
  // Builds 111 names joined by 110 plus signs, 221 characters, and each plus is an instruction
  // with a part of its own. With `n <- ` and the indent the line has 228 characters, short enough
  // to stay in one piece.
  std::string sum = "n";
  for (int k = 0; k < 110; ++k) sum += "+n";
  Result r = run("rout main\n  def n: int <- 1\n  n <- " + sum + "\n");
  EXPECT_TRUE(r.reports.empty());
  ASSERT_EQ(r.parts.size(), 110u);
  EXPECT_EQ(r.parts[2].grouped, "((n+n)+n)+n");
  // Part k holds k + 1 operators and needs k pairs of parentheses, since the outermost stays bare.
  // Part 30 has 31 operators and 32 names, 63 tokens, the longest in this chain that is still
  // within 64; its 30 pairs add 60 characters.
  EXPECT_EQ(r.parts[30].grouped.size(), r.parts[30].text.size() + 2 * 30);
  // The whole sum has 221 tokens, far beyond 64, so its grouped text is the plain one.
  EXPECT_EQ(r.parts.back().grouped, sum);
}

// A program that stops at a fatal report never runs: nothing past it is a part.
TEST(Parts, NoneAfterAFatalReport) {
  Result r = run("rout main\n  def n: int <- 1 + 2\n  + 1\n  n <- n * 2\n");
  EXPECT_EQ(partTexts(r, 1), std::vector<std::string>{"1 + 2"});
  EXPECT_TRUE(partTexts(r, 3).empty());
}

// --- warnings: each fires on its trap and stays silent on the mend ---
struct WarningCase {
  const char* name;
  // The warning's own name, and the only one the trap may bring: the test compares the full list.
  const char* warning;
  std::string trap;
  // The mend of the trap, or a near neighbour of it, that must bring no warning of any kind.
  std::string sound;
  // Only the start of the warning's range is checked, counted from 0 as in the other tables.
  int line, from;    // where the warning stands in the trap
  const char* text;  // a part of its text
};

// Each row is two compiles, the trap and its counterpart, so a check that fires too eagerly fails
// just as one that misses its trap does.
class Warnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(Warnings, FiresOnTheTrapAndNotOnTheMend) {
  // Neither program's reports are looked at, so a trap may also be an error to the compiler, as
  // the words of other languages can be.
  const WarningCase& c = GetParam();
  Result trap = run(c.trap);
  // Exactly one warning, which also makes the access to warnings[0] below valid.
  ASSERT_EQ(warningNames(trap), std::vector<std::string>{c.warning}) << c.trap;
  const Warning& w = trap.warnings[0];
  EXPECT_EQ(w.range.start.line, c.line);
  EXPECT_EQ(w.range.start.character, c.from);
  EXPECT_NE(w.text.find(c.text), std::string::npos) << w.text;
  EXPECT_FALSE(w.explanation.empty());
  EXPECT_FALSE(w.mend.empty());
  Result sound = run(c.sound);
  // What is streamed into EXPECT_TRUE is evaluated only when the check fails, and then the list is
  // not empty, so warnings[0] exists. Taken out of the macro, the same access would be undefined
  // for a sound program.
  EXPECT_TRUE(sound.warnings.empty()) << c.sound << sound.warnings[0].text;
}

// The foreign block openers and comparisons differ only in the head of the
// block: `head` opens one in main, `op` compares in main's `cond`.
std::string mBlockInMain(const std::string& head) { return "rout main\n  " + head + "\n    _prim_stop\n"; }
std::string mCondOnA(const std::string& op) { return mBlockInMain("def a: int\n  cond a " + op + " 1"); }

// Both blocks can run in one pass: 6 becomes 3, which is odd, and then 10. From there n goes 16,
// 8, 4 and 2; in the next pass 2 becomes 1 and at once 4, so the loop's test never sees the 1 it
// waits for.
const char* const kCollatz =
    "rout main\n  def n: int <- 6\n  loop n <> 1\n    cond n mod 2 = 0\n      n <- n / 2\n"
    "    cond n mod 2 <> 0\n      n <- 3 * n + 1\n";

// The exclusive-conds rows share one pattern: the tests exclude each other, but the first block
// changes what the second reads. With n at 6, `n > 3` holds, n becomes 3, and `n <= 3` holds too.
// For exclusive_constants the counterpart differs in one value: light becomes 2, not 0, so the
// second test stays false. The out-of-range number wraps: 3000000000 - 4294967296 = -1294967296.
// Of the powers, `2 * 3 ^ 2` gives 36 as grouped, not 18.
INSTANTIATE_TEST_SUITE_P(
    LearnerTraps, Warnings,
    ::testing::Values(
        WarningCase{"and_of_comparisons", "compare-in-and-or",
                    "rout main\n  def x: int <- 5\n  cond x > 3 and x < 10\n    _prim_cout x\n",
                    "rout main\n  def x: int <- 5\n  cond (x > 3) and (x < 10)\n    _prim_cout x\n", 2, 13,
                    "`and` binds more tightly than `>`"},
        WarningCase{"or_of_equalities", "compare-in-and-or",
                    "rout main\n  def a: int <- 1\n  def b: int <- 2\n  cond a = 1 or b = 2\n    _prim_cout a\n",
                    "rout main\n  def a: int <- 1\n  def b: int <- 2\n  cond a or b\n    _prim_cout a\n", 3, 13,
                    "`or`"},
        WarningCase{"opposite_cond", "exclusive-conds",
                    "rout main\n  def n: int <- 6\n  cond n > 3\n    n <- n - 3\n  cond n <= 3\n    _prim_cout n\n",
                    "rout main\n  def n: int <- 6\n  cond n > 3\n    _prim_cout 1\n  cond n <= 3\n    _prim_cout n\n",
                    4, 2, "the `cond` at prog.tam:3 cannot both hold, but that block assigns `n`"},
        WarningCase{"exclusive_remainders", "exclusive-conds",
                    "rout main\n  def n: int <- 6\n  cond n mod 2 = 0\n    n <- n / 2\n  cond n mod 2 = 1\n"
                    "    n <- 3 * n + 1\n",
                    "rout main\n  def n: int <- 6\n  def even: rat <- n mod 2 = 0\n  cond even\n    n <- n / 2\n"
                    "  cond even = 0\n    n <- 3 * n + 1\n",
                    4, 2, "assigns `n`, which this test reads"},
        WarningCase{"exclusive_constants", "exclusive-conds",
                    "rout main\n  def light: int <- 1\n  cond light = 1\n    light <- 0\n  cond light = 0\n"
                    "    light <- 1\n",
                    "rout main\n  def light: int <- 1\n  cond light = 1\n    light <- 2\n  cond light = 0\n"
                    "    light <- 1\n",
                    4, 2, "the `cond` at prog.tam:3 cannot both hold"},
        WarningCase{"deeper_indent", "deeper-indent", "rout main\n  _prim_cout 1\n    _prim_cout 2\n",
                    "rout main\n  cond 1\n    _prim_cout 2\n  _prim_cout 1\n", 2, 4,
                    "indented deeper than the line before it"},
        WarningCase{"goto_nowhere", "goto-nowhere", "rout main\n  goto done\n  _prim_cout 1\n",
                    "rout main\n  goto done\n  _prim_cout 1\n  #done _prim_cout 2\n", 1, 7,
                    "label `done` is defined nowhere"},
        WarningCase{"main_with_parameters", "main-parameters", "rout main (n: int)\n  _prim_cout n\n",
                    "rout show(n: int)\n  _prim_cout n\nrout main\n  show(1)\n", 0, 5, "`main` takes parameters"},
        WarningCase{"power_after_product", "power-grouping", "rout main\n  _prim_cout 2 * 3 ^ 2\n",
                    "rout main\n  _prim_cout 2 * (3 ^ 2)\n", 1, 19, "`2 * 3 ^ 2` groups as `(2 * 3) ^ 2`"},
        WarningCase{"power_after_minus", "power-grouping", "rout main\n  def x: int <- 3\n  _prim_cout -x ^ 2\n",
                    "rout main\n  def x: int <- 3\n  _prim_cout -(x ^ 2)\n", 2, 16, "`-x ^ 2` groups as `(-x) ^ 2`"},
        WarningCase{"label_twice", "label-twice", "rout f\n  #top _prim_cout 1\nrout main\n  #top _prim_cout 2\n  f\n",
                    "rout f\n  #top _prim_cout 1\nrout main\n  #again _prim_cout 2\n  f\n", 3, 3,
                    "the first is at prog.tam:2"},
        WarningCase{"goto_into_another_routine", "goto-other-routine",
                    "rout f\n  #top _prim_cout 1\nrout main\n  goto top\n",
                    "rout f\n  #top _prim_cout 1\n  goto top\nrout main\n  f\n", 3, 7,
                    "defined in routine `f` (prog.tam:2), not in `main`"},
        WarningCase{"int_out_of_range", "int-out-of-range", "rout main\n  def x: int <- 3000000000\n  _prim_cout x\n",
                    "rout main\n  def x: int <- 2147483647\n  def y: int <- -2147483648\n  _prim_cout x + y\n", 1, 16,
                    "it becomes -1294967296"},
        WarningCase{"text_over_line_end", "text-over-line-end",
                    "rout main\n  _prim_cout \"one\ntwo\"\n  _prim_cout 1\n",
                    "rout main\n  _prim_cout \"one\" & nl & \"two\"\n", 1, 13,
                    "opened on line 2 and runs over the line end to line 3"},
        WarningCase{"else", "foreign-word", "rout main\n  cond 1\n    _prim_cout 1\n  else\n    _prim_cout 2\n",
                    "rout main\n  cond 1\n    _prim_cout 1\n  cond 0\n    _prim_cout 2\n", 3, 2,
                    "`else` is not Tamrel"},
        WarningCase{"while", "foreign-word", mBlockInMain("while 1"), mBlockInMain("loop 1"), 1, 2, "`while`"},
        WarningCase{"for", "foreign-word", mBlockInMain("for i"), "rout main\n  def for_each: int\n  for_each <- 1\n",
                    1, 2, "`for`"},
        WarningCase{"if", "foreign-word", mBlockInMain("if 1"), mBlockInMain("cond 1"), 1, 2, "`if`"},
        WarningCase{"print", "foreign-word", "rout main\n  print 1\n",
                    "rout main\n  def print: int\n  print <- 1\n  _prim_cout print\n", 1, 2, "`print`"},
        WarningCase{"function", "foreign-word", "function f\n  _prim_stop\nrout main\n  _prim_stop\n",
                    "rout f\n  _prim_stop\nrout main\n  f\n", 0, 0, "`function`"},
        WarningCase{"double_equals", "foreign-word", mCondOnA("=="), mCondOnA("="), 2, 9, "`==`"},
        WarningCase{"bang_equals", "foreign-word", mCondOnA("!="), mCondOnA("<>"), 2, 9, "`!=`"},
        WarningCase{"slash_slash", "foreign-word", "rout main\n  _prim_cout 1 // one\n",
                    "rout main\n  _prim_cout 1 {{ one\n  _prim_cout 4 / 2\n", 1, 15, "`//`"},
        WarningCase{"equals_for_assignment", "foreign-word", "rout main\n  def a: int\n  a = 5\n",
                    "rout main\n  def a: int\n  a <- 5\n  _prim_cout a = 5\n", 2, 4, "`=` compares"}),
    [](const auto& test) { return std::string(test.param.name); });

// Programs one step from a trap that are sound: each stays quiet.
TEST(Warnings, NearTrapsStayQuiet) {
  // Each program differs from a trap in one point that decides. In the first, 120 is not below 0,
  // and even when the first block runs, the 0 it assigns cannot be above 100. In the third, n
  // becomes 8, whose remainder is still not 1. Silence here matters as much as the warnings above,
  // since a false one teaches a learner to ignore them.
  const char* const programs[] = {
      // the assignment makes the second test false
      "rout main\n  def t: int <- 120\n  cond t < 0\n    t <- 0\n  cond t > 100\n    t <- 100\n",
      "rout main\n  def i: int <- 3\n  def said: int <- 0\n  cond i mod 3 = 0\n    said <- 1\n"
      "  cond said = 0\n    _prim_cout i\n",
      "rout main\n  def n: int <- 4\n  cond n mod 2 = 0\n    n <- 8\n  cond n mod 2 = 1\n    _prim_cout n\n",
      // tests that can both hold: both blocks may be meant
      "rout main\n  def n: int <- 6\n  cond n > 3\n    n <- n - 3\n  cond n > 1\n    _prim_cout n\n",
      // powers in parentheses, after a binary minus, before a product
      "rout main\n  def x: int <- 3\n  _prim_cout (2 * 3) ^ 2\n  _prim_cout 0 - x ^ 2\n  _prim_cout x ^ 2 * 2\n"
      "  _prim_cout 2 ^ -1 * 2.0\n",
      // a goto to a label further down, and a label in another file
      "rout main\n  goto done\n  #done _prim_cout 1\n",
      // indentation that opens blocks, and a text over two lines
      "rout main\n  loop 0\n    cond 1\n      _prim_cout 1\n  _prim_cout 2\n",
  };
  for (const char* program : programs) {
    Result r = run(program);
    // reports[0] is read only if the check fails, that is, when there is a report.
    EXPECT_TRUE(r.reports.empty()) << program << r.reports[0].text();
    // Reports each unexpected warning by name and goes on, so one run shows all of them.
    for (const Warning& w : r.warnings) ADD_FAILURE() << program << w.name << ": " << w.text;
  }
}

TEST(Warnings, CollatzWithTwoOppositeConds) {
  Result r = run(kCollatz);
  ASSERT_EQ(warningNames(r), std::vector<std::string>{"exclusive-conds"});
  EXPECT_EQ(r.warnings[0].range.start.line, 5);
}

// Every example, exercise solution and guide program is sound: no warning.
// The guide's own demonstrations of a trap are the exceptions: each may give
// the warning of the trap it shows, and no other.
struct GuideTrap {
  // Must equal the name of the warning the demonstration brings; several entries may share one.
  const char* warning;
  // Searched for as written, line ends and blanks included, so rewording a demonstration in the
  // guide means changing its entry here.
  const char* snippet;  // a piece of the demonstration's text that names it
};
// An entry excuses one kind of warning in the programs that hold its snippet, wherever in them the
// warning stands. A different warning in the same program still fails the test.
constexpr GuideTrap kGuideTraps[] = {
    {"compare-in-and-or", "a > 3 or a < 0"},
    {"compare-in-and-or", "cond x > 3 and x < 10"},
    {"int-out-of-range", "def big: int <- 3000000000"},
    {"text-over-line-end", "_prim_cout \"two\nlines\""},
    {"text-over-line-end", "_prim_cout \"Hello & nl"},
    {"power-grouping", "str (2 * 3 ^ 2)"},
    {"exclusive-conds", "  cond light = 0\n"},
};

// Name and snippet have to match in the same entry. Testing them apart would let a program that
// shows one trap pass with the warning of another.
bool mShowsTrap(const std::string& program, const Warning& w) {
  for (const GuideTrap& t : kGuideTraps)
    if (w.name == t.warning && program.find(t.snippet) != std::string::npos) return true;
  return false;
}

TEST(Warnings, SoundProgramsGetNone) {
  namespace fs = std::filesystem;
  // A macro from the build: the root of the source tree, which makes the test independent of the
  // directory it is started in.
  const fs::path root = TAMI_SOURCE_DIR;
  // Files in a folder named lib are left out because they are includes and not programs; the next
  // test takes up that case.
  std::vector<fs::path> programs;
  for (const char* dir : {"examples", "exercises/solutions"})
    for (const auto& e : fs::recursive_directory_iterator(root / dir))
      if (e.path().extension() == ".tam" && e.path().parent_path().filename() != "lib") programs.push_back(e.path());
  // Without a lower bound, a moved or emptied folder would leave nothing to check and the test
  // would still pass.
  ASSERT_GE(programs.size(), 10u);
  for (const fs::path& p : programs) {
    // The program is named by its bare file name and read from disk, so the process has to stand
    // in its folder. The working directory belongs to the whole process, which is why it is set
    // back before anything is checked and before the next relative use.
    fs::path old = fs::current_path();
    fs::current_path(p.parent_path());
    Result r = diagnose(p.filename().string(), nullptr);
    fs::current_path(old);
    EXPECT_TRUE(r.reports.empty()) << p;
    for (const Warning& w : r.warnings) ADD_FAILURE() << p << ": " << w.name << ": " << w.text;
  }
  std::ifstream guide(root / "doc/guide.md");
  std::stringstream text;
  text << guide.rdbuf();
  std::string page = text.str();
  // Takes the blocks whose fence line is exactly the language's name; those with a file name
  // behind it are includes and do not match, as the line end must follow at once. The text runs up
  // to the first backtick, so a block that holds one inside its code is passed over.
  std::regex block("```tamrel\n([^`]*)```");
  int count = 0;
  // The iterator points into page, which must stay alive and unchanged for the whole loop.
  for (auto it = std::sregex_iterator(page.begin(), page.end(), block); it != std::sregex_iterator(); ++it) {
    std::string program = (*it)[1];
    ++count;
    // Only warnings are checked here; a guide program may show a report on purpose.
    Result r = run(program);
    for (const Warning& w : r.warnings)
      if (!mShowsTrap(program, w)) ADD_FAILURE() << program << w.name << ": " << w.text;
  }
  // Also catches a guide that could not be opened: the stream then gives no text, no block matches
  // and count stays 0.
  EXPECT_GE(count, 20);
}

// A file of routines meant for $ (the examples' library, the guide's include
// files) is a library for the editor: a hint, no report and no warning. A
// file that defines no routine keeps its F24.
TEST(Warnings, LibraryFilesAreQuietWithAHint) {
  namespace fs = std::filesystem;
  const fs::path root = TAMI_SOURCE_DIR;
  fs::path old = fs::current_path();
  // Same step into the folder and back as for the examples, since console.tam is read from disk by
  // its bare name.
  fs::current_path(root / "examples/lib");
  Result console = diagnose("console.tam", nullptr);
  fs::current_path(old);
  std::ifstream guide(root / "doc/guide.md");
  std::stringstream text;
  text << guide.rdbuf();
  std::string page = text.str();
  // The three results are gathered first and then judged by one loop, so the library on disk and
  // the two printed in the guide have to meet the same demands.
  std::vector<Result> libraries{console};
  for (const char* name : {"tools.tam", "src/util.tam"}) {
    // Finds the block by its fence line with the file name. The ASSERT matters because the
    // arithmetic below would turn npos into a wrong position.
    std::size_t at = page.find(std::string("```tamrel ") + name + "\n");
    ASSERT_NE(at, std::string::npos) << name;
    // Moves from the fence to the first character of the code behind it; the code then runs up to
    // the next fence, whose position less this one is the length.
    at = page.find('\n', at) + 1;
    libraries.push_back(run(page.substr(at, page.find("```", at) - at)));
  }
  // By reference and not const, as markLibrary changes the result in place; on a copy the checks
  // would see the unmarked one.
  for (Result& r : libraries) {
    markLibrary(r);
    EXPECT_TRUE(r.reports.empty()) << r.reports[0].text();
    EXPECT_TRUE(r.warnings.empty()) << r.warnings[0].text;
    ASSERT_EQ(r.hints.size(), 1u);
    EXPECT_EQ(r.hints[0].name, "library");
  }
  // The counterpart: a lone definition offers nothing to call, so markLibrary must leave the F24
  // standing and add no hint.
  Result none = run("def x: int\n");
  markLibrary(none);
  ASSERT_EQ(none.reports.size(), 1u);
  EXPECT_EQ(none.reports[0].code, "F24");
  EXPECT_TRUE(none.hints.empty());
}

// --- the outline: hover and definitions, also across includes ---
TEST(Outline, HoverGivesKindTypeAndPlace) {
  Result r = run("rout square: int (x: int)\n  return x * x\nrout main\n  def n: int <- square(3)\n  _prim_cout n\n");
  std::string onN = hoverAt(r, "prog.tam", {4, 13});
  EXPECT_NE(onN.find("**n**: variable of type `int`, in routine `main`"), std::string::npos) << onN;
  EXPECT_NE(onN.find("defined at prog.tam:4"), std::string::npos);
  std::string onCall = hoverAt(r, "prog.tam", {3, 18});
  EXPECT_NE(onCall.find("rout square: int (x: int)"), std::string::npos) << onCall;
  std::string onParam = hoverAt(r, "prog.tam", {1, 9});
  EXPECT_NE(onParam.find("parameter of type `int`"), std::string::npos) << onParam;
}

TEST(Outline, HoverOnAReportGivesItsEntry) {
  // `totl` is no symbol, so what the hover shows here comes from the report that covers column 14:
  // the code with its text, and the meaning from the catalogue.
  Result r = run("rout main\n  _prim_cout totl\n");
  std::string text = hoverAt(r, "prog.tam", {1, 14});
  EXPECT_NE(text.find("F02: Undeclared identifier"), std::string::npos);
  const Entry* e = entryOf("F02");
  // entryOf gives null for a code without an entry, so it is checked before the entry is read.
  ASSERT_NE(e, nullptr);
  EXPECT_NE(text.find(e->meaning), std::string::npos);
  EXPECT_FALSE(e->mend.empty());
  EXPECT_EQ(e->text, "`F02: Undeclared identifier`, with the name.");
  // The anchor is the code in lower case, the letter at its end included.
  EXPECT_EQ(entryAnchor("F16a"), "f16a");
}

TEST(Outline, EveryCatalogueCodeHasAnEntry) {
  // A sample across the forms a code can take: F, FX, P and R in front, and a letter behind the
  // number. F03 stands for a code without an entry, which must give null and not an empty entry.
  for (const char* code : {"F01", "F13", "F16b", "F42", "FX31", "P05", "R11"}) {
    const Entry* e = entryOf(code);
    ASSERT_NE(e, nullptr) << code;
    EXPECT_FALSE(e->text.empty()) << code;
  }
  EXPECT_EQ(entryOf("F03"), nullptr);
}

TEST(Outline, DefinitionAcrossAnInclude) {
  // The include is written without its extension and with a folder, and the symbol must carry the
  // path lib/util.tam, or the editor could not open the file. Column 5 is the routine's name
  // behind `rout `, not the start of the line.
  Result r = run(Files{{"prog.tam", "$lib/util\nrout main\n  shout(\"hi\")\n  goto done\n  #done\n"},
                       {"lib/util.tam", "rout shout(t: str)\n  _prim_cout t & \"!\" & nl\n"}});
  EXPECT_TRUE(r.reports.empty());
  const Symbol* s = definitionAt(r, "prog.tam", {2, 3});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, SymbolKind::routine);
  EXPECT_EQ(s->file, "lib/util.tam");
  EXPECT_EQ(s->range.start.line, 0);
  EXPECT_EQ(s->range.start.character, 5);
  // The label is defined on the line after the goto, so its use can be tied to the definition only
  // once that has been read.
  const Symbol* label = definitionAt(r, "prog.tam", {3, 8});
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->kind, SymbolKind::label);
  EXPECT_EQ(label->range.start.line, 4);
}

// Each name is what the compiler resolved it to: a routine used before its
// definition is undeclared there (F02) and has no definition, the same name in
// another routine is another symbol, and a global reached from a routine is
// the one in the included file.
TEST(Outline, DefinitionsAreTheCompilersResolution) {
  Result r = run(Files{{"prog.tam",
                        "$lib\nrout main\n  def n: int <- later\n  _prim_cout n + limit\nrout later: int\n"
                        "  def n: int <- 2\n  return n\n"},
                       {"lib.tam", "def limit: int\n"}});
  ASSERT_FALSE(r.reports.empty());
  EXPECT_EQ(r.reports[0].code, "F02");
  EXPECT_EQ(r.reports[0].detail, "later");
  // A routine named `later` does exist further down, but the compiler did not know it at this
  // point, and offering it as the definition would contradict the F02.
  EXPECT_EQ(definitionAt(r, "prog.tam", {2, 17}), nullptr);  // `later` where main reads it
  const Symbol* inMain = definitionAt(r, "prog.tam", {3, 13});
  ASSERT_NE(inMain, nullptr);
  EXPECT_EQ(inMain->range.start.line, 2);
  EXPECT_EQ(inMain->routine, "main");
  const Symbol* inLater = definitionAt(r, "prog.tam", {6, 9});
  ASSERT_NE(inLater, nullptr);
  EXPECT_EQ(inLater->range.start.line, 5);
  EXPECT_EQ(inLater->routine, "later");
  const Symbol* limit = definitionAt(r, "prog.tam", {3, 18});
  ASSERT_NE(limit, nullptr);
  EXPECT_EQ(limit->file, "lib.tam");
  EXPECT_EQ(limit->kind, SymbolKind::variable);
  // An empty routine name marks a global, and it is how limit differs from the two n above.
  EXPECT_EQ(limit->routine, "");
}

}  // namespace
}  // namespace tami::diag
