// The warnings: traps the console compiles without a report, or reports
// without saying what Tamrel writes instead. Each is read from the tokens the
// compile saw and the outline, never by parsing again; each says what it
// found, why it matters and the mend.
#include <algorithm>
#include <map>
#include <string_view>

#include "diag/diag_internal.h"
#include "lexer/lex.h"

namespace tami::diag {

namespace {

using Line = std::pair<std::size_t, std::size_t>;  // [first, end) of a line's tokens

// What the checks share: the compile's tokens, the result they add to and the token lines. Both
// references must outlive the pass, and each Line holds indexes into t, not copies.
struct Pass {
  const std::vector<Token>& t;
  Result& out;
  std::vector<Line> lines;

  // Reads just the file and range of at, so a caller that has no real token can pass one made up
  // for its place, as mLabels does.
  void warn(const char* name, const Token& at, std::string text, std::string explanation, std::string mend) {
    out.warnings.push_back({name, at.file, at.range, std::move(text), std::move(explanation), std::move(mend)});
  }
  // Null past the last token of the compile, not past the end of a line: a caller that must stay
  // in its line checks line.second itself.
  const Token* token(std::size_t i) const { return i < t.size() ? &t[i] : nullptr; }
};

std::string mPlace(const std::string& file, const Range& r) { return file + ":" + std::to_string(r.start.line + 1); }

bool mIsComparison(int code) {
  return code == TK_equal || code == TK_notequal || code == TK_less || code == TK_greater || code == TK_lesseq ||
         code == TK_greatereq;
}

// True when b starts exactly where a ends, so `==` passes and `= =` does not.
bool mAdjacent(const Token& a, const Token& b) {
  return a.file == b.file && a.range.end.line == b.range.start.line && a.range.end.character == b.range.start.character;
}

// Cuts the tokens at TK_eol and TK_eof, which belong to no line. Blank lines are dropped, so each
// Line has at least one token and the checks may read p.t[line.first] untested. For a b eol eol c
// the result is [0,2) and [4,5).
std::vector<Line> mLines(const std::vector<Token>& t) {
  std::vector<Line> lines;
  std::size_t start = 0;
  // Runs one step past the last token, so that a last line without an end token is closed too; the
  // size test in the next line must therefore come before t[i].
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i].code != TK_eol && t[i].code != TK_eof) continue;
    if (i > start) lines.push_back({start, i});
    start = i + 1;
  }
  return lines;
}

