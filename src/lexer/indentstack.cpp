// Indentation: the stack of the open blocks' indentations and the scanner that
// measures each line holding a token. The stack always has as many entries as
// there are scopes above the global one, with indentations rising to the top.
#include "lexer/indentstack.h"

#include <vector>

#include "core/scope.h"
#include "lexer/ib.h"
#include "lexer/lex.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

int gnIndent = 0;

namespace {

// The module's state, reset with one assignment: the open blocks'
// indentations, the innermost last.
struct IndentState {
  std::vector<int> mIndents;
};
IndentState mIndent;

constexpr int kTabColumns = 5;  // a TAB is 5 columns wide, not up to a tab stop

// Leading blanks and comments, in columns; a line end inside a block comment
// starts the count again. Leaves the current character at the first token,
// at kLineUsedUp for a line without one, or at kEndOfInput.
int mMeasure() {
  int n = 0;
  for (;;) {
    int c = ib_get();
    if (c == '\t') {
      n += kTabColumns;
      ib_seek();
      continue;
    }
    if (lex_isBlank(c)) {
      ++n;
      ib_seek();
      continue;
    }
    if (c != '{') return n;
    ++n;
    ib_seek();
    if (ib_get() == '{') {
      // A line comment: the line holds no token, so its width does not matter.
      mSkipLineComment();
      return n;
    }
    mSkipBlockComment(n);
  }
}

// Closes blocks down to the one indented by n; F16b when none is. A compile
// that goes on past the report (the diagnostics) goes on in the block reached,
// the innermost one indented less than n, so that the lines after it compile.
void mDedent(int n) {
  int t = indentstack_peek();
  while (t > n && indentstack_count() > 0) {
    scope_end();
    indentstack_pop();
    t = indentstack_peek();
  }
  if (t != n) {
    gnIndent = t;
    err_fatal(msg::F16b);
  }
  gnIndent = n;
}

}  // namespace

std::unique_ptr<Aside> indentstack_setAside() { return aside_of(mIndent, gnIndent); }

void indentstack_init() {
  indentstack_deinit();
  gnIndent = 0;
}

void indentstack_deinit() { mIndent = {}; }

void indentstack_push(int indent) { mIndent.mIndents.push_back(indent); }

int indentstack_pop() {
  if (mIndent.mIndents.empty()) return 0;
  int top = mIndent.mIndents.back();
  mIndent.mIndents.pop_back();
  return top;
}

int indentstack_peek() { return mIndent.mIndents.empty() ? 0 : mIndent.mIndents.back(); }

int indentstack_count() { return static_cast<int>(mIndent.mIndents.size()); }

void mCheckIndent() {
  int n = mMeasure();
  int c = ib_get();
  if (c == kLineUsedUp) return;  // blank or comment-only lines leave the blocks alone
  // The end of input closes every block, even where a byte 127 follows blanks.
  if (c == kEndOfInput) n = 0;
  if (n > gnIndent) {
    scope_begin();  // first: its limit leaves both stacks as they were
    indentstack_push(n);
    gnIndent = n;
    return;
  }
  if (n < gnIndent) mDedent(n);
}

}  // namespace tami
