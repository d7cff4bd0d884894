// The comparison is exact, byte for byte, line end included; what this module
// adds is the showing: a reader must see a trailing blank or a missing line
// end, which a terminal draws as nothing.
#include "check/diff.h"

#include <algorithm>

namespace tami {

namespace {

// Lines of each side searched for the first difference's end: a wider search
// costs its square, and a longer difference is shown cut anyway.
constexpr std::size_t kSearchWindow = 200;
constexpr std::size_t kContextLines = 2;

bool mIsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

std::string mEscapeControls(std::string_view text) {
  std::string out;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (!mIsControl(c)) {
      out += ch;
      continue;
    }
    constexpr std::string_view kHex = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The lengths of the longest common subsequences of every pair of suffixes of
// e and a, so that a walk from the start can follow one longest match.
std::vector<std::vector<std::size_t>> mCommonSuffixLengths(const std::vector<DiffLine>& e,
                                                           const std::vector<DiffLine>& a) {
  std::vector<std::vector<std::size_t>> len(e.size() + 1, std::vector<std::size_t>(a.size() + 1, 0));
  for (std::size_t i = e.size(); i-- > 0;)
    for (std::size_t j = a.size(); j-- > 0;)
      len[i][j] = e[i] == a[j] ? len[i + 1][j + 1] + 1 : std::max(len[i + 1][j], len[i][j + 1]);
  return len;
}

// The start of a long line, cut before a UTF-8 continuation byte so that no
// character is shown in half.
std::string_view mCutToShow(std::string_view text) {
  if (text.size() <= kMaxShownLineBytes) return text;
  std::size_t cut = kMaxShownLineBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return text.substr(0, cut);
}

// Built by appending: `"x" + std::string` trips a false -Wrestrict in g++ 12.
std::string mPrefixed(std::string_view prefix, const std::string& text) {
  std::string out(prefix);
  out += text;
  return out;
}

// One side of a difference, cut to kMaxShownLines; `runsOn` when the side goes
// on past the lines searched.
void mAppendSide(std::vector<std::string>& out, const std::vector<DiffLine>& lines, char sign, bool runsOn) {
  std::size_t shown = std::min(lines.size(), kMaxShownLines);
  for (std::size_t i = 0; i < shown; ++i) out.push_back(mPrefixed(std::string_view(&sign, 1), diff_mark(lines[i])));
  std::size_t hidden = lines.size() - shown;
  if (hidden == 0 && !runsOn) return;
  out.push_back(std::string(1, sign) + " ... (" + (runsOn ? std::string("more") : std::to_string(hidden)) +
                " lines not shown)");
}

}  // namespace

std::vector<DiffLine> diff_split(std::string_view text) {
  std::vector<DiffLine> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.push_back({std::string(text), false});
      break;
    }
    lines.push_back({std::string(text.substr(0, end)), true});
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string diff_mark(const DiffLine& line) {
  std::string_view text = line.text;
  std::size_t body = text.find_last_not_of(" \t") + 1;  // npos + 1 is 0: a line of blanks only
  std::string out = mEscapeControls(mCutToShow(text.substr(0, body)));
  if (body > kMaxShownLineBytes) out += " ... (" + std::to_string(body - mCutToShow(text).size()) + " bytes more)";
  for (char c : text.substr(body)) out += c == ' ' ? kTrailingSpaceMark : kTrailingTabMark;
  if (!line.ended) {
    out += ' ';
    out += kNoLineEndMark;
  }
  return out;
}

std::vector<std::string> diff_first(std::string_view expected, std::string_view actual) {
  std::vector<DiffLine> e = diff_split(expected), a = diff_split(actual);
  std::size_t same = 0;
  while (same < e.size() && same < a.size() && e[same] == a[same]) ++same;
  if (same == e.size() && same == a.size()) return {};

  std::vector<std::string> out;
  for (std::size_t i = same - std::min(same, kContextLines); i < same; ++i)
    out.push_back(mPrefixed(" ", diff_mark(e[i])));
  std::vector<DiffLine> eWindow(e.begin() + static_cast<std::ptrdiff_t>(same),
                                e.begin() + static_cast<std::ptrdiff_t>(std::min(e.size(), same + kSearchWindow)));
  std::vector<DiffLine> aWindow(a.begin() + static_cast<std::ptrdiff_t>(same),
                                a.begin() + static_cast<std::ptrdiff_t>(std::min(a.size(), same + kSearchWindow)));
  auto len = mCommonSuffixLengths(eWindow, aWindow);
  // Walk one longest match up to its first equal line: what lies before it is
  // the first difference.
  std::vector<DiffLine> gone, added;
  std::size_t i = 0, j = 0;
  bool resynced = false;
  while (!resynced && (i < eWindow.size() || j < aWindow.size())) {
    if (i < eWindow.size() && j < aWindow.size() && eWindow[i] == aWindow[j])
      resynced = true;
    else if (j == aWindow.size() || (i < eWindow.size() && len[i + 1][j] >= len[i][j + 1]))
      gone.push_back(eWindow[i++]);
    else
      added.push_back(aWindow[j++]);
  }
  mAppendSide(out, gone, '-', !resynced && same + i < e.size());
  mAppendSide(out, added, '+', !resynced && same + j < a.size());
  return out;
}

std::vector<std::string> diff_show(std::string_view text, bool tail) {
  std::vector<DiffLine> lines = diff_split(text);
  std::size_t shown = std::min(lines.size(), kMaxShownLines);
  std::size_t first = tail ? lines.size() - shown : 0;
  std::vector<std::string> out;
  if (first > 0) out.push_back("| ... (" + std::to_string(first) + " lines before)");
  for (std::size_t i = first; i < first + shown; ++i) out.push_back(mPrefixed("| ", diff_mark(lines[i])));
  if (first + shown < lines.size()) out.push_back("| ... (" + std::to_string(lines.size() - shown) + " more lines)");
  return out;
}

}  // namespace tami
