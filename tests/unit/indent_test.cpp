/*
 * Checks how leading blanks turn into nested scopes. The stack is first tried by itself; after
 * that whole sources go through the lexer, and the indentation and scope depth recorded with each
 * token are compared. Stack and scopes have to move together, so their counts are compared as
 * well. Reports that end the process are matched through EXPECT_FATAL.
 */
#include "lexer/indentstack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/scope.h"
#include "lexer_fixture.h"

namespace tami {
namespace {

using lextest::Seen;
using lextest::SourceDir;

// The leading blanks of a line at a level: TABs of five columns, then spaces.
std::string mIndent(int level) {
  // Level 7 gives one TAB and two spaces; level 0 gives an empty string.
  return std::string(static_cast<std::size_t>(level / 5), '\t') + std::string(static_cast<std::size_t>(level % 5), ' ');
}

TEST(IndentStack, IsALastInFirstOutStackReadingZeroWhenEmpty) {
  indentstack_init();
  EXPECT_EQ(indentstack_peek(), 0);
  // Popping an empty stack yields 0 and must not push the count below zero: the two pushes that
  // follow bring it to exactly 2.
  EXPECT_EQ(indentstack_pop(), 0);
  indentstack_push(4);
  indentstack_push(9);
  EXPECT_EQ(indentstack_count(), 2);
  EXPECT_EQ(indentstack_peek(), 9);
  EXPECT_EQ(indentstack_pop(), 9);
  EXPECT_EQ(indentstack_pop(), 4);
  EXPECT_EQ(indentstack_count(), 0);
  // Leaves an entry and a non-zero gnIndent behind, so the checks after init fail if either is
  // carried over.
  indentstack_push(3);
  gnIndent = 3;
  indentstack_deinit();
  indentstack_init();
  EXPECT_EQ(indentstack_count(), 0);
  EXPECT_EQ(gnIndent, 0);
}

class Indentation : public SourceDir {
 protected:
  // For each identifier: its text, the indentation of its line and the
  // number of scopes open above the global one when it was delivered.
  static std::vector<std::string> levels(const std::string& source) {
    std::vector<std::string> out;
    for (const Seen& s : lexText(source)) {
      if (s.code == TK_identifier)
        out.push_back(s.text + ":" + std::to_string(s.indent) + "/" + std::to_string(s.depth));
      // lexText has already run to the end of the input here, so this compares the final stack
      // count with the final scope depth.
      EXPECT_EQ(indentstack_count(), scope_depth());
    }
    return out;
  }
};

TEST_F(Indentation, OpensAndClosesScopesInStepWithTheLines) {
  // A level is a column, not a number of steps, so a jump of 12 opens a single scope. In "{abcd}
  // b" the comment takes six columns and the blank one, giving 7; in "cd}  b" counting starts
  // after the line end, so three plus two give 5.
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> expected;
  } rows[] = {
      {"0 4 8 4 0", "a\n    b\n        c\n    d\ne\n", {"a:0/0", "b:4/1", "c:8/2", "d:4/1", "e:0/0"}},
      {"one jump of 12 closes one scope", "a\n            b\nc\n", {"a:0/0", "b:12/1", "c:0/0"}},
      {"equal lines stay in the scope", "a\n  b\n  c\n", {"a:0/0", "b:2/1", "c:2/1"}},
      {"a first line indented opens a scope", "   a\nb\n", {"a:3/1", "b:0/0"}},
      {"a TAB is 5 columns", "a\n\tb\n\t  c\n     d\n", {"a:0/0", "b:5/1", "c:7/2", "d:5/1"}},
      {"blank and comment-only lines change nothing",
       "a\n  b\n\n \t \n{{ x\n        {{ x\n {x}\n         {x}  \n{x\ny}\n  c\n",
       {"a:0/0", "b:2/1", "c:2/1"}},
      {"a leading block comment counts its characters", "a\n{abcd} b\n", {"a:0/0", "b:7/1"}},
      {"a line end inside the comment restarts the count", "a\n{ab\ncd}  b\n", {"a:0/0", "b:5/1"}},
      {"a line comment after a token", "a\n  b {{ c\n  d\n", {"a:0/0", "b:2/1", "d:2/1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    EXPECT_EQ(levels(row.source), row.expected);
  }
}

// In the last source the two blanks match neither open level, 4 nor 0. Had they been measured, the
// lexer would have stopped with a fatal report instead of delivering the end token at depth 0.
TEST_F(Indentation, EndOfInputClosesEveryScope) {
  // Blanks before a byte 127 do not count: it ends the input like the end of file.
  for (const char* source :
       {"a\n  b\n    c\n      d\n", "a\n  b\n    c\n      d", "a\n  b\n    \x7f", "a\n    b\n  \x7f"}) {
    SCOPED_TRACE(source);
    restart();
    auto seen = lexText(source);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().code, TK_eof);
    EXPECT_EQ(seen.back().indent, 0);
    EXPECT_EQ(seen.back().depth, 0);
    EXPECT_EQ(indentstack_count(), 0);
  }
}

// With level 4 open at the directive, x at 6 opens a scope and y at 4 closes it again. The z at
// column 0 closes the including file's scope too, although its directive stood at 4.
TEST_F(Indentation, IncludedFirstLineIsMeasuredAgainstTheDirectivesLevel) {
  write("deeper.tam", "      x\n    y\n");
  write("flat.tam", "z\n");
  EXPECT_EQ(levels("a\n    b\n    $deeper\n    c\n    $flat\n"),
            (std::vector<std::string>{"a:0/0", "b:4/1", "x:6/2", "y:4/1", "c:4/1", "z:0/0"}));
}

TEST_F(Indentation, AcceptsTwoHundredFiftyFiveLevels) {
  std::string source;
  // TABs keep the deep lines inside one 255-byte piece.
  for (int level = 0; level <= 255; ++level) source += mIndent(level) + "x\n";
  auto seen = lexText(source);
  int deepest = 0;
  // The maximum is gathered over all tokens because the end of input has closed every scope again.
  for (const Seen& s : seen) deepest = std::max(deepest, s.depth);
  EXPECT_EQ(deepest, 255);
  EXPECT_EQ(seen.back().depth, 0);
}

TEST_F(Indentation, TheTwoHundredFiftySixthLevelIsF15) {
  std::string source;
  for (int level = 0; level <= 256; ++level) source += mIndent(level) + "x\n";
  write("main.tam", source);
  EXPECT_FATAL(lexFile("main.tam"),
               "^\\*\\* Error \\(main\\.tam:257\\) F15: Maximum concurrent scopes reached: 256\n"
               "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
}

TEST_F(Indentation, DedentToAnUnknownLevelIsF16bAfterClosingTheScopes) {
  // The d at column 2 closes the scopes at 8 and 4; the outer level is then 0, not 2, hence the
  // error.
  write("main.tam", "a\n    b\n        c\n  d\n");
  EXPECT_FATAL(
      {
        lexFile("main.tam");
        std::exit(1);  // reaching here means no fatal report
      },

      "^\\*\\* Error \\(main\\.tam:4\\) F16b: Decreased indent must match indent of outer scope\n"
      "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
  // Between two open levels: closes down past both, then fails.
  write("mid.tam", "a\n  b\n      c\n    d\n");
  // Column 4 lies between the open levels 2 and 6 and equals neither.
  EXPECT_FATAL(lexFile("mid.tam"), "\\(mid\\.tam:4\\) F16b");
}

}  // namespace
}  // namespace tami
