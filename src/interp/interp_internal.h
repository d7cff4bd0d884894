#pragma once
// State and handlers shared by the interpreter's files, private to src/interp.
// Every mRun handler works on mSM, the instruction being executed, reads its
// operands through the operand pointers and writes the destination in place.
// The run itself goes through the decoded form below, which calls an mRun
// handler only for the instructions it has no specialised handler for.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/sym.h"
#include "driver/global.h"
#include "interp/rstack.h"

namespace tami {

struct statement;

extern statement* mSM;  // the instruction being executed
extern int mTAC;        // its opcode

extern rstack mLocalStack;   // pushl / popl: a caller's live locals
extern rstack mReturnStack;  // pushr / popr: arguments and results
// call / ret: return positions. Only `call` pushes here, so every entry is a
// label and an index is all an entry has to hold.
extern std::vector<std::int32_t> mCallStack;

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
// into a rat by rounding to the nearest float.
inline std::int32_t mToInt(double v) {
  // Range first: converting an out-of-range double is undefined behaviour.
  if (!(v > -2147483649.0 && v < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}
// The smallest double that rounds to a float infinity: FLT_MAX plus half of
// its last place (the tie goes to the even neighbour, the infinity).
inline constexpr double kRatOverflow = 0x1.ffffffp127;
inline float mToRat(double v) {
  if (std::isnan(v) || std::fabs(v) <= static_cast<double>(FLT_MAX)) return static_cast<float>(v);
  float edge = std::fabs(v) < kRatOverflow ? FLT_MAX : std::numeric_limits<float>::infinity();
  return v < 0 ? -edge : edge;
}
// mod works on the operands truncated to ints; the remainder has the sign of
// the left one. Anything mod -1 is 0, and asking the hardware for
// -2147483648 mod -1 would overflow its quotient, so -1 is answered here.
double mModulo(double a, double b);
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
