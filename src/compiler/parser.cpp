// The parser's frame: the compile of a whole program, the statement loop of
// the top level and of every block, the dispatch on a statement's first token,
// and the token checks that every statement parser recovers through. Blocks
// recurse only as deep as indentation opens scopes (at most 256); label chains
// and operator chains are loops, and factors are bounded by F42.
#include "compiler/parser.h"

#include <memory>

#include "compiler/parser_internal.h"
#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

routine* gCurrRout = nullptr;
ParserState mParser;

namespace {

void mResetState() {
  gCurrRout = nullptr;
  mParser = ParserState{};
  mParser.mToken.code = TK_start;
}

void mCheckMain() {
  if (mParser.mSymMAIN == nullptr) {
    err_counted(msg::F24);
    return;
  }
  int type = mParser.mSymMAIN->rout ? mParser.mSymMAIN->rout->returnType : T_void;
  if (type != T_void) err_counted(msg::F26, gvsTypeStrings[type]);
}

// One statement of a statement loop, then its end of line unless a block
// inside it already consumed that.
void mStatementAndEOL() {
  icm_putline(ib_currentLine());
  mParseStatement();
  if (mParser.bEndOfBlock == 1) {
    mParser.bEndOfBlock = 0;
    return;
  }
  mEnsureSkipEOL();
}

// The statement of the top level: the end of input needs no end of line.
void mTopStatement() {
  icm_putline(ib_currentLine());
  mParseStatement();
  if (mParser.mCode == TK_eof) return;
  if (mParser.bEndOfBlock == 1)
    mParser.bEndOfBlock = 0;
  else
    mEnsureSkipEOL();
}

// Skips what is left of the line of a fatal report and its line end.
void mSkipTheRest() {
  mParser.mCode = mParser.mToken.code;  // the lexer clears the token before it reports
  mSeekToEOL();
  mSkipEOL();
}

constexpr int kMaxGoingOn = 100000;  // fatal reports gone past in one compile

// While the diagnostics take the reports, a fatal report ends only the step it
// stands in: the rest of its line is skipped and the compile goes on at the
// next line, so that the names and traps further down are still seen (the
// diagnostics show no report after the first fatal one). This is the one place
// where compiling goes on past a fatal report; on the console, and in the fuzz
// build's pipeline, the fatal end never returns here.
void mGoingOn(void (*step)()) {
  if (!err_capturing()) return step();
  const int depth = mParser.mDepth;
  for (;;) {
    try {
      step();
      return;
    } catch (const err_unwind&) {
      if (++mParser.mGoneOn > kMaxGoingOn) throw;
    }
    mParser.mDepth = depth;
    mParser.bEndOfBlock = 0;
    step = mSkipTheRest;
  }
}

}  // namespace

void mEnterNL() {
  mParser.mSymNL = scope_global_enter("nl");
  sym_set_str(mParser.mSymNL, REP_identifier, 1, "\n");
}

void parser_init() { mResetState(); }
void parser_deinit() { mResetState(); }

void mGetToken() {
  lex_get(mParser.mToken);
  mParser.mCode = mParser.mToken.code;
}

void mSkipEOL() {
  while (mParser.mCode == TK_eol) mGetToken();
}

void mEnsureSkipEOL() {
  mSync(TK_eol, msg::F06);
  mSkipEOL();
}

int mSync(int code, const char* message) {
  if (mParser.mCode == code) return 1;
  const char* detail = mParser.mToken.text.empty() ? gvsTokenCodeStrings[mParser.mCode] : mParser.mToken.text.c_str();
  err_counted(message, detail);
  mSeekToEOL();
  return 0;
}

void mSeekToEOL() {
  while (!mAtLineEnd()) mGetToken();
}

bool mAtLineEnd() { return mParser.mCode == TK_eol || mParser.mCode == TK_eof; }

void mEnsureInRoutine(const char* what) {
  if (gCurrRout == nullptr) err_counted(msg::F29, what);
}

int mNameMissing() {
  if (!mAtLineEnd()) return 0;
  err_counted(msg::F40, gvsTokenCodeStrings[TK_eol]);
  return 1;
}

sym* mNewLabel(const char* name, int index, int fixed) {
  std::unique_ptr<sym> s = sym_new(name);
  sym_set_int(s.get(), REP_literal, T_label, fixed, index);
  return scope_add_symbol_to_list(std::move(s));
}

sym* mNewLiteral(const char* name, int type) {
  std::unique_ptr<sym> s = sym_new(name);
  sym_set(s.get(), REP_literal, type, 1);
  return scope_add_symbol_to_list(std::move(s));
}

