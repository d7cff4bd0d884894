#pragma once
// State and handlers shared by the interpreter's files, private to src/interp.
// Every mRun handler works on mSM, the instruction being executed, reads its
// operands through the operand pointers and writes the destination in place.
// The run itself goes through the decoded form (decoded.h), which calls
// an mRun handler only for the instructions it has no specialised handler
// for. What any handler computes is in rules.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/sym.h"
#include "icode/statement.h"
#include "interp/re.h"
#include "interp/rstack.h"
#include "interp/rules.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

// The call stack: return positions, as store indices. Only `call` pushes
// here, so every entry is a label and an index is all an entry has to hold.
// The array grows by doubling; limit is where the next push must first grow
// it or, at kMaxActiveCalls entries, report R11.
struct CallStack {
  GrowingArray<std::int32_t> base;
  std::int32_t* top = nullptr;
  std::int32_t* limit = nullptr;
};
void mGrowCalls(CallStack& s);  // re.cpp

// re.cpp: the state of a run, reset by re_deinit with one assignment.
struct RunState {
  statement* mSM = nullptr;  // the instruction being executed
  int mTAC = OP_nop;         // its opcode
  rstack mLocalStack;        // pushl / popl: a caller's live locals
  rstack mReturnStack;       // pushr / popr: arguments and results
  CallStack mCallStack;      // call / ret
};
extern RunState mRun;

// re.cpp: the recorder the driver of the recording build registered
// (re_setRecorder), kept from run to run; TAMI_RECORD calls one of its hooks
// there and is nothing in every other build.
#ifdef TAMI_TRACE
struct RecordState {
  const ReRecorder* recorder = nullptr;
};
extern RecordState mRecord;
#define TAMI_RECORD(hook, ...) \
  (mRecord.recorder != nullptr ? mRecord.recorder->hook(__VA_ARGS__) : static_cast<void>(0))
void mRecordReturn();  // the ret hook with the return stack's top
#define TAMI_RECORD_RETURN() mRecordReturn()
// Whether the recorder takes each instruction's value: the run is then one
// family handler per instruction (re_run).
inline bool mRecordsValues() { return mRecord.recorder != nullptr && mRecord.recorder->value != nullptr; }
#define TAMI_RECORD_VALUE(index) (mRecordsValues() ? mRecord.recorder->value(index) : static_cast<void>(0))
#else
inline bool mRecordsValues() { return false; }
#define TAMI_RECORD_VALUE(index) static_cast<void>(0)
#define TAMI_RECORD(hook, ...) static_cast<void>(0)
#define TAMI_RECORD_RETURN() static_cast<void>(0)
#endif

// The call and return rules: a call beyond kMaxActiveCalls active ones is
// R11; a return with no active call is R05. The recording build sees each
// return before its call ends, and each jump before it lands
// (TAMI_RECORD_LANDING).
inline void mEnterCall(std::int32_t returnIndex) {
  CallStack& s = mRun.mCallStack;
  if (s.top == s.limit) mGrowCalls(s);
  *s.top++ = returnIndex;
}
inline std::int32_t mLeaveCall() {
  CallStack& s = mRun.mCallStack;
  if (s.top == s.base.get()) mRunFatal(msg::R05_ret);
  TAMI_RECORD_RETURN();
  return *--s.top;
}

// Runs the store (in read mode) from index start to a stop. familyOnly runs
// every instruction through its family's mRun handler, as the tests do to
// hold each specialised handler against its family's.
void mRunStore(int start, bool familyOnly);
[[noreturn]] void mEndOfStore();  // re.cpp: R06

// run_loop.cpp: decodes the store once and runs the decoded form.
void mRunDecoded(int start, bool familyOnly);
void mDecodeReset();  // gives the decoded form's memory back

