// Routine definitions, returns and calls. Every variable is one static symbol,
// so a call saves the caller's live locals on the local stack around itself;
// arguments and results travel over the return stack, last argument first.
#include <string>
#include <utility>
#include <vector>

#include "compiler/parser.h"
#include "compiler/parser_internal.h"
#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/tempgen.h"
#include "lexer/indentstack.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

struct mParam {
  std::string name;
  int type = T_int;
  std::size_t mark = 0;  // err_mark() at its name
};

// "(" [ name ":" type [","] ... ] ")"; the current token is "(". Returns false
// after F17, when the whole definition is abandoned.
bool mParseParameters(routine* r, std::vector<mParam>& params) {
  mGetToken();
  while (mParser.mCode != TK_rparen) {
    std::string name = mParser.mToken.text;
    const std::size_t mark = err_mark();
    mGetToken();
    if (!mSync(TK_colon, msg::F17)) return false;
    mGetToken();
    int type = mParseTypeToken();
    if (r->paramCount >= kMaxParams) {
      err_counted(msg::F37, name);  // dropped: neither declared nor popped
    } else {
      routine_addParameter(r, type);
      params.push_back({std::move(name), type, mark});
    }
    mGetToken();
    if (mParser.mCode == TK_comma) mGetToken();
  }
  mGetToken();
  return true;
}

// In the body's scope, opened when its first line was read.
void mDeclareParameters(routine* r, const std::vector<mParam>& params) {
  for (const mParam& p : params) {
    sym* s = mDefineLocal(p.name, p.type, 0, NameRole::parameter, r, p.mark);
    routine_addLocalVar(r, s);
    icm_put(statement_new(OP_popr, s, nullptr, nullptr));
  }
}

// Only ")" and the line's end close the list: from the end of input the next
// argument is parsed (and reported) like any other, so the list still ends,
// at the routine's parameter count.
bool mEndsArguments() { return mParser.mCode == TK_rparen || mParser.mCode == TK_eol; }

// The report of an argument that its parameter refuses, or null.
const char* mArgumentFault(const routine* r, const std::vector<sym*>& args) {
  std::size_t i = args.size();
  if (static_cast<int>(i) > r->paramCount) return msg::F32;
  if (!mExactType(r->params[i - 1], args.back()->type)) return msg::F33;
  return nullptr;
}

// expression { [","] expression } up to ")" or the end of the line. Too many
// arguments and a type that differs from its parameter's are fatal; the
// diagnostics read the list to its end first, to count it.
void mParseArguments(const routine* r, std::vector<sym*>& args) {
  if (mEndsArguments()) return;
  const char* fault = nullptr;
  std::size_t at = 0;
  do {
    const std::size_t seen = err_mark();
    args.push_back(mParseExpression());
    // Reading on after the fault, an argument that takes no token (the end of
    // input, a stray token) ends the list: no report ends it any more.
    if (fault && err_mark() == seen) {
      args.pop_back();
      break;
    }
    if (!fault && (fault = mArgumentFault(r, args)) != nullptr) {
      at = args.size() - 1;
      mArgumentFatal(fault, r, args);
    }
    if (mParser.mCode == TK_comma) mGetToken();
  } while (!mEndsArguments());
  if (fault) mArgumentFatalEnd(fault, r, args, at);
}

void mSaveLocals() {
  if (gCurrRout == nullptr) return;
  routine_setCurrLocalVarToTail(gCurrRout);
  while (sym* v = routine_getPrevLocalVar(gCurrRout)) icm_put(statement_new(OP_pushl, v, nullptr, nullptr));
}

void mRestoreLocals() {
  if (gCurrRout == nullptr) return;
  routine_setCurrLocalVarToHead(gCurrRout);
  while (sym* v = routine_getNextLocalVar(gCurrRout)) icm_put(statement_new(OP_popl, v, nullptr, nullptr));
}

}  // namespace

