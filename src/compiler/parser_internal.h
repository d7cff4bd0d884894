#pragma once
// Shared state and helpers of the statement and expression parsers. Private to
// src/compiler: every other module sees the compiler through parser.h only.
// Every parser is entered with its first token current and leaves the first
// token after what it read current.
#include <functional>
#include <string>
#include <vector>

#include "compiler/parser.h"
#include "core/sym.h"
#include "lexer/lex.h"

namespace tami {

struct sym;
struct routine;

inline constexpr int kMaxNesting = 1000;  // factor levels before F42

// The compiler's own state, in one place: parser_init and parser_parse reset
// it by assigning a fresh one, so no field can be forgotten.
struct ParserState {
  tok mToken;            // the one live token
  int mCode = TK_start;  // its code
  int bEndOfBlock = 0;   // a block ended inside the statement parsed last
  sym* mSymNL = nullptr;
  sym* mSymMAIN = nullptr;
  int mDepth = 0;              // factor levels open in the expression being compiled
  sym* mSymInvalid = nullptr;  // the placeholder of an invalid expression, made once
  int mGoneOn = 0;             // fatal reports the diagnostics' compile went past
  std::string mRoutineName;    // the name of gCurrRout, while it is set
};
extern ParserState mParser;

// Token helpers (parser.cpp).
void mGetToken();
void mSkipEOL();
void mEnsureSkipEOL();
// 1 when the current token has the code; otherwise reports message with the
// token as detail, skips to the end of the line and returns 0.
int mSync(int code, const char* message);
void mSeekToEOL();
void mEnsureInRoutine(const char* what);
// The end of the line or of the input stands where a name is expected: F40.
// Returns 1 when it was reported.
int mNameMissing();
bool mAtLineEnd();  // end of line or end of input

// Statements and blocks (parser.cpp).
void mParseStatement();
void mParseBlock(int outerIndent);

// Symbols the parsers share (parser.cpp).
// The global constant nl, the line end, which every compile starts with.
void mEnterNL();
sym* mNewLabel(const char* name, int index, int fixed);
// A listed literal in no scope, holding the zero value of type.
sym* mNewLiteral(const char* name, int type);
// A new name in the innermost scope; a name already there is F10 and its sym
// is returned as it is.
// Defines name in the current scope (F10 when it is there already, and then
// the symbol there); either is handed to gfnNameResolved as role, at mark.
sym* mDefineLocal(const std::string& name, int type, int fixed, NameRole role, const routine* within, std::size_t mark);
// Hands a name the compiler defined or resolved to gfnNameResolved, if set.
void mNameResolved(NameRole role, const sym& symbol, const routine* within, std::size_t mark);
sym* mInvalidExpression();  // the placeholder str literal, made once
// The type keyword at the current token, or F19 with its text and int.
int mParseTypeToken();
constexpr bool mIsNumber(int type) { return type == T_int || type == T_rat; }
// The store rule of definitions, constants and assignments: whether a value of
// type value may be stored in a target of type target. A number goes into
// either number type (the run converts it), a str only into a str.
bool mAssignable(int target, int value);
// Arguments and returned values are not converted: a value passes only as
// exactly the type its parameter or its routine declares.
bool mExactType(int expected, int value);
// Opens one factor level (F42 beyond kMaxNesting); mLeaveLevel closes it.
void mEnterLevel();
void mLeaveLevel();

// def.cpp
void mParseDefinition();
void mParseConstDefinition();
void mParseIdentifierStatement();

// label.cpp
// Compiles one "#" name; returns false when the statement ends with it.
bool mParseLabel();
void mParseGoto();

// expr.cpp
sym* mParseExpression();

// routine.cpp
void mParseRoutine();
void mParseReturn();
// flag 1: the statement form; 0: inside an expression. Returns the result
// temporary, or null for a routine without a result type.
sym* mParseRoutineCall(sym* rs, int flag);

// particulars.cpp: the call and operator reports with their particulars.
// A call site names its routine while its arguments are read.
struct mCallSite {
  explicit mCallSite(const std::string& routineName);
  ~mCallSite();
  mCallSite(const mCallSite&) = delete;
  mCallSite& operator=(const mCallSite&) = delete;
};
// Reports message (F34, counted) about the arguments read so far.
void mCallReport(const char* message, const routine* r, const std::vector<sym*>& args);
// F32 or F33 on the last argument read: fatal. It returns only while the
// diagnostics take the reports, so that the rest of the list is read; then
// mArgumentFatalEnd gives the count and the mend (the fault at index at).
void mArgumentFatal(const char* message, const routine* r, const std::vector<sym*>& args);
[[noreturn]] void mArgumentFatalEnd(const char* message, const routine* r, const std::vector<sym*>& args,
                                    std::size_t at);
// F27, counted, with what the routine (named) lacks and the mend.
void mUntypedReturnReport(const std::string& routineName);
// The operator's particulars and a mend that converts one operand to a type
// accepts takes.
void mOperandParticulars(const std::string& op, const sym* left, const sym* right,
                         const std::function<bool(int, int)>& takes);

// control.cpp
void mParseCond();
void mParseLoop();

// prim.cpp
void mParse_prim_cin();
void mParse_prim_cout();
void mParse_prim_rand();
void mParse_prim_stop();
void mParse_prim_asc();
void mParse_prim_fio();

}  // namespace tami