// run_control.cpp
// A run-time report names the file and line of the last line instruction
// run. Running one only records which it was; the position that reports print
// (gsCurrentFilename, gnCurrentLine) is brought up to date from the record by
// mSyncPosition before anything can report, and at the end of the run.
// A line also records a key of its file name, a pointer that stands for the
// name (two lines with equal keys name the same file), so that the position
// compares names only where the file may have changed.
struct ControlState {
  const statement* mLine = nullptr;    // the last line instruction run
  const void* mFile = nullptr;         // its file's key; null: compare the names
  const statement* mSynced = nullptr;  // the one the position was last set from
  const void* mSyncedFile = nullptr;   // the file key the name was last set from
};
extern ControlState mControl;
inline void mEnterLine(const statement* line, const void* fileKey) {
  mControl.mLine = line;
  mControl.mFile = fileKey;
  TAMI_RECORD(line, line, mRun.mCallStack.base.get(), mRun.mCallStack.top);
}
#define TAMI_RECORD_LANDING(target) TAMI_RECORD(landing, target, mRun.mCallStack.base.get(), mRun.mCallStack.top)
void mSyncPosition();
void mRunLine();
void mRunJump();
void mRunConditional();
void mRunCall();
void mRunRet();
void mControlReset();

// run_stack.cpp
void mRunStackOperation();

// re.cpp: the dispatch of one instruction (mSM, mTAC) to its mRun handler,
// by this list of opcodes and their family's handlers; any opcode not in it
// is mRunUnknown's R01.
// clang-format off
#define TAMI_FAMILY_HANDLERS(X)                                                             \
  X(OP_nop, mRunNop) X(OP_line, mRunLine) X(OP_jump, mRunJump) X(OP_cond, mRunConditional) \
  X(OP_call, mRunCall) X(OP_ret, mRunRet)                                                  \
  X(OP_xir, mRunConversion) X(OP_xis, mRunConversion) X(OP_xri, mRunConversion)            \
  X(OP_xrs, mRunConversion) X(OP_xsi, mRunConversion) X(OP_xsr, mRunConversion)            \
  X(OP_set, mRunAssignment)                                                                \
  X(OP_pushl, mRunStackOperation) X(OP_popl, mRunStackOperation)                           \
  X(OP_pushr, mRunStackOperation) X(OP_popr, mRunStackOperation)                           \
  X(OP_add, mRunBinaryArith) X(OP_sub, mRunBinaryArith) X(OP_mult, mRunBinaryArith)        \
  X(OP_div, mRunBinaryArith) X(OP_mod, mRunBinaryArith) X(OP_pow, mRunBinaryArith)         \
  X(OP_eq, mRunBinaryArith) X(OP_neq, mRunBinaryArith) X(OP_lt, mRunBinaryArith)           \
  X(OP_gt, mRunBinaryArith) X(OP_lteq, mRunBinaryArith) X(OP_gteq, mRunBinaryArith)        \
  X(OP_or_, mRunBinaryArith) X(OP_and_, mRunBinaryArith)                                   \
  X(OP_neg, mRunUnaryArith) X(OP_rand, mRunRandom)                                         \
  X(OP_cat, mRunBinaryString) X(OP_seq, mRunBinaryString) X(OP_sneq, mRunBinaryString)     \
  X(OP_cin, mRunConsoleInput) X(OP_cout, mRunConsoleOutput) X(OP_asc, mRunASCIIConversion) \
  X(OP_fio, mRunFileIO)
// clang-format on
void mRunStatement();
void mRunNop();
void mRunUnknown();

// run_data.cpp
void mRunConversion();
void mRunAssignment();
void mRunUnaryArith();
void mRunBinaryArith();
void mRunBinaryString();
// d = a & b, any of the three possibly the same text.
void mConcatenate(std::string& d, const std::string& a, const std::string& b);
// d = str n & text (digitsFirst) or text & str n; text is not d when the
// digits come first.
void mConcatenateDecimal(std::string& d, const std::string& text, std::int32_t n, bool digitsFirst);
// The "%d" text of v, written over out without giving up its storage.
void mStoreDecimal(std::string& out, std::int32_t v);
// The int reading of any value: an int as it is, a rat truncated, a str as
// xsi reads it.
std::int32_t mIntOf(const sym& v);

// run_io.cpp
void mRunConsoleInput();
void mRunConsoleOutput();
void mRunASCIIConversion();
void mAscInto(sym& d, const sym& code);  // asc's rule
void mWriteOut(const sym& v);            // cout's rule
void mRunRandom();
void mRunFileIO();
// A read or a write of an open file in its mode, as mRunFileIO runs it;
// false, having done nothing, for anything else (which may report).
bool mFileLineIo(const sym& opcode, const sym& handle, sym& text);
void mIoReset();  // closes every open file and empties the table

}  // namespace tami
