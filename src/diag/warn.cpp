// The warnings: traps the console compiles without a report, or reports
// without saying what Tamrel writes instead. Each is read from the tokens the
// compile saw and the outline, never by parsing again; each says what it
// found, why it matters and the mend.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string_view>

#include "compiler/parser.h"
#include "diag/diag_internal.h"
#include "lexer/lex.h"

namespace tami::diag {

namespace {

using Line = std::pair<std::size_t, std::size_t>;  // [first, end) of a line's tokens

struct Pass {
  const std::vector<Token>& t;
  Result& out;
  std::vector<Line> lines;

  // Takes just the file and range from at, so checks that start from a Symbol or a Use pass a
  // Token with those two set.
  void warn(const char* name, const Token& at, std::string text, std::string explanation, std::string mend) {
    out.warnings.push_back({name, at.file, at.range, std::move(text), std::move(explanation), std::move(mend)});
  }
  // Null past the last token. An index can be valid here and still lie beyond the current line, so
  // callers also compare it with the line's end.
  const Token* token(std::size_t i) const { return i < t.size() ? &t[i] : nullptr; }
};

std::string mPlace(const std::string& file, const Range& r) { return file + ":" + std::to_string(r.start.line + 1); }

bool mIsComparison(int code) { return parser_operatorLevel(code) == OperatorLevel::comparison; }

// True when b starts exactly where a ends: the two signs of == pass, those of = = do not.
bool mAdjacent(const Token& a, const Token& b) {
  return a.file == b.file && a.range.end.line == b.range.start.line && a.range.end.character == b.range.start.character;
}

std::vector<Line> mLines(const std::vector<Token>& t) {
  std::vector<Line> lines;
  std::size_t start = 0;
  // i runs up to t.size() so that a last line without TK_eol is closed too. A run without tokens
  // is skipped, so each Line holds at least one token, and the checks read t[line.first] without
  // asking.
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i].code != TK_eol && t[i].code != TK_eof) continue;
    if (i > start) lines.push_back({start, i});
    start = i + 1;
  }
  return lines;
}

// The tokens' text as written; a long one is cut, so that no warning grows
// with its line.
std::string mText(const Pass& p, std::size_t from, std::size_t to) {
  constexpr std::size_t kMaxText = 80;
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    // Tokens that touch stay joined and any gap becomes one space, so the result can differ from
    // the source in its blanks.
    if (i > from && !mAdjacent(p.t[i - 1], p.t[i])) out += ' ';
    out += p.t[i].text;
    if (out.size() > kMaxText) return out.substr(0, kMaxText) + "...";
  }
  return out;
}

// --- a comparison as an operand of and/or ---
struct Segment {
  // The first comparison, and below it the first and/or, met at one parenthesis depth since the
  // last comma or assignment; null until seen.
  const Token* comparison = nullptr;
  const Token* logical = nullptr;
};

void mCheckSegment(Pass& p, const Segment& s) {
  if (!s.comparison || !s.logical) return;
  p.warn("compare-in-and-or", *s.logical,
         "`" + s.logical->text + "` binds more tightly than `" + s.comparison->text +
             "`: the comparison takes the whole `" + s.logical->text + "` as its operand",
         "`and` and `or` bind more tightly than the comparisons, so `x > 3 and x < 10` reads as "
         "`x > (3 and x) < 10` and the test is silently wrong.",
         "put each comparison in parentheses: (x > 3) and (x < 10)");
}

// Keeps one Segment per open parenthesis. In x > 3 and x < 10 the single segment gets both the >
// and the and, and is reported. In (x > 3) and (x < 10) each inner segment holds a comparison
// alone and the outer one just the and, so nothing is.
void mCompareInLogical(Pass& p, Line line) {
  std::vector<Segment> open(1);
  for (std::size_t i = line.first; i < line.second; ++i) {
    const Token& k = p.t[i];
    if (k.code == TK_lparen) {
      open.emplace_back();
    } else if (k.code == TK_rparen && open.size() > 1) {
      // The group is judged and dropped by itself, so its comparison does not reach the outer
      // segment. The size test above leaves a surplus closing parenthesis without effect.
      mCheckSegment(p, open.back());
      open.pop_back();
    } else if (k.code == TK_comma || k.code == TK_assign) {
      // A comma or an assignment separates expressions: what stands on one side is no operand of
      // an operator on the other.
      mCheckSegment(p, open.back());
      open.back() = Segment{};
    } else if (mIsComparison(k.code) && !open.back().comparison) {
      open.back().comparison = &k;
    } else if ((k.code == TK_and_ || k.code == TK_or_) && !open.back().logical) {
      open.back().logical = &k;
    }
  }
  // Covers the outermost level and any parentheses still open at the line's end.
  for (const Segment& s : open) mCheckSegment(p, s);
}