// --- a comparison as an operand of and/or ---
struct Segment {
  // The first comparison and the first and/or met since the segment began, both pointing into the
  // token vector; null while none was met.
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

// Warns where a comparison and an and/or stand in the same segment at the same parenthesis depth.
// `x > 3 and x < 10` puts `>` and `and` into one segment and warns once, at `and`. In `(x > 3) and
// (x < 10)` the inner segments hold just a comparison and the outer one just the `and`, so nothing
// is reported.
void mCompareInLogical(Pass& p, Line line) {
  // One segment for each open parenthesis, above a bottom one for the text outside them. The size
  // test at `)` keeps the bottom one in place, so back() stays valid when a `)` has no partner.
  std::vector<Segment> open(1);
  for (std::size_t i = line.first; i < line.second; ++i) {
    const Token& k = p.t[i];
    if (k.code == TK_lparen) {
      open.emplace_back();
    } else if (k.code == TK_rparen && open.size() > 1) {
      mCheckSegment(p, open.back());
      open.pop_back();
    } else if (k.code == TK_comma || k.code == TK_assign) {
      // A comma or an assignment ends one expression and starts the next at the same depth, so a
      // comparison before it is not paired with an and/or after it.
      mCheckSegment(p, open.back());
      open.back() = Segment{};
    } else if (mIsComparison(k.code) && !open.back().comparison) {
      open.back().comparison = &k;
    } else if ((k.code == TK_and_ || k.code == TK_or_) && !open.back().logical) {
      open.back().logical = &k;
    }
  }
  // Covers the bottom segment and those whose parenthesis is still open at the line end.
  for (const Segment& s : open) mCheckSegment(p, s);
}

// --- a second cond with the opposite test after a block that changes its variable ---
int mOpposite(int code) {
  // The negation, not the mirror image: `<` pairs with `>=`, so exactly one of the two tests holds
  // for the same ints. -1 stands for no comparison.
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

// A cond's test split at its comparison: the texts on each side.
struct Test {
  // The sides are kept as token texts, so two tests can be compared without regard to spacing. op
  // is a token code, -1 until a comparison is found; head is the `cond` token, which gives the
  // place and indent.
  std::vector<std::string> left, right;
  int op = -1;
  const Token* head = nullptr;
};

// Splits at the first comparison outside parentheses: `cond n > 1` gives left {n}, op TK_greater,
// right {1}. False for a line that is no cond, for a test wholly in parentheses and for one with
// an empty side; test is then not to be used.
bool mSplitTest(const Pass& p, Line line, Test& test) {
  if (p.t[line.first].code != TK_cond) return false;
  test = Test{};
  test.head = &p.t[line.first];
  int depth = 0;
  for (std::size_t i = line.first + 1; i < line.second; ++i) {
    const Token& k = p.t[i];
    depth += k.code == TK_lparen ? 1 : k.code == TK_rparen ? -1 : 0;
    // Once op is set, a later comparison fails this check and goes into right as plain text.
    if (depth == 0 && mIsComparison(k.code) && test.op < 0) {
      test.op = k.code;
      continue;
    }
    (test.op < 0 ? test.left : test.right).push_back(k.text);
  }
  return test.op >= 0 && !test.left.empty() && !test.right.empty();
}

// The names a test reads that a block's line assigns.
bool mAssigns(const Pass& p, Line line, const Test& test) {
  auto reads = [&test](const std::string& name) {
    return std::find(test.left.begin(), test.left.end(), name) != test.left.end() ||
           std::find(test.right.begin(), test.right.end(), name) != test.right.end();
  };
  // Stops one short of the line end, so that next is still a token of this line.
  for (std::size_t i = line.first; i + 1 < line.second; ++i) {
    const Token& k = p.t[i];
    const Token& next = p.t[i + 1];
    // An assignment counts when the identifier stands directly before the assign token, and an
    // input when it directly follows _prim_cin.
    if (k.code == TK_identifier && next.code == TK_assign && reads(k.text)) return true;
    if (k.code == TK_prim_cin && next.code == TK_identifier && reads(next.text)) return true;
  }
  return false;
}

std::string mJoin(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += (out.empty() ? "" : " ") + t;
  return out;
}

// For each cond, walks over its deeper-indented block and tests the first line after it. With
// `cond n > 1`, a block line `n <- n - 1` and then `cond n <= 1`, the second cond is reported.
// Conds inside a block get their own turn as first, since the outer loop moves on by one line, not
// by one block.
void mOppositeConds(Pass& p) {
  for (std::size_t l = 0; l < p.lines.size(); ++l) {
    Test first;
    if (!mSplitTest(p, p.lines[l], first)) continue;
    const Token& head = *first.head;
    bool assigned = false;
    std::size_t m = l + 1;
    for (; m < p.lines.size(); ++m) {
      const Token& start = p.t[p.lines[m].first];
      // The first line that is not indented deeper, or is from another file, ends the block; m
      // then stands on the candidate for the second cond, or at lines.size() if there is none.
      if (start.file != head.file || start.indent <= head.indent) break;
      assigned = assigned || mAssigns(p, p.lines[m], first);
    }
    Test second;
    // The bound on m must be tested before p.lines[m] is read.
    if (!assigned || m >= p.lines.size() || !mSplitTest(p, p.lines[m], second)) continue;
    const Token& other = *second.head;
    // Both sides must match text for text, so `1 >= n` is not taken as the opposite of `n > 1`.
    if (other.file != head.file || other.indent != head.indent || second.left != first.left ||
        second.right != first.right || second.op != mOpposite(first.op))
      continue;
    // first.op is a real token code here, not -1, because mSplitTest returned true; that makes it
    // usable as an index.
    std::string test = mJoin(first.left) + " " + gvsTokenCodeStrings[first.op] + " " + mJoin(first.right);
    p.warn("opposite-cond", other,
           "this test reads what the block of the `cond` at " + mPlace(head.file, head.range) +
               " has just assigned: both blocks can run",
           "Tamrel has no else: a second `cond` with the opposite test runs whenever the first block made its "
           "test false, as in a collatz step that halves n and then multiplies it.",
           "keep the first test's result before its block: def first: rat <- " + test +
               ", then cond first and cond first = 0");
  }
}

// --- labels: defined twice, or jumped to from another routine ---
void mLabels(Pass& p) {
  // Keeps the first definition of each name: emplace leaves an existing entry alone, so a label
  // defined three times gives two warnings, both pointing to the first.
  std::map<std::string, const Symbol*> first;
  for (const Symbol& s : p.out.symbols) {
    if (s.kind != "label") continue;
    auto [it, added] = first.emplace(s.name, &s);
    if (added) continue;
    // Symbols and uses carry a place but no token, so one is made up with the file and range that
    // warn reads.
    Token at;
    at.file = s.file;
    at.range = s.range;
    p.warn("label-twice", at,
           "label `" + s.name + "` is defined again; the first is at " + mPlace(it->second->file, it->second->range),
           "A label belongs to the whole program: the later definition silently moves it, and every goto "
           "jumps there, also one meant for the first.",
           "give each label its own name");
  }
  for (const Use& u : p.out.uses) {
    // A goto outside any routine has no routine to leave and is skipped.
    if (!u.label || u.routine.empty()) continue;
    const Symbol* here = nullptr;
    const Symbol* elsewhere = nullptr;
    for (const Symbol& s : p.out.symbols) {
      if (s.kind != "label" || s.name != u.name) continue;
      // A label in the goto's own routine settles the matter, wherever else the name occurs;
      // otherwise the first one listed is named in the warning.
      if (s.routine == u.routine)
        here = &s;
      else if (!elsewhere)
        elsewhere = &s;
    }
    // A label found nowhere is passed over here as well.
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

// --- an int literal outside the int range ---
bool mBeyondInt(std::string_view digits) {
  // Compares digits as text, so a literal of any length is judged without overflow. Leading zeros
  // go first: 0002147483648 becomes 2147483648, ten digits and greater than 2147483647, hence
  // true. Texts of equal length sort as their numbers do, which is why the length is tested first.
  std::size_t nonzero = digits.find_first_not_of('0');
  if (nonzero == std::string_view::npos) return false;
  digits.remove_prefix(nonzero);
  return digits.size() > 10 || (digits.size() == 10 && digits > "2147483647");
}

void mIntRange(Pass& p) {
  for (std::size_t i = 0; i < p.t.size(); ++i) {
    const Token& k = p.t[i];
    if (k.code != TK_int_literal || !mBeyondInt(k.text)) continue;
    // -2147483648 is written as a negated literal that wraps to itself.
    bool negated = i > 0 && p.t[i - 1].code == TK_minus;
    // mBeyondInt was true, so a nonzero digit exists and substr gets a valid start. A negated
    // 2147483649 is still reported.
    if (negated && std::string_view(k.text).substr(k.text.find_first_not_of('0')) == "2147483648") continue;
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
    // Narrows the copy to the one character that opens the text, so the warning marks that place
    // and not all the lines the text ran over.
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

// --- words and operators of other languages ---
struct Foreign {
  // tamrel is used twice in a warning, inside the explanation and alone as the mend, so each entry
  // must read well both ways.
  std::string_view word;
  const char* tamrel;
};
constexpr Foreign kForeignWords[] = {
    {"if", "cond TEST, with the block indented below"},
    {"else", "a second cond with the opposite test (Tamrel has no else)"},
    {"while", "loop TEST, with the block indented below"},
    {"for", "def i: int <- 1, then loop i <= n with i <- i + 1 at the end of its block"},
    {"print", "_prim_cout VALUE (and & nl for a line end)"},
    {"function", "rout NAME: TYPE (PARAMETER: TYPE)"},
};

// Looks at the first token of the line alone. An identifier followed by an assignment, as in
// `print <- 3`, is a variable and is left in peace.
void mForeignWord(Pass& p, Line line) {
  const Token& k = p.t[line.first];
  const Token* next = p.token(line.first + 1);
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

// Finds operators that arrive as two touching tokens, then a line that begins like an assignment
// but has `=` after the name. A line such as `cond x = 3` begins with TK_cond, not an identifier,
// and does not match.
void mForeignOperators(Pass& p, Line line) {
  for (std::size_t i = line.first; i + 1 < line.second; ++i) {
    const Token& a = p.t[i];
    const Token& b = p.t[i + 1];
    if (!mAdjacent(a, b)) continue;
    if (a.code == TK_equal && b.code == TK_equal)
      p.warn("foreign-word", a, "`==` is not Tamrel", "Tamrel compares with a single `=`.", "write a = b");
    if (a.code == TK_error && a.text == "!" && b.code == TK_equal)
      p.warn("foreign-word", a, "`!=` is not Tamrel", "Tamrel writes not-equal as `<>`.", "write a <> b");
    if (a.code == TK_slash && b.code == TK_slash)
      p.warn("foreign-word", a, "`//` is not Tamrel", "A Tamrel comment starts with `{{` and runs to the line end.",
             "write {{ before the comment");
  }
  std::size_t s = line.first;
  // Steps over a leading hash and the token after it, which may put s past the line; the bound
  // below is therefore tested before name and eq are dereferenced.
  if (p.t[s].code == TK_hash) s += 2;
  const Token* name = p.token(s);
  const Token* eq = p.token(s + 1);
  if (s + 1 < line.second && name->code == TK_identifier && eq->code == TK_equal)
    p.warn("foreign-word", *eq, "`=` compares in Tamrel; it does not assign",
           "Tamrel assigns with `<-`; `=` is the comparison.", "write " + name->text + " <- VALUE");
}

// A return with a value in a routine that declares no result type.
void mUntypedReturn(Pass& p, Line line) {
  // A bare return is a line of one token and needs no result type.
  const Token& k = p.t[line.first];
  if (k.code != TK_return || line.second == line.first + 1) return;
  const Symbol* routine = nullptr;
  // The last match wins, so the routine found is the nearest one above the return as long as the
  // symbols of a file are listed in source order.
  for (const Symbol& s : p.out.symbols)
    if (s.kind == "routine" && s.file == k.file && s.range.start.line <= k.range.start.line) routine = &s;
  if (!routine || routine->type != "none") return;
  p.warn("foreign-word", k, "routine `" + routine->name + "` has no result type, so it cannot return a value",
         "A routine gives back a value only when its header names the value's type.",
         "name the type after the routine: rout " + routine->name + ": int ( ... )");
}

// Orders by file, line and character. Warnings at the same place compare as equal, so the stable
// sort leaves them in the order the checks made them.
bool mBefore(const Warning& a, const Warning& b) {
  if (a.file != b.file) return a.file < b.file;
  if (a.range.start.line != b.range.start.line) return a.range.start.line < b.range.start.line;
  return a.range.start.character < b.range.start.character;
}

}  // namespace

// Runs the checks that need one line, then those that need the whole program, and sorts at the end
// because the checks add their warnings out of source order. r.symbols and r.uses must be filled
// before the call: the label, foreign-word and return checks read them.
void collectWarnings(const std::vector<Token>& tokens, Result& r) {
  Pass p{tokens, r, mLines(tokens)};
  for (Line line : p.lines) {
    mCompareInLogical(p, line);
    mForeignWord(p, line);
    mForeignOperators(p, line);
    mUntypedReturn(p, line);
  }
  mOppositeConds(p);
  mLabels(p);
  mIntRange(p);
  mTextOverLineEnd(p);
  std::stable_sort(r.warnings.begin(), r.warnings.end(), mBefore);
}

}  // namespace tami::diag