// rout name [":" type] ["(" parameters ")"] <eol> <block>
void mParseRoutine() {
  int outerIndent = gnIndent;
  mGetToken();
  if (mNameMissing()) return;
  std::string name = mParser.mToken.text;
  const std::size_t mark = err_mark();
  if (gCurrRout != nullptr) err_counted(msg::F39, name);
  if (scope_global_search(name) != nullptr) err_fatal(msg::F21, name);
  sym* rs = scope_global_enter(name);
  if (name == "main") {
    mParser.mSymMAIN = rs;
    icm_replace(0, statement_new(OP_call, rs, nullptr, nullptr));
  }
  mGetToken();
  int returnType = T_void;
  if (mParser.mCode == TK_colon) {
    mGetToken();
    returnType = mParseTypeToken();
    mGetToken();
  }
  sym_set(rs, REP_literal, T_routine, 0);
  routine* r = rs->rout.get();
  r->returnType = returnType;
  r->entry = gxCurr;
  mNameResolved(NameRole::routine, *rs, nullptr, mark);
  std::vector<mParam> params;
  if (mParser.mCode == TK_lparen && !mParseParameters(r, params)) return;
  mEnsureSkipEOL();
  mDeclareParameters(r, params);
  gCurrRout = r;
  mParser.mRoutineName = name;
  mParseBlock(outerIndent);
  mParser.bEndOfBlock = 1;
  if (returnType != T_void) {
    if (r->hasReturn == 0) err_counted(msg::F25, name);
    // The result of a routine that falls off its end without a return.
    icm_put(statement_new(OP_pushr, mNewLiteral("routine_error_exit", returnType), nullptr, nullptr));
  }
  icm_put(statement_new(OP_ret, nullptr, nullptr, nullptr));
  gCurrRout = nullptr;
  mParser.mRoutineName.clear();
}

// return [expression]
void mParseReturn() {
  if (gCurrRout == nullptr) {
    err_counted(msg::F22);  // the keyword is left for the end-of-line check
    return;
  }
  routine* r = gCurrRout;
  mGetToken();
  if (r->returnType != T_void) {
    sym* e = mParseExpression();
    r->hasReturn = 1;
    if (!mExactType(r->returnType, e->type)) err_counted(msg::F23, gvsTypeStrings[r->returnType]);
    tempgen_check(e, gCurrRout);
    icm_put(statement_new(OP_pushr, e, nullptr, nullptr));
  } else if (mParser.mCode != TK_eol) {
    mUntypedReturnReport(mParser.mRoutineName);
    mSeekToEOL();
  }
  icm_put(statement_new(OP_ret, nullptr, nullptr, nullptr));
}

sym* mParseRoutineCall(sym* rs, int flag) {
  const routine* r = rs->rout.get();
  const std::size_t from = err_mark();
  mCallSite site(rs->name);
  mGetToken();
  bool parenthesised = mParser.mCode == TK_lparen;
  std::vector<sym*> args;
  if (!parenthesised && flag == 0) {
    // Named without "(": no arguments, so its parameters would pop nothing.
    if (r->paramCount > 0) mCallReport(msg::F34, r, args);
  } else {
    if (parenthesised) mGetToken();
    mEnterLevel();
    mParseArguments(r, args);
    mLeaveLevel();
    if (static_cast<int>(args.size()) != r->paramCount) mCallReport(msg::F34, r, args);
    for (auto a = args.rbegin(); a != args.rend(); ++a) {
      tempgen_check(*a, gCurrRout);
      icm_put(statement_new(OP_pushr, *a, nullptr, nullptr));
    }
  }
  mSaveLocals();
  if (parenthesised) {
    if (!mSync(TK_rparen, msg::F08)) erre_fatal();
    mGetToken();
  }
  icm_put(statement_new(OP_call, rs, nullptr, nullptr));
  mRestoreLocals();
  if (r->returnType == T_void) return nullptr;
  sym* t = tempgen_make(r->returnType, gCurrRout);
  err_part(icm_put(statement_new(OP_popr, t, nullptr, nullptr)), from);
  return t;
}

}  // namespace tami