// --- two conds in a row whose tests exclude each other, the first block
// assigning what the second reads: the learner meant else ---
int mOpposite(int code) {
  // Each pair splits the numbers in two: of x < c and x >= c exactly one holds. The mapping goes
  // both ways, so mExclude needs to test it in one direction only.
  switch (code) {
    case TK_equal: return TK_notequal;
    case TK_notequal: return TK_equal;
    case TK_less: return TK_greatereq;
    case TK_greatereq: return TK_less;
    case TK_greater: return TK_lesseq;
    case TK_lesseq: return TK_greater;
    default: return -1;
  }
}

// One comparison of a test: the texts on each side, and the right side's
// value where it is a number literal.
struct Comparison {
  // Compared token by token, so spacing does not matter but order does: n + 1 and 1 + n count as
  // different sides.
  std::vector<std::string> left, right;
  int op = -1;
  bool constant = false;
  // Meaningful only while constant is true.
  double value = 0;
};

// A cond's test as the comparisons that must all hold: one, or several
// parenthesised ones joined by and. Parts of another shape are left out.
struct Test {
  // A part left out cannot make a found exclusion wrong, since the comparisons kept must still all
  // hold for the test to be true. The names below also come from the parts left out.
  std::vector<Comparison> all;
  std::vector<std::string> names;  // every name it reads
  std::string text;
  const Token* head = nullptr;
};

bool mNumberOf(const Pass& p, std::size_t from, std::size_t to, double& value) {
  // Accepts one literal, or a minus and a literal: -5 is two tokens, k is the 5 and value ends as
  // -5. Anything longer, such as 2 + 3, is no constant here and leaves value untouched.
  bool negative = to - from == 2 && p.t[from].code == TK_minus;
  if (to - from != (negative ? 2u : 1u)) return false;
  const Token& k = p.t[to - 1];
  if (k.code != TK_int_literal && k.code != TK_rat_literal) return false;
  value = k.code == TK_int_literal ? k.ival : std::strtod(k.text.c_str(), nullptr);
  if (negative) value = -value;
  return true;
}

// [from, to) as one comparison at depth 0.
bool mComparison(const Pass& p, std::size_t from, std::size_t to, Comparison& c) {
  int depth = 0;
  std::size_t at = to;
  for (std::size_t i = from; i < to; ++i) {
    const Token& k = p.t[i];
    depth += k.code == TK_lparen ? 1 : k.code == TK_rparen ? -1 : 0;
    if (depth != 0 || !mIsComparison(k.code)) continue;
    // A second comparison at depth 0 means the range is no single comparison. One inside
    // parentheses was passed over above and becomes part of an operand's text.
    if (at != to) return false;
    at = i;
  }
  if (at == to || at == from || at + 1 == to) return false;
  c.op = p.t[at].code;
  for (std::size_t i = from; i < to; ++i)
    if (i != at) (i < at ? c.left : c.right).push_back(p.t[i].text);
  c.constant = mNumberOf(p, at + 1, to, c.value);
  return true;
}

// Whether [from, to) is one parenthesised group.
bool mWrapped(const Pass& p, std::size_t from, std::size_t to) {
  if (to - from < 2 || p.t[from].code != TK_lparen || p.t[to - 1].code != TK_rparen) return false;
  int depth = 0;
  for (std::size_t i = from; i < to; ++i) {
    depth += p.t[i].code == TK_lparen ? 1 : p.t[i].code == TK_rparen ? -1 : 0;
    // The first parenthesis closes before the end, as in (a) and (b), whose outer tokens pass the
    // test above without being a pair.
    if (depth == 0 && i + 1 < to) return false;
  }
  return true;
}

