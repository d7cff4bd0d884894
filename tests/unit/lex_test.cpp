/*
 * Checks how the lexer turns source text into tokens: codes, texts, literal values, line numbers
 * and the reports for bad input. Most tests pass a string to lexText and compare the tokens it
 * collects, each with its code, text, file and line; a few call lex_get by hand on one token that
 * they keep. The lexer reads through the source reader, so line pieces, includes and the byte 127
 * show up here as tokens and line numbers. Reader, gnErrors and gnCurrentLine are shared state, so
 * tests with several rows call restart before each one.
 */
#include "lexer/lex.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "lexer_fixture.h"
#include "report/err.h"
#include "report/global.h"

namespace tami {
namespace {

using lextest::Seen;
using lextest::SourceDir;
using Pairs = std::vector<std::pair<int, std::string>>;

class Lexer : public SourceDir {
 protected:
  // Code and text of every token before the first end of line.
  static Pairs firstLine(const std::string& source) {
    Pairs out;
    for (const Seen& s : lexText(source)) {
      // Stopping at end of input as well covers a source whose line is cut off before its
      // end-of-line token.
      if (s.code == TK_eol || s.code == TK_eof) break;
      out.emplace_back(s.code, s.text);
    }
    return out;
  }
  // "code@line" for every token, to pin line numbers and end-of-line tokens.
  static std::vector<std::string> lines(const std::string& source) {
    std::vector<std::string> out;
    for (const Seen& s : lexText(source)) out.push_back(std::to_string(s.code) + "@" + std::to_string(s.line));
    return out;
  }
};

// The longest operator wins, so "<-" is an assignment unless a blank splits it. A number starts
// with a digit: ".5" is a dot and 5, and "12ab" is 12 and ab. The text of a rat literal is padded
// to ten decimals, but 12.34567890123 with its eleven is kept whole. A second dot stays in the
// text. Bytes below the blank separate tokens, "{ }" is a block comment, and "{{" runs to the end
// of the line whatever braces follow.
TEST_F(Lexer, CutsTokens) {
  // clang-format off
  const struct {
    const char* source;
    Pairs expected;
  } rows[] = {
      {"x<-5", {{TK_identifier, "x"}, {TK_assign, "<-"}, {TK_int_literal, "5"}}},
      {"x < -5", {{TK_identifier, "x"}, {TK_less, "<"}, {TK_minus, "-"}, {TK_int_literal, "5"}}},
      {"a<=b<>c>=d>-e<", {{TK_identifier, "a"}, {TK_lesseq, "<="}, {TK_identifier, "b"},
                          {TK_notequal, "<>"}, {TK_identifier, "c"}, {TK_greatereq, ">="},
                          {TK_identifier, "d"}, {TK_greater, ">"}, {TK_minus, "-"},
                          {TK_identifier, "e"}, {TK_less, "<"}}},
      {"Def def _prim_coutx _prim_cout",
       {{TK_identifier, "Def"}, {TK_def, "def"}, {TK_identifier, "_prim_coutx"}, {TK_prim_cout, "_prim_cout"}}},
      {"12.5 12.34567890123 7",
       {{TK_rat_literal, "12.5000000000"}, {TK_rat_literal, "12.34567890123"}, {TK_int_literal, "7"}}},
      {"1.5 3. 1.2.3 1..",
       {{TK_rat_literal, "1.5000000000"}, {TK_rat_literal, "3.0000000000"},
        {TK_rat_literal, "1.2.3000000"}, {TK_rat_literal, "1..00000000"}}},
      {"x.y 12ab .5", {{TK_identifier, "x"}, {TK_dot, "."}, {TK_identifier, "y"}, {TK_int_literal, "12"},
                       {TK_identifier, "ab"}, {TK_dot, "."}, {TK_int_literal, "5"}}},
      {"a\tb\x01" "c\x1f" "d", {{TK_identifier, "a"}, {TK_identifier, "b"}, {TK_identifier, "c"}, {TK_identifier, "d"}}},
      {"a{ c }b {}c", {{TK_identifier, "a"}, {TK_identifier, "b"}, {TK_identifier, "c"}}},
      {"a {{ } b", {{TK_identifier, "a"}}},
      {"x9_y _ A", {{TK_identifier, "x9_y"}, {TK_identifier, "_"}, {TK_identifier, "A"}}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.source);
    restart();
    EXPECT_EQ(firstLine(row.source), row.expected);
  }
  // None of the rows may raise a report, not even the odd literals such as "1..".
  EXPECT_EQ(gnErrors, 0);
}

// Token names reach report texts (`F40: Name missing: <eol>`, `F12: ... <eof>`)
// and numbers reach the editors, so the list pins both, byte for byte.
TEST(TokenCodes, EveryNumberAndNameAsReportsShowThem) {
  // clang-format off
  const char* const names[] = {
      "<null>", "<error>", "<start>", "<identifier>", "<int_literal>", "<rat_literal>",
      "<str_literal>", "<eof>", "<eol>",
      "or", "and", "def", "int", "rat", "str", "pop", "mod", "file", "goto", "cond", "loop",
      "push", "rout", "const", "return", "_prim_cin", "_prim_fio", "_prim_asc", "_prim_cout",
      "_prim_rand", "_prim_stop",
      "+", "-", "*", "/", "\\", "=", "(", ")", ",", "<", ">", "$", ".", "[", "]", "\"", ";", ":",
      "<>", "<=", ">=", "{", "}", "&", "#", "<-", "^"};
  // clang-format on
  ASSERT_EQ(TK_count, static_cast<int>(std::size(names)));
  for (int code = 0; code < TK_count; ++code) EXPECT_STREQ(gvsTokenCodeStrings[code], names[code]) << code;
  const std::pair<int, int> numbers[] = {{TK_eol, 8},       {TK_or_, 9},     {TK_prim_stop, 30}, {TK_plus, 31},
                                         {TK_notequal, 49}, {TK_assign, 56}, {TK_caret, 57}};
  // Fixes the numbers at the edges of the groups. With the name table this pins the rest: 0 to 8
  // are classes, 9 to 30 keywords and 31 to 57 operators.
  for (const auto& [code, number] : numbers) EXPECT_EQ(code, number);
  for (int code = 0; code < TK_count; ++code) {
    TokenKind expected = code < TK_or_          ? TokenKind::Class
                         : code <= TK_prim_stop ? TokenKind::Keyword
                                                : TokenKind::Operator;
    EXPECT_EQ(kTokenKinds[code], expected) << code;
  }
}

// Every keyword and operator name in the table lexes back to its own code,
// which keeps the names, the keyword list and the operator scanner in step.
TEST_F(Lexer, EveryNamedKeywordAndOperatorLexesToItsCode) {
  for (int code = TK_or_; code <= TK_caret; ++code) {
    // These four do not stand for themselves in a source: "$" starts an include, the quote opens a
    // string, "{" opens a comment and a lone "}" is reported as undefined.
    if (code == TK_dollar || code == TK_quote || code == TK_lbrace || code == TK_rbrace) continue;
    SCOPED_TRACE(code);
    restart();
    Pairs expected{{code, gvsTokenCodeStrings[code]}};
    EXPECT_EQ(firstLine(gvsTokenCodeStrings[code]), expected);
  }
}

// The warning on a literal that changes its value reads this: a literal fits
// exactly where the conversion below keeps the number written.
TEST(IntLiteral, FitsWhereTheConversionKeepsTheNumberWritten) {
  // Leading zeros do not count. 2147483648 fits only behind a minus, since the smallest value is
  // -2147483648; 4294967296 would turn into 0.
  const struct {
    const char* digits;
    bool negated;
    bool fits;
  } rows[] = {
      {"0", false, true},
      {"0000000000002147483647", false, true},
      {"2147483647", true, true},
      {"2147483648", false, false},
      {"2147483648", true, true},
      {"0002147483648", true, true},
      {"2147483649", true, false},
      {"4294967296", false, false},
      {"99999999999999999999999", true, false},
  };
  for (const auto& row : rows)
    EXPECT_EQ(lex_intLiteralFits(row.digits, row.negated), row.fits) << row.digits << row.negated;
}

// 99999999999 less 23 times 4294967296 leaves 1215752191. Anything above 9223372036854775807 is
// first clamped to that number, whose low 32 bits are all ones and read as -1.
TEST_F(Lexer, IntLiteralsClampTo64BitsThenKeepTheLow32) {
  // clang-format off
  const std::pair<const char*, std::int32_t> rows[] = {
      {"0", 0}, {"007", 7}, {"2147483647", INT_MAX}, {"2147483648", INT_MIN},
      {"4294967296", 0}, {"99999999999", 1215752191}, {"9223372036854775807", -1},
      {"9223372036854775808", -1}, {"123456789012345678901234567890", -1},
  };
  // clang-format on
  for (const auto& [text, value] : rows) {
    SCOPED_TRACE(text);
    tok t = firstToken(text);
    EXPECT_EQ(t.code, TK_int_literal);
    EXPECT_EQ(t.ival, value);
  }
}

// Conversion stops at the second dot, so "1.2.3" is 1.2 although its text keeps all of it. A 1
// with fifty zeros is beyond single precision and becomes infinity.
TEST_F(Lexer, RatLiteralsReadUpToTheSecondDotInSinglePrecision) {
  const std::pair<std::string, float> rows[] = {
      {"1.5", 1.5f}, {"3.", 3.0f},   {"1.2.3", 1.2f},
      {"0.1", 0.1f}, {"2..7", 2.0f}, {"1" + std::string(50, '0') + ".0", HUGE_VALF},
  };
  for (const auto& [text, value] : rows) {
    SCOPED_TRACE(text);
    tok t = firstToken(text);
    EXPECT_EQ(t.code, TK_rat_literal);
    EXPECT_EQ(t.rval, value);
  }
}

TEST_F(Lexer, StringsReduceDoubledQuotesAndLeaveTheTokenClean) {
  write("main.tam", "\"say \"\"hi\"\"\" \"\" x \"a{b}c\"\n");
  ib_include("main.tam");
  tok t;
  // The token is marked as the start before the first call and then handed back to every later
  // one, which is how a value left over from an earlier literal could show.
  t.code = TK_start;
  lex_get(t);
  EXPECT_EQ(t.code, TK_str_literal);
  // text keeps the outer quotes and sval drops them; in both a doubled quote inside has become a
  // single one.
  EXPECT_EQ(t.text, "\"say \"hi\"\"");
  EXPECT_EQ(t.sval, "say \"hi\"");
  lex_get(t);
  EXPECT_EQ(t.text, "\"\"");
  EXPECT_EQ(t.sval, "");
  lex_get(t);
  EXPECT_EQ(t.code, TK_identifier);
  EXPECT_EQ(t.sval, "");  // nothing left over from the previous literal
  lex_get(t);
  // Braces inside a string are plain characters and open no comment.
  EXPECT_EQ(t.sval, "a{b}c");
}

TEST_F(Lexer, StringAcrossLinesHoldsNewlineAndBlankAndCountsTheLines) {
  auto seen = lexText("s <- \"ab\ncd\n\nef\" y\nz\n");
  ASSERT_GE(seen.size(), 6u);
  EXPECT_EQ(seen[2].code, TK_str_literal);
  EXPECT_EQ(seen[2].text, "\"ab\n cd\n \n ef\"");
  EXPECT_EQ(seen[3].text, "y");
  EXPECT_EQ(seen[3].line, 4);
  EXPECT_EQ(seen[5].text, "z");
  EXPECT_EQ(seen[5].line, 5);
}

TEST_F(Lexer, UnclosedStringIsF04AndDeliveredAsRead) {
  testing::internal::CaptureStderr();
  auto seen = lexText("x\n\"abc");
  std::string errors = testing::internal::GetCapturedStderr();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2].code, TK_str_literal);
  EXPECT_EQ(seen[2].text, "\"abc \"");
  EXPECT_EQ(seen[3].code, TK_eof);
  EXPECT_EQ(errors, "** Error (main.tam:3) F04: Unexpected end-of-file\n");
  EXPECT_EQ(gnErrors, 1);
}

