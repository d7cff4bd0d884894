/*
 * Pins the edge behaviour of the small text and number helpers, mostly by tables of input and
 * wanted result. Bad positions and failed searches come back as -1, 0 or an empty optional, but
 * certain empty texts end the process with a message and status 0. Those cases run in a child
 * whose standard output is redirected so that the death test can match the message.
 */
#include "core/k.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

namespace tami {
namespace {

// The terminal message goes to stdout; death tests match stderr, so send one to the other.
void mStdoutToStderr() {
  // Flushing first sends text buffered earlier to the old target, so it cannot slip into the
  // output that the anchored patterns match. Called inside the death test statement, the
  // redirection affects only the child.
  std::fflush(stdout);
  dup2(STDERR_FILENO, STDOUT_FILENO);
}

// The end is exclusive, so 1..3 of "abcde" is "bc". A start equal to the length is allowed and
// gives an empty text, while 6 is refused; the optional keeps those two outcomes apart.
TEST(KSub, Table) {
  struct Row {
    const char* text;
    int start, end;
    std::optional<std::string> want;
  };
  // clang-format off
  const Row rows[] = {
      {"abcde", 1, 3, "bc"},       {"abcde", 2, 2, ""},       {"abcde", 3, 1, std::nullopt},
      {"abcde", 6, 7, std::nullopt}, {"abcde", -1, 2, std::nullopt}, {"abcde", 0, 5, "abcde"},
      {"abcde", 5, 5, ""},          {"abcde", 4, 5, "e"},       {"", 0, 0, ""},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " " + std::to_string(r.start) + ".." + std::to_string(r.end));
    EXPECT_EQ(k_sub(r.text, r.start, r.end), r.want);
  }
}

// The end is cut back to the length, so 1..10 acts as 1..3.
TEST(KSub, EndPastTheTextStaysInsideIt) { EXPECT_EQ(k_sub("abc", 1, 10), std::optional<std::string>("bc")); }

// The start is inclusive and the result counts from the beginning of the text: "ab" sought in
// "abab" from 1 is found at 2.
TEST(KPoss, Table) {
  struct Row {
    const char* text;
    const char* pattern;
    int start, want;
  };
  // clang-format off
  const Row rows[] = {
      {"a__b", "__", 0, 1}, {"a__b", "__", 1, 1}, {"a__b", "__", 2, -1}, {"a__b", "__", 4, -1},
      {"a__b", "__", -1, -1}, {"ab", "abc", 0, -1}, {"abab", "ab", 1, 2}, {"abc", "c", 2, 2},
      {"abc", "cd", 2, -1},  // a match would run past the end
      {"", "a", 0, -1},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.text) + " / " + r.pattern + " from " + std::to_string(r.start));
    EXPECT_EQ(k_poss(r.text, r.pattern, r.start), r.want);
  }
}

// The comparison is left to k_same, which refuses empty texts, so the message names that function.
TEST(KPoss, EmptyPatternAtAValidStartIsTerminal) {
  EXPECT_EXIT((mStdoutToStderr(), k_poss("abc", "", 0)), ::testing::ExitedWithCode(0),
              "^K_ERROR: TERMINAL ERROR IN: k_same\n$");
}

// Start 3 is already past the last character, so the search returns before comparing anything.
TEST(KPoss, EmptyPatternAtAnInvalidStartIsOnlyNotFound) { EXPECT_EQ(k_poss("abc", "", 3), -1); }

TEST(KSame, ComparesWholeTextsCaseSensitively) {
  EXPECT_EQ(k_same("main", "main"), 1);
  EXPECT_EQ(k_same("main", "Main"), 0);
  EXPECT_EQ(k_same("main", "mai"), 0);
}

TEST(KSame, EmptyTextOnEitherSideIsTerminal) {
  EXPECT_EXIT((mStdoutToStderr(), k_same("", "a")), ::testing::ExitedWithCode(0),
              "^K_ERROR: TERMINAL ERROR IN: k_same\n$");
  EXPECT_EXIT((mStdoutToStderr(), k_same("a", "")), ::testing::ExitedWithCode(0),
              "^K_ERROR: TERMINAL ERROR IN: k_same\n$");
}