bool mSplitTest(const Pass& p, Line line, Test& test) {
  if (p.t[line.first].code != TK_cond) return false;
  test = Test{};
  test.head = &p.t[line.first];
  // Each cut is the index after an and, so part c is [cuts[c], cuts[c + 1] - 1). For cond (a = 1)
  // and (b = 2), with cond at 0 and the line ending at 12, the cuts are 1, 7 and 13 and the parts
  // [1, 6) and [7, 12).
  std::vector<std::size_t> cuts{line.first + 1};
  int depth = 0;
  for (std::size_t i = line.first + 1; i < line.second; ++i) {
    const Token& k = p.t[i];
    depth += k.code == TK_lparen ? 1 : k.code == TK_rparen ? -1 : 0;
    if (k.code == TK_identifier) test.names.push_back(k.text);
    if (depth == 0 && k.code == TK_and_) cuts.push_back(i + 1);
  }
  // One past the end, as if another and stood there, so that the - 1 below fits the last part too.
  cuts.push_back(line.second + 1);
  test.text = mText(p, line.first + 1, line.second);
  for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
    std::size_t from = cuts[c], to = cuts[c + 1] - 1;
    bool wrapped = mWrapped(p, from, to);
    // Without parentheses, and takes the comparisons' operands: no conjunction.
    if (cuts.size() > 2 && !wrapped) return false;
    Comparison one;
    // Strips one pair of parentheses, because mComparison looks for its operator at depth 0. A
    // part it rejects, such as an or of two groups, is dropped.
    if (mComparison(p, from + (wrapped ? 1 : 0), to - (wrapped ? 1 : 0), one)) test.all.push_back(std::move(one));
  }
  return !test.all.empty();
}

bool mHolds(int op, double x, double c) {
  switch (op) {
    case TK_equal: return x == c;
    case TK_notequal: return x != c;
    case TK_less: return x < c;
    case TK_lesseq: return x <= c;
    case TK_greater: return x > c;
    default: return x >= c;
  }
}

// Two comparisons of the same left side that no value satisfies together.
bool mExclude(const Comparison& a, const Comparison& b) {
  if (a.left != b.left) return false;
  // The same operands with the complementary operator exclude each other even when the right side
  // is no number, as x = y and x <> y.
  if (a.right == b.right && b.op == mOpposite(a.op)) return true;
  if (!a.constant || !b.constant) return false;
  // The sets are points and half-lines: they meet, if at all, at one of these.
  double lo = std::min(a.value, b.value), hi = std::max(a.value, b.value);
  // For x < 3 and x > 5 the points are 2, 3, 4, 5 and 6, and none satisfies both. For x > 3 and x
  // < 5 the midpoint 4 does, so the two can hold together. The outermost points stand for the
  // half-lines that run beyond both values.
  for (double x : {lo - 1, lo, (lo + hi) / 2, hi, hi + 1})
    if (mHolds(a.op, x, a.value) && mHolds(b.op, x, b.value)) return false;
  return true;
}

bool mExclusive(const Test& a, const Test& b) {
  // One excluding pair is enough, since each test needs all of its comparisons.
  for (const Comparison& x : a.all)
    for (const Comparison& y : b.all)
      if (mExclude(x, y)) return true;
  return false;
}

// Whether n <- value makes a comparison of the test false for sure: its left
// side is n, or n mod k, and its right side a number.
bool mMadeFalse(const Test& test, const std::string& name, double value) {
  for (const Comparison& c : test.all) {
    if (!c.constant) continue;
    double x = value;
    // For n <- 4 and the test n mod 2 = 1, x becomes 4 % 2 = 0, and 0 = 1 fails, so the assignment
    // cannot make the test true. A zero divisor or a value with a fraction proves nothing and is
    // passed over.
    if (c.left.size() == 3 && c.left[0] == name && c.left[1] == "mod") {
      double k = std::strtod(c.left[2].c_str(), nullptr);
      if (k == 0 || value != static_cast<double>(static_cast<long long>(value))) continue;
      x = static_cast<double>(static_cast<long long>(value) % static_cast<long long>(k));
    } else if (c.left != std::vector<std::string>{name}) {
      continue;
    }
    if (!mHolds(c.op, x, c.value)) return true;
  }
  // Not proven false, which is less than true: comparisons of other shapes or with other names
  // were not judged.
  return false;
}

