// The checker's showing of texts: what a reader sees for each kind of line,
// and where the first difference between two outputs is placed.
#include "check/diff.h"

#include <gtest/gtest.h>

namespace tami {
namespace {

// One line, whether a newline ended it, and the text a reader should see for it.
struct MarkCase {
  const char* text;
  bool ended;
  const char* shown;
};

TEST(DiffMark, MakesTheInvisibleVisible) {
  // Only blanks and tabs at the end of a line are replaced by visible signs; those inside stay as
  // they are. Control bytes become \x and two hex digits, while UTF-8 letters pass unchanged. The
  // note about a missing line end comes after the marks, as in "prompt? ".
  const MarkCase cases[] = {
      {"plain", true, "plain"},
      {"", true, ""},
      {"one blank ", true, "one blank\u00b7"},
      {"tab and blank\t ", true, "tab and blank\u2192\u00b7"},
      {"   ", true, "\u00b7\u00b7\u00b7"},
      {"inner  \tblanks stay", true, "inner  \tblanks stay"},
      {"prompt? ", false, "prompt?\u00b7 [no line end]"},
      {"", false, " [no line end]"},
      {"bell\a and escape\x1b[2J", true, "bell\\x07 and escape\\x1b[2J"},
      {"cr at end\r", true, "cr at end\\x0d"},
      {"Gr\xc3\xb6\xc3\x9f"
       "e",
       true,
       "Gr\xc3\xb6\xc3\x9f"
       "e"},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(diff_mark({c.text, c.ended}), c.shown);
  }
}

TEST(DiffMark, CutsALongLineBetweenCharacters) {
  // The two bytes of the ö take up the last place within the limit and the first one beyond it, so
  // a cut at the exact limit would split the character.
  std::string line(kMaxShownLineBytes - 1, 'a');
  line += "\xc3\xb6";  // ö across the cut
  line += std::string(10, 'b') + " ";
  // The cut moves back to before the ö, which leaves out 2 + 10 = 12 bytes. The blank at the end
  // is not counted among them, since it is still shown by its mark.
  EXPECT_EQ(diff_mark({line, false}),
            std::string(kMaxShownLineBytes - 1, 'a') + " ... (12 bytes more)\u00b7 [no line end]");
}

TEST(DiffSplit, KeepsWhetherTheLastLineEnded) {
  // Empty text has no lines at all, not one empty line.
  EXPECT_EQ(diff_split(""), std::vector<DiffLine>{});
  EXPECT_EQ(diff_split("a\n"), (std::vector<DiffLine>{{"a", true}}));
  EXPECT_EQ(diff_split("a\n\nb"), (std::vector<DiffLine>{{"a", true}, {"", true}, {"b", false}}));
}

struct FirstCase {
  const char* name;
  const char* expected;
  const char* actual;
  // A blank in front marks a line common to both, "-" one from expected and "+" one from actual.
  // Equal texts give an empty list.
  std::vector<std::string> shown;
};

TEST(DiffFirst, ShowsTheFirstPlaceThatDiffers) {
  // Context comes only from before the difference, so the equal "d" after "-c", "+X" is not shown.
  // In "line left out" the "c" of actual is matched with the later "c" of expected, which leaves
  // "-b" alone.
  const FirstCase cases[] = {
      {"equal", "a\nb\n", "a\nb\n", {}},
      {"both empty", "", "", {}},
      {"changed line", "a\nb\nc\nd\n", "a\nb\nX\nd\n", {" a", " b", "-c", "+X"}},
      {"two lines of context at most", "1\n2\n3\n4\n", "1\n2\n3\nX\n", {" 2", " 3", "-4", "+X"}},
      {"missing line end", "a\n", "a", {"-a", "+a [no line end]"}},
      {"trailing blank", "a\n", "a \n", {"-a", "+a\u00b7"}},
      {"nothing printed", "a\nb\n", "", {"-a", "-b"}},
      {"extra line at the end", "a\n", "a\nb\n", {" a", "+b"}},
      {"line left out", "a\nb\nc\n", "a\nc\n", {" a", "-b"}},
      {"only the first of two differences", "a\nb\nc\nd\n", "X\nb\nc\nY\n", {"-a", "+X"}},
  };
  for (const FirstCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diff_first(c.expected, c.actual), c.shown);
  }
}

TEST(DiffFirst, CutsALongDifference) {
  std::string expected, actual;
  for (int i = 0; i < 500; ++i) actual += "y\n";
  expected = "n\n";
  std::vector<std::string> shown = diff_first(expected, actual);
  // The one expected line, then kMaxShownLines of the 500 extra ones, then the note about the cut.
  ASSERT_EQ(shown.size(), 1 + kMaxShownLines + 1);
  EXPECT_EQ(shown.front(), "-n");
  EXPECT_EQ(shown[1], "+y");
  EXPECT_EQ(shown.back(), "+ ... (more lines not shown)");
}

TEST(DiffShow, ShowsTheLastLinesOfALongText) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "line " + std::to_string(i) + "\n";
  // This makes 31 lines, the last without a newline. With 11 left out, 20 are shown, whichever end
  // is cut.
  text += "cut";
  // The flag chooses the end that is kept: true keeps the last lines and puts the note first,
  // false keeps the first lines and puts the note last.
  std::vector<std::string> tail = diff_show(text, true);
  ASSERT_EQ(tail.size(), 1 + kMaxShownLines);
  EXPECT_EQ(tail.front(), "| ... (11 lines before)");
  EXPECT_EQ(tail.back(), "| cut [no line end]");
  std::vector<std::string> head = diff_show(text, false);
  EXPECT_EQ(head.front(), "| line 0");
  EXPECT_EQ(head.back(), "| ... (11 more lines)");
  EXPECT_EQ(diff_show("", true), std::vector<std::string>{});
}

}  // namespace
}  // namespace tami
