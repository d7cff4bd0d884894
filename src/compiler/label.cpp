// Labels and goto. A label is one global symbol whatever routine names it; a
// goto refers to the symbol, so its target is read when the jump executes and
// a goto may come first. Defining a label again moves it without a report.
#include "compiler/parser_internal.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

// "#" name [statement]
bool mParseLabel() {
  mEnsureInRoutine("label");
  mGetToken();
  if (mNameMissing()) return false;
  sym* s = scope_global_search(mParser.mToken.text);
  if (s == nullptr) {
    s = scope_global_enter(mParser.mToken.text);
    sym_set_int(s, REP_literal, T_label, 1, gxCurr);
  } else if (s->type == T_label) {
    // The line instruction is already stored: a jump lands on the statement.
    s->i = gxCurr;
    s->fixed = 1;
  } else {
    err_counted(msg::F11, gvsTypeStrings[s->type]);
  }
  if (s->type == T_label) mNameResolved(NameRole::label, *s, gCurrRout, err_mark());
  mGetToken();
  return mParser.mCode != TK_eol;
}

// goto name
void mParseGoto() {
  mEnsureInRoutine("goto");
  mGetToken();
  if (mNameMissing()) return;
  sym* s = scope_global_search(mParser.mToken.text);
  if (s != nullptr && s->type != T_label) {
    err_counted(msg::F11, gvsTypeStrings[s->type]);
    mGetToken();
    return;
  }
  if (s == nullptr) {
    s = scope_global_enter(mParser.mToken.text);
    sym_set_int(s, REP_literal, T_label, 0, 0);  // defined later by its label, if ever
  }
  mNameResolved(NameRole::labelUse, *s, gCurrRout, err_mark());
  icm_put(statement_new(OP_jump, s, nullptr, nullptr));
  mGetToken();
}

}  // namespace tami