// The name of a variable the test reads that a block's line assigns with a
// value that may make the test true, or empty.
std::string mAssignsTowards(const Pass& p, Line line, const Test& test) {
  auto reads = [&test](const std::string& name) {
    return std::find(test.names.begin(), test.names.end(), name) != test.names.end();
  };
  for (std::size_t i = line.first; i + 1 < line.second; ++i) {
    const Token& k = p.t[i];
    const Token& next = p.t[i + 1];
    // A value read at run time is unknown here, so it counts as one that may make the test true.
    if (k.code == TK_prim_cin && next.code == TK_identifier && reads(next.text)) return next.text;
    if (k.code != TK_identifier || next.code != TK_assign || !reads(k.text)) continue;
    double value = 0;
    // Only a bare number that fills the rest of the line can be judged. With the test n = 1, n <-
    // 0 is passed over and the scan goes on, while n <- n - 1 returns n.
    if (mNumberOf(p, i + 2, line.second, value) && mMadeFalse(test, k.text, value)) continue;
    return k.text;
  }
  return {};
}

void mExclusiveConds(Pass& p) {
  for (std::size_t l = 0; l < p.lines.size(); ++l) {
    Test first;
    if (!mSplitTest(p, p.lines[l], first)) continue;
    const Token& head = *first.head;
    std::size_t m = l + 1;
    // Skips the first cond's block, the deeper lines of the same file. m then stands on the line
    // right after it, so a statement between the two conds leaves them unpaired.
    for (; m < p.lines.size(); ++m) {
      const Token& start = p.t[p.lines[m].first];
      if (start.file != head.file || start.indent <= head.indent) break;
    }
    Test second;
    if (m >= p.lines.size() || !mSplitTest(p, p.lines[m], second)) continue;
    const Token& other = *second.head;
    if (other.file != head.file || other.indent != head.indent || !mExclusive(first, second)) continue;
    std::string assigned;
    // Stops at the first line of the block that assigns towards the second test. With none, the
    // pair passes as a plain either-or and goes unreported.
    for (std::size_t b = l + 1; b < m && assigned.empty(); ++b) assigned = mAssignsTowards(p, p.lines[b], second);
    if (assigned.empty()) continue;
    p.warn("exclusive-conds", other,
           "this test and the one of the `cond` at " + mPlace(head.file, head.range) +
               " cannot both hold, but that block assigns `" + assigned +
               "`, which this test reads: both blocks can run",
           "Tamrel has no else: a second `cond` whose test excludes the first one's runs whenever the first block "
           "made its test true, as in a collatz step that halves n and then multiplies it.",
           "keep the first test's result before its block: def first: rat <- " + first.text +
               ", then cond first and cond first = 0");
  }
}

// --- labels: defined twice, or jumped to from another routine ---
void mLabels(Pass& p) {
  std::map<std::string, const Symbol*> first;
  for (const Symbol& s : p.out.symbols) {
    if (s.kind != SymbolKind::label) continue;
    // emplace keeps the first definition, so a third one is also reported against the first, not
    // the second.
    auto [it, added] = first.emplace(s.name, &s);
    if (added) continue;
    Token at;
    at.file = s.file;
    at.range = s.range;
    p.warn("label-twice", at,
           "label `" + s.name + "` is defined again; the first is at " + mPlace(it->second->file, it->second->range),
           "A label belongs to the whole program: the later definition silently moves it, and every goto "
           "jumps there, also one meant for the first.",
           "give each label its own name");
  }
  // A goto with its label in its own routine is passed over, as is one outside any routine. A
  // label found nowhere is left to mGotoNowhere, so one goto gets at most one of the two warnings.
  for (const Use& u : p.out.uses) {
    if (!u.label || u.routine.empty()) continue;
    const Symbol* here = nullptr;
    const Symbol* elsewhere = nullptr;
    for (const Symbol& s : p.out.symbols) {
      if (s.kind != SymbolKind::label || s.name != u.name) continue;
      if (s.routine == u.routine)
        here = &s;
      else if (!elsewhere)
        elsewhere = &s;
    }
    if (here || !elsewhere) continue;
    Token at;
    at.file = u.file;
    at.range = u.range;
    std::string where =
        elsewhere->routine.empty() ? std::string("outside any routine") : "in routine `" + elsewhere->routine + "`";
    p.warn("goto-other-routine", at,
           "label `" + u.name + "` is defined " + where + " (" + mPlace(elsewhere->file, elsewhere->range) +
               "), not in `" + u.routine + "`",
           "A goto never leaves its routine cleanly: it lands among the other routine's statements with this "
           "routine's variables and return place, which ends in wrong values or R11.",
           "call the other routine instead, or give this routine a label of its own");
  }
}

