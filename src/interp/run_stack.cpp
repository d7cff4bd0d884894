// pushl, popl, pushr, popr. A pop demands the exact type of the top entry:
// values never change type on the way through a stack.
#include "core/sym.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

void mPop(rstack& s, sym& d) {
  int top = rstack_peektype(s);
  if (top != d.type) {
    if (top == T_null) err_fatal(msg::R05_pop);
    err_fatal(msg::R04_pop, top >= 0 && top <= T_str ? gvsTypeStrings[top] : nullptr);
  }
  rstack_pop(s, d);
}

}  // namespace

void mRunStackOperation() {
  sym& v = *mRun.mSM->operand1;
  switch (mRun.mTAC) {
    case OP_pushl: return rstack_push(mRun.mLocalStack, v);
    case OP_popl: return mPop(mRun.mLocalStack, v);
    case OP_pushr: return rstack_push(mRun.mReturnStack, v);
    case OP_popr: return mPop(mRun.mReturnStack, v);
    default: return;
  }
}

}  // namespace tami
