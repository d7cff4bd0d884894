#pragma once
// State and handlers shared by the interpreter's files, private to src/interp.
// Every mRun handler works on mSM, the instruction being executed, reads its
// operands through the operand pointers and writes the destination in place.
// The run itself goes through the decoded form below, which calls an mRun
// handler only for the instructions it has no specialised handler for.
#include "core/bits.h"
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/conv.h"
#include "core/sym.h"
#include "driver/err.h"
#include "driver/global.h"
#include "driver/messages.h"
#include "icode/statement.h"
#include "interp/re.h"
#include "interp/rstack.h"

namespace tami {

extern statement* mSM;  // the instruction being executed
extern int mTAC;        // its opcode

extern rstack mLocalStack;   // pushl / popl: a caller's live locals
extern rstack mReturnStack;  // pushr / popr: arguments and results
// call / ret: return positions. Only `call` pushes here, so every entry is a
// label and an index is all an entry has to hold.
extern std::vector<std::int32_t> mCallStack;
// R11: inline, because the decoded call checks it too.
inline void mCheckCallDepth() {
  if (static_cast<long>(mCallStack.size()) >= kMaxActiveCalls) err_fatal(msg::R11);
}

// run_decoded.cpp
// Decodes gvProgram (in read mode) once and runs the decoded form from index
// start to a stop.
void mRunDecoded(int start);
void mDecodeReset();  // gives the decoded form's memory back
[[noreturn]] void mEndOfStore();  // re.cpp: R06

// run_control.cpp
// The file symbol of the last line instruction run. Every line instruction
// has its own file symbol, but a loop runs the same ones again and again.
extern const sym* mLastFile;
// Comparing first keeps a run in one file from copying its name per line.
inline void mEnterLine(int lineno, const sym* file) {
  gnCurrentLine = lineno;
  if (file == mLastFile) return;
  mLastFile = file;
  if (gsCurrentFilename != file->s) gsCurrentFilename = file->s;
}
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
// The store rules shared with input and output: a number into an int by
// truncation toward zero (-2147483648 outside the range, for nan and inf),
// into a rat by conv_narrow.
inline std::int32_t mToInt(double v) {
  // Range first: converting an out-of-range double is undefined behaviour.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}
// mod works on the operands truncated to ints; the remainder has the sign of
// the left one. Anything mod -1 is 0, and asking the hardware for
// -2147483648 mod -1 would overflow its quotient, so -1 is answered here.
double mModulo(double a, double b);
// The value of a binary arithmetic, comparison or logic opcode in double
// precision; the generic handler and the decoded variants both compute here.
template <int Op>
double mArithOf(double a, double b) {
  if constexpr (Op == OP_add) return a + b;
  else if constexpr (Op == OP_sub) return a - b;
  else if constexpr (Op == OP_mult) return a * b;
  else if constexpr (Op == OP_div) {
    if (b == 0.0) err_fatal(msg::R03);
    return a / b;
  } else if constexpr (Op == OP_mod) return mModulo(a, b);
  else if constexpr (Op == OP_pow) return std::pow(a, b);
  else if constexpr (Op == OP_eq) return a == b;
  else if constexpr (Op == OP_neq) return a != b;
  else if constexpr (Op == OP_lt) return a < b;
  else if constexpr (Op == OP_gt) return a > b;
  else if constexpr (Op == OP_lteq) return a <= b;
  else if constexpr (Op == OP_gteq) return a >= b;
  // A nan is not equal to zero, so it counts as true here.
  else if constexpr (Op == OP_or_) return a != 0.0 || b != 0.0;
  else return a != 0.0 && b != 0.0;
}
// int negation wraps (the negation of -2147483648 is itself); rat negation
// flips the sign bit, so 0.0 becomes negative zero and a nan keeps its payload.
inline std::int32_t mNegateInt(std::int32_t v) {
  return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(v));
}
inline float mNegateRat(float v) { return bit_cast<float>(bit_cast<std::uint32_t>(v) ^ 0x80000000u); }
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
void mIoInit();
void mIoDeinit();

}  // namespace tami