// --- words and operators of other languages ---
struct Foreign {
  std::string_view word;
  // Used twice by mForeignWord: inside the explanation and alone as the mend, so it must read well
  // in both places.
  const char* tamrel;
};
// mOpensBlock reads this table too: a line that begins with one of these words counts as opening a
// block, so a new entry also silences deeper-indent on the line below it.
constexpr Foreign kForeignWords[] = {
    {"if", "cond TEST, with the block indented below"},
    {"else", "a second cond with the opposite test (Tamrel has no else)"},
    {"while", "loop TEST, with the block indented below"},
    {"for", "def i: int <- 1, then loop i <= n with i <- i + 1 at the end of its block"},
    {"print", "_prim_cout VALUE (and & nl for a line end)"},
    {"function", "rout NAME: TYPE (PARAMETER: TYPE)"},
};

// --- a goto whose label is defined nowhere ---
void mGotoNowhere(Pass& p) {
  for (const Use& u : p.out.uses) {
    if (!u.label) continue;
    // A label in any routine counts here; whether it stands in the goto's own routine is for
    // mLabels to judge.
    bool defined = std::any_of(p.out.symbols.begin(), p.out.symbols.end(),
                               [&u](const Symbol& s) { return s.kind == SymbolKind::label && s.name == u.name; });
    if (defined) continue;
    Token at;
    at.file = u.file;
    at.range = u.range;
    p.warn("goto-nowhere", at, "label `" + u.name + "` is defined nowhere",
           "The program compiles, but a run that reaches this goto ends with R02 (Jump was not defined by a "
           "label).",
           "mark the statement to jump to with #" + u.name + ", or correct the name");
  }
}

// --- a main with parameters ---
void mMainParameters(Pass& p) {
  const Symbol* main = nullptr;
  std::size_t count = 0;
  for (const Symbol& s : p.out.symbols) {
    if (s.kind == SymbolKind::routine && s.name == "main" && !main) main = &s;
    // Parameters are tied to main by their routine's name, so one pass finds both whichever comes
    // first.
    if (s.kind == SymbolKind::parameter && s.routine == "main") ++count;
  }
  if (!main || count == 0) return;
  Token at;
  at.file = main->file;
  at.range = main->range;
  p.warn("main-parameters", at, "`main` takes parameters, but a run calls it with none",
         "The run starts by calling main without arguments, so its first parameter pops from an empty stack: "
         "the run ends at once with R05 (Attempted to pop from empty stack), which the console reports at line "
         "0 of " +
             main->file + ".",
         "give main no parameters and read its values with _prim_cin, or pass them to a routine main calls");
}

// --- a line indented deeper than the line before it that opens no block ---
bool mOpensBlock(const Pass& p, Line line) {
  // Each label before the statement is two tokens, the hash and its name: in #a cond x the step
  // from 0 to 2 lands on cond.
  std::size_t i = line.first;
  while (i + 1 < line.second && p.t[i].code == TK_hash) i += 2;
  if (i >= line.second) return false;  // labels alone
  int code = p.t[i].code;
  // Another language's opener has its own warning (foreign-word).
  bool foreign = code == TK_identifier && std::any_of(std::begin(kForeignWords), std::end(kForeignWords),
                                                      [&](const Foreign& f) { return f.word == p.t[i].text; });
  return code == TK_cond || code == TK_loop || code == TK_rout || foreign;
}

