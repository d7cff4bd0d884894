// cond and loop: one `cond` branch whose two labels are known only after the
// block is compiled, so the branch is patched by its index in the store.
#include "compiler/parser_internal.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/tempgen.h"
#include "lexer/indentstack.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

// The condition, its branch and the block; returns the branch's index.
int mConditionAndBlock(int outerIndent) {
  mGetToken();
  sym* c = mParseExpression();
  tempgen_check(c, gCurrRout);
  int branch = icm_put(statement_new(OP_cond, c, nullptr, nullptr));
  if (!mIsNumber(c->type)) err_counted(msg::F11, "'cond' accepts 'int' or 'rat'");
  mEnsureSkipEOL();
  gvProgram[static_cast<std::size_t>(branch)].operand2 = mNewLabel("cond_true_pos", gxCurr, 0);
  mParseBlock(outerIndent);
  mParser.bEndOfBlock = 1;
  return branch;
}

}  // namespace

// cond expression <eol> <block>
void mParseCond() {
  int branch = mConditionAndBlock(gnIndent);
  gvProgram[static_cast<std::size_t>(branch)].operand3 = mNewLabel("cond_false_pos", gxCurr, 0);
}

// loop expression <eol> <block>
void mParseLoop() {
  int outerIndent = gnIndent;
  // fixed, because a jump only accepts a defined label
  sym* start = mNewLabel("loop_start_pos", gxCurr, 1);
  int branch = mConditionAndBlock(outerIndent);
  icm_put(statement_new(OP_jump, start, nullptr, nullptr));
  gvProgram[static_cast<std::size_t>(branch)].operand3 = mNewLabel("cond_false_pos", gxCurr, 0);
}

}  // namespace tami