void (*gfnNameResolved)(NameRole role, const sym& symbol, const routine* within, std::size_t mark) = nullptr;

void mNameResolved(NameRole role, const sym& symbol, const routine* within, std::size_t mark) {
  if (gfnNameResolved) gfnNameResolved(role, symbol, within, mark);
}

sym* mDefineLocal(const std::string& name, int type, int fixed, NameRole role, const routine* within,
                  std::size_t mark) {
  sym* target = scope_local_search_only(name);
  if (target != nullptr) {
    err_counted(msg::F10, name);
    mNameResolved(role, *target, within, mark);  // written as a definition, though it keeps the first
    return target;
  }
  target = scope_local_enter(name);
  sym_set(target, REP_identifier, type, fixed);
  mNameResolved(role, *target, within, mark);
  return target;
}

sym* mInvalidExpression() {
  if (mParser.mSymInvalid != nullptr) return mParser.mSymInvalid;
  constexpr const char* kName = "<invalid expression>";
  mParser.mSymInvalid = scope_global_enter(kName);
  sym_set_str(mParser.mSymInvalid, REP_literal, 1, kName);
  return mParser.mSymInvalid;
}

int mParseTypeToken() {
  switch (mParser.mCode) {
    case TK_int: return T_int;
    case TK_rat: return T_rat;
    case TK_str: return T_str;
    default: break;
  }
  err_counted(msg::F19, mParser.mToken.text);
  return T_int;
}

bool mAssignable(int target, int value) {
  return (mIsNumber(target) && mIsNumber(value)) || (target == T_str && value == T_str);
}

bool mExactType(int expected, int value) { return value == expected; }

void mEnterLevel() {
  if (mParser.mDepth >= kMaxNesting) err_fatal(msg::F42);
  ++mParser.mDepth;
}

void mLeaveLevel() { --mParser.mDepth; }

void parser_parse() {
  mResetState();
  mEnterNL();
  icm_put(statement_new(OP_nop, nullptr, nullptr, nullptr));
  icm_put(statement_new(OP_stop, nullptr, nullptr, nullptr));
  // the start token makes the lexer measure the first line
  mGoingOn([] {
    mGetToken();
    mSkipEOL();
  });
  do mGoingOn(mTopStatement);
  while (mParser.mCode != TK_eof);
  mParser.mToken = tok{};
  mCheckMain();
}

namespace {

// The statements a keyword begins, each with its parser.
struct KeywordStatement {
  int code;
  void (*parse)();
};
constexpr KeywordStatement kKeywordStatements[] = {
    {TK_def, mParseDefinition},    {TK_goto, mParseGoto},           {TK_cond, mParseCond},
    {TK_loop, mParseLoop},         {TK_rout, mParseRoutine},        {TK_const, mParseConstDefinition},
    {TK_return, mParseReturn},     {TK_prim_cin, mParse_prim_cin},  {TK_prim_fio, mParse_prim_fio},
    {TK_prim_asc, mParse_prim_asc}, {TK_prim_cout, mParse_prim_cout}, {TK_prim_rand, mParse_prim_rand},
    {TK_prim_stop, mParse_prim_stop},
};

const KeywordStatement* mKeywordStatement(int code) {
  for (const KeywordStatement& s : kKeywordStatements)
    if (s.code == code) return &s;
  return nullptr;
}

}  // namespace

bool parser_beginsStatement(int code) { return code == TK_hash || mKeywordStatement(code) != nullptr; }

void mParseStatement() {
  // A label marks the rest of its line; a chain of them is walked here, not
  // by recursion, however many stand on one line.
  while (mParser.mCode == TK_hash)
    if (!mParseLabel()) return;
  switch (mParser.mCode) {
    case TK_identifier: mParseIdentifierStatement(); return;
    case TK_eof:
    case TK_eol: return;
    default: break;
  }
  if (const KeywordStatement* s = mKeywordStatement(mParser.mCode)) return s->parse();
  err_fatal(msg::F12, gvsTokenCodeStrings[mParser.mCode]);
}

void mParseBlock(int outerIndent) {
  if (mParser.mCode == TK_eof || gnIndent <= outerIndent) {
    err_counted(msg::F28);
    mParser.bEndOfBlock = 1;
    return;
  }
  do mGoingOn(mStatementAndEOL);
  while (mParser.mCode != TK_eof && gnIndent > outerIndent);
  mParser.bEndOfBlock = 1;
}

}  // namespace tami