void mDeeperIndent(Pass& p) {
  for (std::size_t l = 1; l < p.lines.size(); ++l) {
    const Token& before = p.t[p.lines[l - 1].first];
    const Token& last = p.t[p.lines[l - 1].second - 1];
    const Token& k = p.t[p.lines[l].first];
    // A text over a line end leaves the line before without an indentation of its own.
    bool comparable =
        k.first && before.first && k.file == before.file && last.range.end.line == before.range.start.line;
    // The comparison is with the line just above, so a run of lines at the same depth is reported
    // once: indents 0, 4, 4 warn at the first 4 alone.
    if (!comparable || k.indent <= before.indent || mOpensBlock(p, p.lines[l - 1])) continue;
    p.warn("deeper-indent", k, "this line is indented deeper than the line before it, which opens no block",
           "Only cond, loop and rout open a block. A deeper line goes on with the same statements, in a scope of "
           "its own: a name it defines is forgotten at the next shallower line.",
           "indent it as the line before it, or put the cond or loop it belongs to above it");
  }
}

// --- ^ after *, / or a prefix minus, without parentheses ---
bool mEndsValue(int code) {
  // A minus after one of these is a subtraction; after anything else it is a prefix. mPowerAfter
  // and mPowerGrouping both rely on this to tell the two apart.
  return code == TK_identifier || code == TK_int_literal || code == TK_rat_literal || code == TK_str_literal ||
         code == TK_rparen;
}

// The index of the parenthesis that matches the one at i, scanning in step
// (+1 from "(", -1 from ")"); end when there is none.
std::size_t mMatch(const Pass& p, std::size_t i, int step, Line line) {
  int depth = 0;
  for (std::size_t j = i; j >= line.first && j < line.second;
       j = static_cast<std::size_t>(static_cast<long long>(j) + step)) {
    depth += p.t[j].code == TK_lparen ? 1 : p.t[j].code == TK_rparen ? -1 : 0;
    if (depth == 0) return j;
    // j is unsigned, so the backward scan stops here instead of stepping below the first token.
    // The line's end then serves as the mark for no match.
    if (j == line.first && step < 0) break;
  }
  return line.second;
}

// The first token of the factor that ends just before i.
std::size_t mFactorStart(const Pass& p, std::size_t i, Line line) {
  // Needs i above line.first, which mPowerGrouping checks before it passes a caret on. For f(2) ^
  // 3 the caret is at 4, the parenthesis at 3 matches the one at 1, and the name before that makes
  // the result 0.
  std::size_t j = i - 1;
  if (p.t[j].code == TK_rparen) {
    j = mMatch(p, j, -1, line);
    if (j == line.second) return j;
    if (j > line.first && p.t[j - 1].code == TK_identifier) --j;  // a call
  }
  return j;
}

// One past the factor that starts at i.
std::size_t mFactorEnd(const Pass& p, std::size_t i, Line line) {
  // Steps over a prefix minus and a call's name to the token that decides the end. For an
  // unmatched parenthesis or a caret that ends the line, i is already line.second, and the
  // std::min keeps the result there.
  if (i < line.second && p.t[i].code == TK_minus) ++i;
  if (i + 1 < line.second && p.t[i].code == TK_identifier && p.t[i + 1].code == TK_lparen) ++i;
  if (i < line.second && p.t[i].code == TK_lparen) i = mMatch(p, i, 1, line);
  return std::min(i + 1, line.second);
}

