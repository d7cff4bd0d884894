// Control transfer: line, jump, cond, call and ret. Every transfer goes
// through icm_goto, so a target beyond the store is the store's own I04 and a
// store still being written its I03.
#include "core/bits.h"
#include <cstdint>

#include "core/routine.h"
#include "core/sym.h"
#include "driver/err.h"
#include "driver/global.h"
#include "driver/messages.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "interp/re.h"

namespace tami {

const sym* mLastFile = nullptr;

void mControlReset() { mLastFile = nullptr; }

void mRunLine() { mEnterLine(mSM->lineno, mSM->operand1); }

void mRunJump() {
  const sym* label = mSM->operand1;
  if (label->fixed != 1) err_fatal(msg::R02, label->name);
  icm_goto(label->i);
}

// The raw 32 bits decide, so a rat negative zero is true and only 0.0 false.
void mRunConditional() {
  const sym* c = mSM->operand1;
  std::uint32_t bits = c->type == T_rat ? bit_cast<std::uint32_t>(c->r)
                                        : static_cast<std::uint32_t>(c->i);
  icm_goto(bits != 0 ? mSM->operand2->i : mSM->operand3->i);
}

void mRunCall() {
  mCheckCallDepth();
  const routine* r = mSM->operand1->rout.get();
  // Only a routine symbol with its record can be called; the compiler emits
  // nothing else, and a damaged store must not crash the run.
  if (r == nullptr) err_fatal(msg::R01, gvsTACStrings[OP_call]);
  // The cursor already points past the call: it is the return position.
  mCallStack.push_back(gxCurr);
  icm_goto(r->entry);
}

void mRunRet() {
  if (mCallStack.empty()) err_fatal(msg::R05_ret);
  std::int32_t target = mCallStack.back();
  mCallStack.pop_back();
  icm_goto(target);
}

}  // namespace tami