TEST(KCharPosc, OutOfRangeGivesZeroOrMinusOne) {
  EXPECT_EQ(k_char("abc", 3), 0);
  EXPECT_EQ(k_char("abc", -1), 0);
  EXPECT_EQ(k_char("abc", 2), 'c');
  // 0xe9 is 233 unsigned, and 233 - 256 = -23.
  EXPECT_EQ(k_char("\xe9", 0), -23);  // characters are signed 8-bit values
  EXPECT_EQ(k_posc("abc", 'c', 3), -1);
  EXPECT_EQ(k_posc("abc", 'c', 0), 2);
  EXPECT_EQ(k_posc("abca", 'a', 1), 3);
  EXPECT_EQ(k_posc("abc", 'a', -1), -1);
  EXPECT_EQ(k_posc("abc", 'z', 0), -1);
}

// Unlike k_same, an empty set is ordinary input here and simply contains nothing.
TEST(KInSet, MembershipAndEmptySet) {
  EXPECT_EQ(k_inSet('b', "abc"), 1);
  EXPECT_EQ(k_inSet('z', "abc"), 0);
  EXPECT_EQ(k_inSet('a', ""), 0);
}

TEST(KTrim, Table) {
  struct Row {
    const char* text;
    const char* want;
  };
  // Control characters and bytes from 0x80 up go from both ends, since as signed values they are
  // not above 32; the blank inside "ab c" stays.
  const Row rows[] = {
      {"  ab c \t", "ab c"}, {"   ", ""}, {"abc", "abc"}, {"\x01x\x1f", "x"}, {"\xa0x\xff", "x"}, {"x ", "x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(k_trim(r.text), r.want);
  }
}

// Text that becomes empty by trimming is fine, as the "   " row shows; only text that is empty to
// begin with is terminal.
TEST(KTrim, EmptyTextIsTerminalInKNew) {
  EXPECT_EXIT((mStdoutToStderr(), k_trim("")), ::testing::ExitedWithCode(0), "^K_ERROR: TERMINAL ERROR IN: k_new\n$");
}

// Each pair works on the result of the one before: a to b makes "bbz", then b to c makes "ccz".
// Sets of unequal length give no result.
TEST(KSwap, PairsApplyInSequence) {
  EXPECT_EQ(k_swap("abz", "ab", "bc"), std::optional<std::string>("ccz"));
  EXPECT_EQ(k_swap("a-b", "-", "_"), std::optional<std::string>("a_b"));
  EXPECT_EQ(k_swap("abc", "ab", "x"), std::nullopt);
}

TEST(KFloat, TenDigitTable) {
  struct Row {
    float x;
    const char* want;
  };
  // Rounding happens at the tenth decimal: 6e-11 becomes .0000000001, while 1e-11 becomes 0 and
  // loses its sign. The largest floats need all 39 integer digits, so the result can be far longer
  // than the requested decimals suggest.
  const Row rows[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {2.0f, "2"},
      {100.0f, "100"},
      {-1.25f, "-1.25"},
      {0.25f, ".25"},
      {-0.75f, "-.75"},
      {0.5f, ".5"},
      {2.5e-06f, ".0000025"},
      {0.1f, ".1000000015"},
      {0.05f, ".0500000007"},
      {123.456f, "123.4560012817"},
      {1e-11f, "0"},
      {-1e-11f, "0"},
      {6e-11f, ".0000000001"},
      {0.99999994f, ".9999999404"},  // the largest float below 1
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {NAN, "nan"},
      {3.4e38f, "339999995214436424907732413799364296704"},
      {-FLT_MAX, "-340282346638528859811704183484516925440"},
      {16777216.0f, "16777216"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(k_float(r.x, 10), r.want);
  }
}

TEST(KFloat, FewerDigitsRoundTheFraction) {
  EXPECT_EQ(k_float(1.25f, 1), "1.2");  // halfway goes as the C library's fixed-point formatting
  EXPECT_EQ(k_float(0.75f, 0), "1");
  EXPECT_EQ(k_float(0.25f, 0), "0");
}

TEST(KInt, DecimalForm) {
  EXPECT_EQ(k_int(0), "0");
  EXPECT_EQ(k_int(-42), "-42");
  // The smallest int has no positive counterpart in 32 bits, so it cannot be formatted by negating
  // it first.
  EXPECT_EQ(k_int(-2147483647 - 1), "-2147483648");
}

}  // namespace
}  // namespace tami