// termStart is where the caret's term begins and lastProduct its last * or /, or line.second for
// none. In 2 * 3 ^ 2 they are 0 and 1 and the caret is 3: groups becomes (2 * 3) ^ 2 and the mend
// 2 * (3 ^ 2). In -3 ^ 2 there is no product but negated is true, which gives (-3) ^ 2 and -(3 ^
// 2).
void mPowerAfter(Pass& p, std::size_t caret, std::size_t termStart, std::size_t lastProduct, Line line) {
  std::size_t end = mFactorEnd(p, caret + 1, line);
  std::string power = mText(p, caret, end);
  std::size_t factor = mFactorStart(p, caret, line);
  if (factor == line.second) return;
  // The minus is a prefix when it begins the line or follows a token that ends no value. In a - 3
  // ^ 2 it follows a, so nothing is negated and no warning is due.
  bool negated = factor > line.first && p.t[factor - 1].code == TK_minus &&
                 (factor - 1 == line.first || !mEndsValue(p.t[factor - 2].code));
  if (lastProduct == line.second && !negated) return;
  bool product = lastProduct != line.second;
  std::string groups = "(";
  groups += mText(p, product ? termStart : factor - 1, caret);
  groups += ") " + power;
  std::string mend = "write ";
  mend += product ? mText(p, termStart, lastProduct + 1) + " (" + mText(p, lastProduct + 1, caret)
                  : "-(" + mText(p, factor, caret);
  mend += " " + power + ")";
  std::string text = "`";
  text += mText(p, product ? termStart : factor - 1, end);
  text += "` groups as `" + groups + "`: the power is taken of the ";
  text += product ? "whole product" : "negated value";
  p.warn("power-grouping", p.t[caret], text,
         "`^` binds like `*` and `/`, from the left, and after a prefix minus: 2 * 3 ^ 2 computes (2 * 3) ^ 2 = "
         "36, not 18, and -3 ^ 2 computes 9, not -9.",
         mend);
}

void mPowerGrouping(Pass& p, Line line) {
  // Per parenthesis depth: where its current term starts and its last * or /.
  std::vector<std::pair<std::size_t, std::size_t>> terms{{line.first, line.second}};
  for (std::size_t i = line.first; i < line.second; ++i) {
    int code = p.t[i].code;
    // Both names refer into terms, so nothing may use them after the push or the pop below.
    auto& [start, product] = terms.back();
    if (code == TK_lparen) {
      terms.push_back({i + 1, line.second});
    } else if (code == TK_rparen) {
      if (terms.size() > 1) terms.pop_back();
    } else if (code == TK_star || code == TK_slash) {
      // The latest one is kept, because the mend opens its parenthesis right after it: 2 * 3 * 4 ^
      // 2 becomes 2 * 3 * (4 ^ 2).
      product = i;
    } else if (code == TK_caret && i > line.first) {
      mPowerAfter(p, i, start, product, line);
      product = line.second;  // one warning for a chain of powers
    } else if (code != TK_and_ && code != TK_mod && !mEndsValue(code) && code != TK_int && code != TK_rat &&
               code != TK_str && !(code == TK_minus && (i == line.first || !mEndsValue(p.t[i - 1].code)))) {
      // Anything else ends the term: + - or & , <- the comparisons and the statement's keyword.
      start = i + 1;
      product = line.second;
    }
  }
}

// --- an int literal outside the int range ---
void mIntRange(Pass& p) {
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    const Token& k = p.t[i];
    // The sign is a token of its own, and 2147483648 is in range only behind a minus, so the token
    // before the literal takes part in the test.
    bool negated = i > 0 && p.t[i - 1].code == TK_minus;
    if (k.code != TK_int_literal || lex_intLiteralFits(k.text, negated)) continue;
    p.warn("int-out-of-range", k,
           k.text + " does not fit in an int (-2147483648 to 2147483647): it becomes " + std::to_string(k.ival),
           "An int literal keeps only its low 32 bits, so the program computes with another number than "
           "the one written.",
           "write a number in the int range, or a rat (" + k.text + ".0) where its precision is enough");
  }
}

// --- a text that runs over a line end ---
void mTextOverLineEnd(Pass& p) {
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    const Token& k = p.t[i];
    if (k.code != TK_str_literal || k.range.end.line == k.range.start.line) continue;
    // The end of input inside a text is F04; the text is then never closed.
    bool closed = !(i + 1 < p.t.size() && p.t[i + 1].code == TK_eof);
    Token at = k;
    // Narrows the report to the one character that opens the text, where the mend applies, instead
    // of marking every line it ran over.
    at.range.end = at.range.start;
    at.range.end.character += 1;
    p.warn("text-over-line-end", at,
           "this text opened on line " + std::to_string(k.range.start.line + 1) + " and runs over the line end" +
               (closed ? " to line " + std::to_string(k.range.end.line + 1) : std::string(" and is never closed")),
           "A quote that is not closed on its line takes every following line into the text, and the reports "
           "then stand far below the missing quote.",
           "close the text on the line where it opens; join texts over lines with &");
  }
}

