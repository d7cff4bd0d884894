#pragma once
// The message catalogue: every numbered report text, each in one place.
// Codes F03, F18, F30, F31 and P02 are not used.

namespace tami::msg {

inline constexpr const char* F01 = "F01: Undefined token";
inline constexpr const char* F02 = "F02: Undeclared identifier";
inline constexpr const char* F04 = "F04: Unexpected end-of-file";
inline constexpr const char* F05 = "F05: Unnecessary type conversion";
inline constexpr const char* F06 = "F06: Missing end-of-line";
inline constexpr const char* F07 = "F07: Missing assignment operator";
inline constexpr const char* F08 = "F08: Missing right parenthesis";
inline constexpr const char* F09 = "F09: Invalid expression";
inline constexpr const char* F10 = "F10: Identifier already defined";
inline constexpr const char* F11 = "F11: Type is incompatible";
inline constexpr const char* F12 = "F12: Invalid parsing point";
inline constexpr const char* F13 = "F13: Comment is never closed";
inline constexpr const char* F14 = "F14: Cannot assign a new value to a constant";
inline constexpr const char* F15 = "F15: Maximum concurrent scopes reached";
// The letter is part of the printed code here, so F16a and F16b can be told apart in the output by
// code alone.
inline constexpr const char* F16a = "F16a: Minimum scopes reached; Cannot leave global scope";
inline constexpr const char* F16b = "F16b: Decreased indent must match indent of outer scope";
inline constexpr const char* F17 = "F17: Missing type definition operator";
inline constexpr const char* F19 = "F19: Not a valid type";
inline constexpr const char* F20 = "F20: Missing expression";
inline constexpr const char* F21 = "F21: Redefinition of routine";
inline constexpr const char* F22 = "F22: Return outside of routine";
inline constexpr const char* F23 = "F23: Returned type does not match routine";
inline constexpr const char* F24 = "F24: 'main' routine not defined";
inline constexpr const char* F25 = "F25: No return from routine";
// The wording is left open for a detail naming the offending type. err_detailed puts a colon and a
// space between the two, so a detail of int ends the line with "not: int"; with a null detail the
// sentence stops at "not".
inline constexpr const char* F26 = "F26: 'main' return type should be void, not";
inline constexpr const char* F27 = "F27: Cannot return a value when routine has no type";
inline constexpr const char* F28 = "F28: Empty block encountered";
inline constexpr const char* F29 = "F29: Statement illegal outside of routine";
inline constexpr const char* F32 = "F32: Routine call passed too many arguments";
inline constexpr const char* F33 = "F33: Argument's type does not match routine definition";
inline constexpr const char* F34 = "F34: Argument number does not match routine definition";
inline constexpr const char* F35 = "F35: Routine does not return a value";
inline constexpr const char* F36 = "F36: Value returned from routine must be used";
inline constexpr const char* F37 = "F37: Too many parameters";
inline constexpr const char* F38 = "F38: Identifier reserved for the compiler";
inline constexpr const char* F39 = "F39: Routine defined inside a routine";
inline constexpr const char* F40 = "F40: Name missing";
inline constexpr const char* F41 = "F41: Not a variable";
inline constexpr const char* F42 = "F42: Expression nested too deeply";
// FX31 is a separate code from the unused F31, so a search for F31 does not find it.
inline constexpr const char* FX31 = "FX31: Cannot clone a routine";
inline constexpr const char* I01 = "I01: Intermediate code write attempt after reset";
inline constexpr const char* I02 = "I02: Intermediate code read attempt before reset";
inline constexpr const char* I03 = "I03: Intermediate code goto attempt before reset";
inline constexpr const char* I04 = "I04: Current intermediate code index out of bounds";
inline constexpr const char* I05 = "I05: Maximum number of temporary variables exceeded";
inline constexpr const char* I06 = "I06: Minimum number of temporary variables reached";
inline constexpr const char* P01 = "P01: Invalid command line argument";
inline constexpr const char* P03 = "P03: Missing command line argument";
inline constexpr const char* P04 = "P04: Error opening file";
// Has no code because it continues the P04 report. Passed to errm, it prints behind "**
// (continued...) " and leaves gnErrors alone, so P04 with this line counts as one error.
inline constexpr const char* P04_cont = "Also attempted with \".tam\"";
inline constexpr const char* P05 = "P05: File already included";
inline constexpr const char* P06 = "P06: Error writing file";
inline constexpr const char* P07 = "P07: Output file is a source file";
inline constexpr const char* R01 = "R01: Invalid instruction encountered";
inline constexpr const char* R02 = "R02: Jump was not defined by a label";
inline constexpr const char* R03 = "R03: Divide by zero attempted";
// R04 and R05 each cover two texts, one for pop and one for return. Both print the same code, so
// only the words after it show which case occurred, and changing a code means changing both
// constants.
inline constexpr const char* R04_pop = "R04: Destination of pop must match type on stack";
inline constexpr const char* R04_ret = "R04: Return attempt failed; Type on stack not label";
inline constexpr const char* R05_pop = "R05: Attempted to pop from empty stack";
inline constexpr const char* R05_ret = "R05: Return attempt failed; Stack empty";
inline constexpr const char* R06 = "R06: End of file prematurely reached";
// A second line for R06, without a code for the same reason as P04_cont.
inline constexpr const char* R06_cont = "Program must be terminated with a \"stop\" instruction";
inline constexpr const char* R07 = "R07: Too many files opened";
inline constexpr const char* R08 = "R08: File cannot be opened";
inline constexpr const char* R09 = "R09: File handle is not valid";
inline constexpr const char* R10 = "R10: Attempted to read from output (or the reverse)";
inline constexpr const char* R11 = "R11: Too many nested calls";

}  // namespace tami::msg