// A lone "}" comes back as TK_null and the others as TK_error, but all four are reported alike and
// counted, and b after them is read normally.
TEST_F(Lexer, StrayCharactersAreF01AndLexingGoesOn) {
  testing::internal::CaptureStderr();
  auto seen = lexText("a } % ! \x80 b");
  std::string errors = testing::internal::GetCapturedStderr();
  Pairs got;
  for (size_t k = 0; k < 6 && k < seen.size(); ++k) got.emplace_back(seen[k].code, seen[k].text);
  // clang-format off
  Pairs expected{{TK_identifier, "a"}, {TK_null, "}"}, {TK_error, "%"}, {TK_error, "!"},
                 {TK_error, "\x80"}, {TK_identifier, "b"}};
  // clang-format on
  EXPECT_EQ(got, expected);
  EXPECT_EQ(errors,
            "** Error (main.tam:1) F01: Undefined token: }\n"
            "** Error (main.tam:1) F01: Undefined token: %\n"
            "** Error (main.tam:1) F01: Undefined token: !\n"
            "** Error (main.tam:1) F01: Undefined token: \x80\n");
  EXPECT_EQ(gnErrors, 4);
}

TEST_F(Lexer, DoubleUnderscoreIdentifiersAreF38AndStayIdentifiers) {
  // In fast mode the reports carry no file and line, as the expected texts show.
  gbFast = 1;
  testing::internal::CaptureStderr();
  Pairs got = firstLine("__i0 _x __ _prim_cout");
  std::string errors = testing::internal::GetCapturedStderr();
  Pairs expected{{TK_identifier, "__i0"}, {TK_identifier, "_x"}, {TK_identifier, "__"}, {TK_prim_cout, "_prim_cout"}};
  EXPECT_EQ(got, expected);
  EXPECT_EQ(errors,
            "** Error F38: Identifier reserved for the compiler: __i0\n"
            "** Error F38: Identifier reserved for the compiler: __\n");
  EXPECT_EQ(gnErrors, 2);
}

