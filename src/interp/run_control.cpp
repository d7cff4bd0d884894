// Control transfer: line, jump, cond, call and ret. Every transfer goes
// through icm_goto, so a target beyond the store is the store's own I04 and a
// store still being written its I03.
#include <string>

#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "interp/interp_internal.h"
#include "interp/re.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

ControlState mControl;

void mControlReset() { mControl = {}; }

// Compares only when another line instruction has run since the last call, and
// copies the file name only when it differs. A line without a file symbol (a
// store built by hand) names no file.
void mSyncPosition() {
  const statement* line = mControl.mLine;
  if (line == mControl.mSynced) return;
  mControl.mSynced = line;
  gnCurrentLine = line->lineno;
  if (mControl.mFile != nullptr && mControl.mFile == mControl.mSyncedFile) return;
  mControl.mSyncedFile = mControl.mFile;
  static const std::string noFile;
  const std::string& file = line->operand1 != nullptr ? line->operand1->s : noFile;
  if (gsCurrentFilename != file) gsCurrentFilename = file;
}

[[noreturn]] void mRunFatal(const char* message) {
  mSyncPosition();
  err_fatal(message);
}

// A line's own file symbol is a key of its name.
void mRunLine() { mEnterLine(mRun.mSM, mRun.mSM->operand1); }

void mRunJump() {
  const sym* label = mRun.mSM->operand1;
  if (label->fixed != 1) err_fatal(msg::R02, label->name);
  icm_goto(label->i);
  TAMI_RECORD_LANDING(label->i);
}

void mRunConditional() {
  const statement& st = *mRun.mSM;
  icm_goto(mIsTrue(*st.operand1) ? st.operand2->i : st.operand3->i);
}

void mRunCall() {
  const routine* r = mRun.mSM->operand1->rout.get();
  // Only a routine symbol with its record can be called; the compiler emits
  // nothing else, and a damaged store must not crash the run.
  if (r == nullptr) err_fatal(msg::R01, gvsTACStrings[OP_call]);
  // The cursor already points past the call: it is the return position.
  mEnterCall(gxCurr);
  icm_goto(r->entry);
}

void mRunRet() { icm_goto(mLeaveCall()); }

}  // namespace tami
