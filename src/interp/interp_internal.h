#pragma once
// State and handlers shared by the interpreter's files, private to src/interp.
// Every mRun handler works on mSM, the instruction being executed, reads its
// operands through the operand pointers and writes the destination in place.
// The run itself goes through the decoded form (run_decoded.cpp), which calls
// an mRun handler only for the instructions it has no specialised handler
// for. What any handler computes is in rules.h.
#include <cstdint>
#include <string>
#include <vector>

#include "core/sym.h"
#include "driver/err.h"
#include "driver/global.h"
#include "driver/messages.h"
#include "icode/statement.h"
#include "interp/re.h"
#include "interp/rstack.h"
#include "interp/rules.h"

namespace tami {

// re.cpp: the state of a run, reset by re_deinit with one assignment.
struct RunState {
  statement* mSM = nullptr;  // the instruction being executed
  int mTAC = OP_nop;         // its opcode
  rstack mLocalStack;        // pushl / popl: a caller's live locals
  rstack mReturnStack;       // pushr / popr: arguments and results
  // call / ret: return positions. Only `call` pushes here, so every entry is
  // a label and an index is all an entry has to hold.
  std::vector<std::int32_t> mCallStack;
};
extern RunState mRun;

// The call and return rules: a call beyond kMaxActiveCalls active ones is
// R11; a return with no active call is R05. Positions are store indices.
inline void mEnterCall(std::int32_t returnIndex) {
  if (static_cast<long>(mRun.mCallStack.size()) >= kMaxActiveCalls) err_fatal(msg::R11);
  mRun.mCallStack.push_back(returnIndex);
}
inline std::int32_t mLeaveCall() {
  if (mRun.mCallStack.empty()) err_fatal(msg::R05_ret);
  std::int32_t target = mRun.mCallStack.back();
  mRun.mCallStack.pop_back();
  return target;
}

// Runs the store (in read mode) from index start to a stop. familyOnly runs
// every instruction through its family's mRun handler, as the tests do to
// hold each specialised handler against its family's.
void mRunStore(int start, bool familyOnly);
[[noreturn]] void mEndOfStore();  // re.cpp: R06

// run_decoded.cpp: decodes the store once and runs the decoded form.
void mRunDecoded(int start, bool familyOnly);
void mDecodeReset();  // gives the decoded form's memory back

// run_control.cpp
struct ControlState {
  // The file symbol of the last line instruction run. Every line instruction
  // has its own file symbol, but a loop runs the same ones again and again.
  const sym* mLastFile = nullptr;
};
extern ControlState mControl;
// Comparing first keeps a run in one file from copying its name per line.
inline void mEnterLine(int lineno, const sym* file) {
  gnCurrentLine = lineno;
  if (file == mControl.mLastFile) return;
  mControl.mLastFile = file;
  if (gsCurrentFilename != file->s) gsCurrentFilename = file->s;
}
const sym* mLineFile(const sym* operand);
void mRunLine();
void mRunJump();
void mRunConditional();
void mRunCall();
void mRunRet();
void mControlReset();

// run_stack.cpp
void mRunStackOperation();

// re.cpp: the dispatch of one instruction (mSM, mTAC) to its mRun handler.
void mRunStatement();

// run_data.cpp
void mRunConversion();
void mRunAssignment();
void mRunUnaryArith();
void mRunBinaryArith();
void mRunBinaryString();
// The "%d" text of v, written over out without giving up its storage.
void mStoreDecimal(std::string& out, std::int32_t v);
// The int reading of any value: an int as it is, a rat truncated, a str as
// xsi reads it.
std::int32_t mIntOf(const sym& v);

// run_io.cpp
void mRunConsoleInput();
void mRunConsoleOutput();
void mRunASCIIConversion();
void mRunRandom();
void mRunFileIO();
void mIoReset();  // closes every open file and empties the table

}  // namespace tami