TEST_F(Lexer, LineNumbersAndEndOfLineTokens) {
  const std::string eol = std::to_string(TK_eol) + "@";
  const std::string eof = std::to_string(TK_eof) + "@";
  const std::string id = std::to_string(TK_identifier) + "@";
  const struct {
    const char* what;
    std::string source;
    std::vector<std::string> expected;
  } rows[] = {
      {"final newline: one more end of line", "x\n", {id + "1", eol + "1", eol + "2", eof + "3"}},
      {"no final newline", "x", {id + "1", eol + "1", eof + "2"}},
      {"empty file", "", {eol + "1", eof + "2"}},
      {"blank and comment lines still count",
       "\n{c}\n{{c\nx",
       {eol + "1", eol + "2", eol + "3", id + "4", eol + "4", eof + "5"}},
      {"block comment joins its lines",
       "a {one\ntwo\nthree} b\nc",
       {id + "1", id + "3", eol + "3", id + "4", eol + "4", eof + "5"}},
      {"300 characters are two lines", std::string(300, 'x'), {id + "1", eol + "1", id + "2", eol + "2", eof + "3"}},
      {"CR LF counts as LF", "a\r\nb\r\n", {id + "1", eol + "1", id + "2", eol + "2", eol + "3", eof + "4"}},
      {"byte 127 ends the input mid-line", "a \x7f b\nc\n", {id + "1", eof + "1"}},
      {"byte 127 in a line comment", "a {{ \x7f\nc\n", {id + "1", eof + "1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    EXPECT_EQ(lines(row.source), row.expected);
  }
}

TEST_F(Lexer, PiecesOfALongLineAreSeparateTokens) {
  auto seen = lexText(std::string(300, 'x'));
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].text, std::string(255, 'x'));
  // Index 1 is the end-of-line token between the two pieces.
  EXPECT_EQ(seen[2].text, std::string(45, 'x'));
}

