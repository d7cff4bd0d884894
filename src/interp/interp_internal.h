#pragma once
// State and handlers shared by the interpreter's files, private to src/interp.
// Every handler works on mSM, the instruction being executed, reads its
// operands through the operand pointers and writes the destination in place.
#include <cstdint>
#include <string>
#include <vector>

#include "interp/rstack.h"

namespace tami {

struct statement;
struct sym;

extern statement* mSM;  // the instruction being executed
extern int mTAC;        // its opcode

extern rstack mLocalStack;   // pushl / popl: a caller's live locals
extern rstack mReturnStack;  // pushr / popr: arguments and results
// call / ret: return positions. Only `call` pushes here, so every entry is a
// label and an index is all an entry has to hold.
extern std::vector<std::int32_t> mCallStack;

// run_control.cpp
void mRunLine();
void mRunJump();
void mRunConditional();
void mRunCall();
void mRunRet();
void mControlReset();

// run_stack.cpp
void mRunStackOperation();

// run_data.cpp
void mRunConversion();
void mRunAssignment();
void mRunUnaryArith();
void mRunBinaryArith();
void mRunBinaryString();
// The store rules shared with input and output: a number into an int by
// truncation toward zero (-2147483648 outside the range, for nan and inf),
// into a rat by rounding to the nearest float.
std::int32_t mToInt(double v);
float mToRat(double v);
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
