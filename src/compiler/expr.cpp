// Expressions: four levels of recursive descent that return the symbol holding
// the value. Type errors are counted and the instruction is emitted anyway, so
// one pass reports them all. Operands are released before the result
// temporary is taken, which lets the result reuse an operand's slot.
#include <string>

#include "compiler/parser_internal.h"
#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "driver/err.h"
#include "driver/messages.h"
#include "icode/icm.h"
#include "icode/tempgen.h"

namespace tami {

namespace {

sym* mParseSimpleExpression();
sym* mParseTerm();
sym* mParseFactor();

bool mIsComparison(int code) {
  return code == TK_equal || code == TK_notequal || code == TK_less || code == TK_greater ||
         code == TK_lesseq || code == TK_greatereq;
}

bool mIsOrdering(int code) {
  return code == TK_less || code == TK_greater || code == TK_lesseq || code == TK_greatereq;
}

int mComparisonOpcode(int code, bool bothStr) {
  switch (code) {
    case TK_equal: return bothStr ? OP_seq : OP_eq;
    case TK_notequal: return bothStr ? OP_sneq : OP_neq;
    case TK_less: return OP_lt;
    case TK_greater: return OP_gt;
    case TK_lesseq: return OP_lteq;
    default: return OP_gteq;
  }
}

// Releases both operands, takes the result temporary and emits the operator.
sym* mEmitBinary(int opcode, int resultType, sym* left, sym* right) {
  tempgen_check(left);
  tempgen_check(right);
  sym* result = tempgen_make(resultType);
  icm_put(statement_new(opcode, result, left, right));
  return result;
}

int mArithmeticType(const sym* left, const sym* right) {
  return (left->type == T_rat || right->type == T_rat) ? T_rat : T_int;
}

bool mBothNumbers(const sym* left, const sym* right) {
  return mIsNumber(left->type) && mIsNumber(right->type);
}

// term { ("+" | "-" | "or" | "&") term }
sym* mParseSimpleExpression() {
  sym* left = mParseTerm();
  while (mCode == TK_plus || mCode == TK_minus || mCode == TK_or_ || mCode == TK_amp) {
    int op = mCode;
    mGetToken();
    sym* right = mParseTerm();
    bool ok = mBothNumbers(left, right);
    int opcode = op == TK_plus ? OP_add : OP_sub;
    int type = mArithmeticType(left, right);
    if (op == TK_or_) {
      opcode = OP_or_;
      type = T_rat;
    } else if (op == TK_amp) {
      opcode = OP_cat;
      type = T_str;
      ok = left->type == T_str && right->type == T_str;
    }
    if (!ok) err_counted(msg::F11);
    left = mEmitBinary(opcode, type, left, right);
  }
  return left;
}

// factor { ("*" | "/" | "and" | "mod" | "^") factor }
sym* mParseTerm() {
  sym* left = mParseFactor();
  while (mCode == TK_star || mCode == TK_slash || mCode == TK_and_ || mCode == TK_mod ||
         mCode == TK_caret) {
    int op = mCode;
    mGetToken();
    sym* right = mParseFactor();
    bool ok = mBothNumbers(left, right);
    int opcode = op == TK_star ? OP_mult : OP_div;
    int type = mArithmeticType(left, right);
    if (op == TK_and_) {
      opcode = OP_and_;
      type = T_rat;
    } else if (op == TK_mod) {
      opcode = OP_mod;
      type = left->type;
      ok = left->type == T_int && right->type == T_int;
    } else if (op == TK_caret) {
      opcode = OP_pow;
      type = left->type;
      ok = mIsNumber(left->type) && right->type == T_int;
    }
    if (!ok) err_counted(msg::F11);
    left = mEmitBinary(opcode, type, left, right);
  }
  return left;
}

// The interned literal of the current token: one symbol per literal text.
sym* mLiteral() {
  sym* s = scope_global_search(mToken.text);
  if (s != nullptr) return s;
  s = scope_global_enter(mToken.text);
  if (mCode == TK_int_literal)
    sym_set_int(s, REP_literal, T_int, 1, mToken.ival);
  else if (mCode == TK_rat_literal)
    sym_set_rat(s, REP_literal, 1, mToken.rval);
  else
    sym_set_str(s, REP_literal, 1, mToken.sval);
  return s;
}

sym* mIdentifierFactor() {
  sym* s = scope_local_search(mToken.text);
  if (s == nullptr) {
    // Declared without a type, so later uses are not reported again.
    err_counted(msg::F02, mToken.text);
    s = scope_local_enter(mToken.text);
  }
  if (s->type == T_routine && s->rout) {
    if (s->rout->returnType == T_void) err_fatal(msg::F35, s->name);
    return mParseRoutineCall(s, 0);
  }
  mGetToken();
  return s;
}

// The factor after a prefix operator, one nesting level deeper.
sym* mOperandFactor() {
  mEnterLevel();
  mGetToken();
  sym* f = mParseFactor();
  mLeaveLevel();
  return f;
}

int mConversionOpcode(int from, int to) {
  if (from == T_int) return to == T_rat ? OP_xir : OP_xis;
  if (from == T_rat) return to == T_int ? OP_xri : OP_xrs;
  return to == T_int ? OP_xsi : OP_xsr;
}

bool mIsValueType(int type) { return mIsNumber(type) || type == T_str; }

// ("int" | "rat" | "str") factor
sym* mConversion() {
  int target = mCode == TK_int ? T_int : mCode == TK_rat ? T_rat : T_str;
  sym* f = mOperandFactor();
  if (f->type == target) {
    err_counted(msg::F05, gvsTypeStrings[target]);
    return f;
  }
  int from = f->type;
  if (from == T_label) err_counted(msg::F11, f->name);
  tempgen_check(f);
  sym* t = tempgen_make(target);
  // Without a value type there is nothing to convert; an error is counted already.
  if (mIsValueType(from)) icm_put(statement_new(mConversionOpcode(from, target), t, f, nullptr));
  return t;
}

// "-" factor
sym* mNegation() {
  sym* f = mOperandFactor();
  int type = f->type;
  if (type == T_str || type == T_label) err_counted(msg::F11, f->name);
  tempgen_check(f);
  sym* t = tempgen_make(type);
  icm_put(statement_new(OP_neg, t, f, nullptr));
  return t;
}

// "(" expression ")"
sym* mParenthesis() {
  mEnterLevel();
  mGetToken();
  sym* e = mParseExpression();
  mLeaveLevel();
  if (mCode == TK_rparen)
    mGetToken();
  else
    err_counted(msg::F08);
  return e;
}

sym* mParseFactor() {
  switch (mCode) {
    case TK_identifier: return mIdentifierFactor();
    case TK_int_literal:
    case TK_rat_literal:
    case TK_str_literal: {
      sym* s = mLiteral();
      mGetToken();
      return s;
    }
    case TK_int:
    case TK_rat:
    case TK_str: return mConversion();
    case TK_minus: return mNegation();
    case TK_lparen: return mParenthesis();
    default: break;
  }
  err_counted(msg::F09);
  return mInvalidExpression();
}

}  // namespace

// simple { comparison simple }
sym* mParseExpression() {
  sym* left = mParseSimpleExpression();
  while (mIsComparison(mCode)) {
    int op = mCode;
    if (mIsOrdering(op) && left->type == T_str) err_counted(msg::F11, left->name);
    mGetToken();
    sym* right = mParseSimpleExpression();
    bool bothStr = left->type == T_str && right->type == T_str;
    if (!mBothNumbers(left, right) && !bothStr) err_counted(msg::F11, right->name);
    left = mEmitBinary(mComparisonOpcode(op, bothStr), T_rat, left, right);
  }
  return left;
}

}  // namespace tami