TEST_F(Lexer, EndOfInputRepeats) {
  write("main.tam", "x");
  ib_include("main.tam");
  tok t;
  t.code = TK_start;
  // Takes x, its end of line and the first end of input.
  for (int k = 0; k < 3; ++k) lex_get(t);
  ASSERT_EQ(t.code, TK_eof);
  int line = gnCurrentLine;
  for (int k = 0; k < 3; ++k) {
    lex_get(t);
    EXPECT_EQ(t.code, TK_eof);
    // The number must not creep up while the end of input is asked for again.
    EXPECT_EQ(gnCurrentLine, line);
  }
}

TEST_F(Lexer, IncludeSplicesTokensAndReturnsToTheDirectiveLine) {
  write("inc.tam", "i1\ni2\ni3\n");
  auto seen = lexText("a\nb\nc\nd\n$inc\nafter\n");
  std::vector<std::string> got;
  for (const Seen& s : seen)
    if (s.code == TK_identifier) got.push_back(s.text + "@" + s.file + ":" + std::to_string(s.line));
  std::vector<std::string> expected{"a@main.tam:1", "b@main.tam:2", "c@main.tam:3", "d@main.tam:4",
                                    "i1@inc.tam:1", "i2@inc.tam:2", "i3@inc.tam:3", "after@main.tam:6"};
  EXPECT_EQ(got, expected);
}