void mForeignWord(Pass& p, Line line) {
  const Token& k = p.t[line.first];
  const Token* next = p.token(line.first + 1);
  // Looks at the first word of a line alone, and passes print <- 3 as an assignment to a variable
  // of that name. next may lie past the line, hence the test on line.second.
  if (k.code != TK_identifier || (next && next->code == TK_assign && line.second > line.first + 1)) return;
  // A program may name its own routine or variable so.
  for (const Symbol& s : p.out.symbols)
    if (s.name == k.text) return;
  for (const Foreign& f : kForeignWords) {
    if (f.word != k.text) continue;
    p.warn("foreign-word", k, "`" + k.text + "` is not Tamrel", "Tamrel writes this as " + std::string(f.tamrel) + ".",
           f.tamrel);
  }
}

void mForeignOperators(Pass& p, Line line) {
  for (std::size_t i = line.first; i + 1 < line.second; ++i) {
    const Token& a = p.t[i];
    const Token& b = p.t[i + 1];
    // Two signs make a foreign operator only when they touch; with a blank between them they are
    // left alone.
    if (!mAdjacent(a, b)) continue;
    if (a.code == TK_equal && b.code == TK_equal)
      p.warn("foreign-word", a, "`==` is not Tamrel", "Tamrel compares with a single `=`.", "write a = b");
    // The ! arrives as an error token, so != is that token and an = that touches it.
    if (a.code == TK_error && a.text == "!" && b.code == TK_equal)
      p.warn("foreign-word", a, "`!=` is not Tamrel", "Tamrel writes not-equal as `<>`.", "write a <> b");
    if (a.code == TK_slash && b.code == TK_slash)
      p.warn("foreign-word", a, "`//` is not Tamrel", "A Tamrel comment starts with `{{` and runs to the line end.",
             "write {{ before the comment");
  }
  std::size_t s = line.first;
  if (p.t[s].code == TK_hash) s += 2;
  const Token* name = p.token(s);
  const Token* eq = p.token(s + 1);
  // The bound is tested first because name and eq may be null or lie past the line, as after a
  // lone label. A line that starts with cond or loop does not match, so its = stays a comparison.
  if (s + 1 < line.second && name->code == TK_identifier && eq->code == TK_equal)
    p.warn("foreign-word", *eq, "`=` compares in Tamrel; it does not assign",
           "Tamrel assigns with `<-`; `=` is the comparison.", "write " + name->text + " <- VALUE");
}

// For equal positions neither warning comes before the other, so the stable sort keeps the order
// in which the checks ran.
bool mBefore(const Warning& a, const Warning& b) {
  if (a.file != b.file) return a.file < b.file;
  if (a.range.start.line != b.range.start.line) return a.range.start.line < b.range.start.line;
  return a.range.start.character < b.range.start.character;
}

}  // namespace

// Needs r.symbols and r.uses filled beforehand, since the checks look names up in them; a label
// missing there would turn its gotos into goto-nowhere warnings.
void collectWarnings(const std::vector<Token>& tokens, Result& r) {
  Pass p{tokens, r, mLines(tokens)};
  for (Line line : p.lines) {
    mCompareInLogical(p, line);
    mForeignWord(p, line);
    mForeignOperators(p, line);
    mPowerGrouping(p, line);
  }
  mDeeperIndent(p);
  mGotoNowhere(p);
  mMainParameters(p);
  mExclusiveConds(p);
  mLabels(p);
  mIntRange(p);
  mTextOverLineEnd(p);
  // The line checks run first and the whole-program ones after them, so the warnings are out of
  // source order until here. The sort takes in all of r.warnings, also what it held before this
  // call.
  std::stable_sort(r.warnings.begin(), r.warnings.end(), mBefore);
}

}  // namespace tami::diag
