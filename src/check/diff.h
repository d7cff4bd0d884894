#pragma once
// How the checker shows texts to a reader: a line made visible (trailing blanks,
// a missing line end, control bytes) and the first place where a program's
// output departs from what was expected. The browser page's checker runs this
// code too (judge_entry.h), so a learner reads one notation wherever a case is checked.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tami {

// One line of a text, without its line end; `ended` is false only for a last
// line that has no line end.
struct DiffLine {
  std::string text;
  bool ended = true;
  friend bool operator==(const DiffLine&, const DiffLine&) = default;
};

inline constexpr std::string_view kTrailingSpaceMark = "\u00b7";  // ·
inline constexpr std::string_view kTrailingTabMark = "\u2192";    // →
inline constexpr std::string_view kNoLineEndMark = "[no line end]";
// Lines shown at most of each side of a difference, and of a text shown whole.
inline constexpr std::size_t kMaxShownLines = 20;
// Bytes shown at most of one line; the rest is counted.
inline constexpr std::size_t kMaxShownLineBytes = 300;

std::vector<DiffLine> diff_split(std::string_view text);
// The line as a terminal may show it: each trailing space and TAB marked, a
// control byte as \xNN, a long line cut, and the words of kNoLineEndMark
// after an unended line.
std::string diff_mark(const DiffLine& line);
// The first place where actual departs from expected, as the lines to print:
// up to two equal lines before it (" "), then the expected lines there ("-")
// and what came instead ("+"). Empty when the texts are equal.
std::vector<std::string> diff_first(std::string_view expected, std::string_view actual);
// A whole text as display lines "| ...", cut to its last kMaxShownLines lines
// (with a line saying how many came before) when `tail`, else to its first.
std::vector<std::string> diff_show(std::string_view text, bool tail);

}  // namespace tami