TEST_F(Lexer, DirectiveAfterAnOperatorSplicesTheFileThere) {
  write("val.tam", "42");
  auto seen = lexText("x <- $val\ny");
  std::vector<std::string> got;
  // End-of-line tokens are shown as a fixed word, since their text and place are not the point
  // here. The last entry is the end of input, which has an empty text.
  for (const Seen& s : seen)
    got.push_back(s.code == TK_eol ? "eol" : s.text + "@" + s.file + ":" + std::to_string(s.line));
  // The first end of line is the included file's, the second the directive line's.
  std::vector<std::string> expected{"x@main.tam:1", "<-@main.tam:1", "42@val.tam:1", "eol",
                                    "eol",          "y@main.tam:2",  "eol",          "@main.tam:3"};
  EXPECT_EQ(got, expected);
}

// A string or block comment left open at the end of an included file goes on
// in the including file; the line after the directive keeps its own number.
TEST_F(Lexer, StringOrCommentOpenAtTheEndOfAnIncludeKeepsLineNumbers) {
  const struct {
    const char* what;
    const char* inc;
    const char* main;
  } rows[] = {
      {"string, final newline", "\"s\n", "x <- $inc\n\"\nafter\n"},
      {"string, no final newline", "\"s", "x <- $inc\n\"\nafter\n"},
      {"block comment", "\"s\" {c\n", "x <- $inc\n}\nafter\n"},
      {"block comment measured as indentation", "{c", "x <- $inc\n}\nafter\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    write("inc.tam", row.inc);
    // Stays empty if the open string or comment swallows "after", so the comparison fails in that
    // case too.
    std::string where;
    for (const Seen& s : lexText(row.main))
      if (s.text == "after") where = s.file + ":" + std::to_string(s.line);
    EXPECT_EQ(where, "main.tam:3");
  }
}

TEST_F(Lexer, IncludeAsFirstTokenOfAnIncludedFileIsProcessed) {
  write("a.tam", "$b\n");
  write("b.tam", "  {lead} $c\n");
  write("c.tam", "q");
  auto seen = lexText("$a\nz\n");
  std::vector<std::string> got;
  for (const Seen& s : seen)
    if (s.code != TK_eol) got.push_back(s.text + "@" + s.file + ":" + std::to_string(s.line));
  std::vector<std::string> expected{"q@c.tam:1", "z@main.tam:2", "@main.tam:4"};
  EXPECT_EQ(got, expected);
}

TEST_F(Lexer, UnclosedBlockCommentIsF13WhereItBegan) {
  write("inc.tam", "x {never closed\n");
  const struct {
    const char* what;
    const char* source;
    // Goes into a regular expression, hence the escaped dots. In the last row the comment runs on
    // into main.tam, yet the report has to name inc.tam, where the brace is.
    const char* where;
  } rows[] = {
      {"mid-line", "x\ny { open\nmore\n", "main\\.tam:2"},
      {"before the first token", "x\n  { open\nmore\n", "main\\.tam:2"},
      {"empty line", "x\n{\n", "main\\.tam:2"},
      {"opened in an included file", "a\n$inc\nb\n", "inc\\.tam:1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    restart();
    write("main.tam", row.source);
    EXPECT_FATAL(lexFile("main.tam"), std::string("^\\*\\* Error \\(") + row.where +
                                          "\\) F13: Comment is never closed\n"
                                          "\\*\\* Fatal Error: Terminating program\\.\\.\\.\n$");
  }
}

// Hostile bytes: whatever the lexer meets it must end normally or through a
// fatal report (status 0); a crash or a sanitizer report fails the child.
TEST_F(Lexer, ArbitraryBytesNeverCrash) {
  // A fixed seed gives the same bytes in every run, so a failing round can be repeated.
  std::uint32_t state = 12345;
  for (int round = 0; round < 24; ++round) {
    std::string bytes;
    // Between 1 and 2000 bytes; the first round has 12345 % 2000 + 1 = 346.
    int length = 1 + static_cast<int>(state % 2000);
    for (int k = 0; k < length; ++k) {
      state = state * 1664525u + 1013904223u;
      // Takes the top byte, because the low bits of such a generator repeat after short cycles.
      int c = static_cast<int>(state >> 24);
      if (round % 2 == 0 && (c == '$' || c == '{')) c = ' ';  // half the rounds reach the end of input
      if (round % 3 == 0 && c > 127) c &= 0x7f;
      bytes += static_cast<char>(c);
    }
    restart();
    write("main.tam", bytes);
    // A normal end needs its own exit(0), as the child has to exit with status 0 on either path.
    // The empty pattern accepts whatever was printed.
    EXPECT_FATAL(
        {
          lexFile("main.tam");
          std::exit(0);
        },
        "")
        << "round " << round;
  }
}

}  // namespace
}  // namespace tami
