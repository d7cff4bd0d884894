// The six primitive statements, one instruction each. Operands are separated
// by blanks only. A name operand must be a variable: a literal, label or
// routine there would be overwritten for the whole program by the run.
#include "compiler/parser_internal.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/tempgen.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

bool mIsVariable(const sym* s) {
  return s->representation != REP_literal && s->type != T_routine && s->type != T_label;
}

// The name operand at the current token, which is not consumed. Null after F40
// (the statement ends); after F41 a stand-in that keeps the instruction whole.
sym* mNameOperand(int typeIfMissing) {
  if (mNameMissing()) return nullptr;
  if (mParser.mCode != TK_identifier) {
    err_counted(msg::F41, mParser.mToken.text);
    return mInvalidExpression();
  }
  const std::size_t mark = err_mark();
  sym* s = scope_local_search(mParser.mToken.text);
  if (s == nullptr) {
    err_counted(msg::F02, mParser.mToken.text);
    s = scope_local_enter(mParser.mToken.text);
    sym_set(s, REP_identifier, typeIfMissing, 0);
    mNameResolved(NameRole::undeclared, *s, gCurrRout, mark);
    return s;
  }
  mNameResolved(NameRole::use, *s, gCurrRout, mark);
  if (!mIsVariable(s)) err_counted(msg::F41, mParser.mToken.text);
  return s;
}

// The statement forms "keyword name", for cin and rand.
void mParseNameOnly(const char* keyword, int opcode) {
  mEnsureInRoutine(keyword);
  mGetToken();
  sym* name = mNameOperand(T_str);
  if (name == nullptr) return;
  icm_put(statement_new(opcode, name, nullptr, nullptr));
  mGetToken();
}

// The value is released at once so the next statement can reuse its slot.
sym* mValueOperand() {
  sym* e = mParseExpression();
  tempgen_check(e, gCurrRout);
  return e;
}

}  // namespace

// _prim_cin name
void mParse_prim_cin() { mParseNameOnly("_prim_cin", OP_cin); }

// _prim_rand name
void mParse_prim_rand() { mParseNameOnly("_prim_rand", OP_rand); }

// _prim_cout [expression]
void mParse_prim_cout() {
  mEnsureInRoutine("_prim_cout");
  mGetToken();
  if (mParser.mCode == TK_eol) return;
  sym* e = mValueOperand();
  icm_put(statement_new(OP_cout, e, nullptr, nullptr));
}

// _prim_stop
void mParse_prim_stop() {
  mEnsureInRoutine("_prim_stop");
  icm_put(statement_new(OP_stop, nullptr, nullptr, nullptr));
  mGetToken();
}

// _prim_asc name expression
void mParse_prim_asc() {
  mEnsureInRoutine("_prim_asc");
  mGetToken();
  sym* name = mNameOperand(T_str);
  if (name == nullptr) return;
  mGetToken();
  sym* e = mValueOperand();
  icm_put(statement_new(OP_asc, name, e, nullptr));
}

// _prim_fio expression name1 name2
void mParse_prim_fio() {
  mEnsureInRoutine("_prim_fio");
  mGetToken();
  sym* e = mParseExpression();
  sym* handle = mNameOperand(T_int);
  sym* text = nullptr;
  if (handle != nullptr) {
    mGetToken();
    text = mNameOperand(T_str);
  }
  tempgen_check(e, gCurrRout);
  if (text == nullptr) return;
  mGetToken();
  icm_put(statement_new(OP_fio, e, handle, text));
}

}  // namespace tami
