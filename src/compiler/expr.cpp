// Expressions: four levels of recursive descent that return the symbol holding
// the value. Type errors are counted and the instruction is emitted anyway, so
// one pass reports them all. Operands are released before the result
// temporary is taken, which lets the result reuse an operand's slot.
#include <cstddef>
#include <iterator>
#include <string>

#include "compiler/parser.h"
#include "compiler/parser_internal.h"
#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/operators.h"
#include "icode/tempgen.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

sym* mParseSimpleExpression();
sym* mParseTerm();
sym* mParseFactor();

using mLevel = OperatorLevel;
constexpr mLevel kComparison = OperatorLevel::comparison;
constexpr mLevel kSimple = OperatorLevel::simple;
constexpr mLevel kTerm = OperatorLevel::term;

// What a row's operator accepts (left and right operand types) and yields.

constexpr bool mBothNumbers(int left, int right) { return mIsNumber(left) && mIsNumber(right); }
constexpr bool mBothInts(int left, int right) { return left == T_int && right == T_int; }
constexpr bool mBothTexts(int left, int right) { return left == T_str && right == T_str; }
constexpr bool mNumberAndInt(int left, int right) { return mIsNumber(left) && right == T_int; }
constexpr bool mNumbersOrTexts(int left, int right) { return mBothNumbers(left, right) || mBothTexts(left, right); }

constexpr int mWiderNumber(int left, int right) { return (left == T_rat || right == T_rat) ? T_rat : T_int; }
constexpr int mTruth(int, int) { return T_rat; }  // comparisons and the logical operators
constexpr int mText(int, int) { return T_str; }
constexpr int mLeftType(int left, int) { return left; }

constexpr int kNoStrForm = -1;

// The binary operators, one row each: the token, its level, its opcode and the
// opcode of its str form where it has one, the operand types it accepts and
// the type of its result. The parsers below read this table and never decide
// an operator's types themselves.
struct mBinaryRule {
  int token;
  mLevel level;
  int opcode;
  int strOpcode;  // taken when both operands are str
  bool (*accepts)(int left, int right);
  int (*result)(int left, int right);
  // An ordering refuses a str on its left before the right operand is read,
  // so that report comes first and names the left operand.
  bool refusesTextLeft;
};

constexpr mBinaryRule kBinaryRules[] = {
    {TK_equal, kComparison, OP_eq, OP_seq, mNumbersOrTexts, mTruth, false},
    {TK_notequal, kComparison, OP_neq, OP_sneq, mNumbersOrTexts, mTruth, false},
    {TK_less, kComparison, OP_lt, kNoStrForm, mNumbersOrTexts, mTruth, true},
    {TK_greater, kComparison, OP_gt, kNoStrForm, mNumbersOrTexts, mTruth, true},
    {TK_lesseq, kComparison, OP_lteq, kNoStrForm, mNumbersOrTexts, mTruth, true},
    {TK_greatereq, kComparison, OP_gteq, kNoStrForm, mNumbersOrTexts, mTruth, true},
    {TK_plus, kSimple, OP_add, kNoStrForm, mBothNumbers, mWiderNumber, false},
    {TK_minus, kSimple, OP_sub, kNoStrForm, mBothNumbers, mWiderNumber, false},
    {TK_or_, kSimple, OP_or_, kNoStrForm, mBothNumbers, mTruth, false},
    {TK_amp, kSimple, OP_cat, kNoStrForm, mBothTexts, mText, false},
    {TK_star, kTerm, OP_mult, kNoStrForm, mBothNumbers, mWiderNumber, false},
    {TK_slash, kTerm, OP_div, kNoStrForm, mBothNumbers, mWiderNumber, false},
    {TK_and_, kTerm, OP_and_, kNoStrForm, mBothNumbers, mTruth, false},
    {TK_mod, kTerm, OP_mod, kNoStrForm, mBothInts, mLeftType, false},
    {TK_caret, kTerm, OP_pow, kNoStrForm, mNumberAndInt, mLeftType, false},
};

// Whether a row takes these operand types, its ordering's refusal included.
constexpr bool mTakes(const mBinaryRule& rule, int left, int right) {
  return rule.accepts(left, right) && !(rule.refusesTextLeft && left == T_str);
}

// The opcode a row emits for these operand types.
constexpr int mOpcodeOf(const mBinaryRule& rule, int left, int right) {
  bool strForm = rule.strOpcode != kNoStrForm && mBothTexts(left, right);
  return strForm ? rule.strOpcode : rule.opcode;
}

// Every pair of operand types a row accepts gives an instruction of
// kOperatorRows with the row's result type, and each of kOperatorRows comes
// from one such pair: the run loop specialises exactly what is compiled. An
// ordering with a str on its left is refused whatever its right operand.
constexpr bool mRulesGiveTheOperatorRows() {
  constexpr int kTypes[] = {T_label, T_int, T_rat, T_str};
  std::size_t produced = 0;
  for (const mBinaryRule& rule : kBinaryRules)
    for (int left : kTypes)
      for (int right : kTypes) {
        if (!mTakes(rule, left, right)) continue;
        if (operator_result(mOpcodeOf(rule, left, right), left, right) != rule.result(left, right)) return false;
        ++produced;
      }
  return produced == std::size(kOperatorRows);
}
static_assert(mRulesGiveTheOperatorRows());

// The row of the current token at a level, or null when it ends the level.
const mBinaryRule* mBinaryRuleAt(mLevel level) {
  for (const mBinaryRule& rule : kBinaryRules)
    if (rule.token == mParser.mCode && rule.level == level) return &rule;
  return nullptr;
}

// Releases both operands, takes the result temporary and emits the operator,
// the part of its line from the token current at from.
sym* mEmitBinary(int opcode, int resultType, sym* left, sym* right, std::size_t from) {
  tempgen_check(left, gCurrRout);
  tempgen_check(right, gCurrRout);
  sym* result = tempgen_make(resultType, gCurrRout);
  err_part(icm_put(statement_new(opcode, result, left, right)), from);
  return result;
}

sym* mParseOperand(mLevel level) {
  if (level == kComparison) return mParseSimpleExpression();
  if (level == kSimple) return mParseTerm();
  return mParseFactor();
}

// operand { operator operand } at one level. A refused operand is counted and
// the instruction emitted anyway; a comparison's report names its right operand.
sym* mParseBinaryChain(mLevel level) {
  const std::size_t from = err_mark();
  sym* left = mParseOperand(level);
  while (const mBinaryRule* rule = mBinaryRuleAt(level)) {
    // The diagnostics place an operator's reports on the operator.
    const std::size_t at = err_mark();
    if (rule->refusesTextLeft && left->type == T_str) {
      err_placeAt(at);
      err_counted(msg::F11, left->name);
    }
    const std::string op = err_capturing() ? mParser.mToken.text : std::string();
    mGetToken();
    sym* right = mParseOperand(level);
    if (!rule->accepts(left->type, right->type)) {
      mOperandParticulars(op, left, right, [rule](int l, int r) { return mTakes(*rule, l, r); });
      err_placeAt(at);
      if (level == kComparison)
        err_counted(msg::F11, right->name);
      else
        err_counted(msg::F11);
    }
    left = mEmitBinary(mOpcodeOf(*rule, left->type, right->type), rule->result(left->type, right->type), left, right,
                       from);
  }
  return left;
}

// term { ("+" | "-" | "or" | "&") term }
sym* mParseSimpleExpression() { return mParseBinaryChain(kSimple); }

// factor { ("*" | "/" | "and" | "mod" | "^") factor }
sym* mParseTerm() { return mParseBinaryChain(kTerm); }

// The interned literal of the current token: one symbol per literal text.
sym* mLiteral() {
  sym* s = scope_global_search(mParser.mToken.text);
  if (s != nullptr) return s;
  s = scope_global_enter(mParser.mToken.text);
  if (mParser.mCode == TK_int_literal)
    sym_set_int(s, REP_literal, T_int, 1, mParser.mToken.ival);
  else if (mParser.mCode == TK_rat_literal)
    sym_set_rat(s, REP_literal, 1, mParser.mToken.rval);
  else
    sym_set_str(s, REP_literal, 1, mParser.mToken.sval);
  return s;
}

sym* mIdentifierFactor() {
  const std::size_t mark = err_mark();
  NameRole role = NameRole::use;
  sym* s = scope_local_search(mParser.mToken.text);
  if (s == nullptr) {
    // Declared without a type, so later uses are not reported again.
    role = NameRole::undeclared;
    err_counted(msg::F02, mParser.mToken.text);
    s = scope_local_enter(mParser.mToken.text);
  }
  mNameResolved(role, *s, gCurrRout, mark);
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
  int target = mParser.mCode == TK_int ? T_int : mParser.mCode == TK_rat ? T_rat : T_str;
  const std::size_t at = err_mark();
  sym* f = mOperandFactor();
  if (f->type == target) {
    err_counted(msg::F05, gvsTypeStrings[target]);
    return f;
  }
  int from = f->type;
  if (from == T_label) err_counted(msg::F11, f->name);
  tempgen_check(f, gCurrRout);
  sym* t = tempgen_make(target, gCurrRout);
  // Without a value type there is nothing to convert; an error is counted already.
  if (mIsValueType(from)) err_part(icm_put(statement_new(mConversionOpcode(from, target), t, f, nullptr)), at);
  return t;
}

// "-" factor
sym* mNegation() {
  const std::size_t from = err_mark();
  sym* f = mOperandFactor();
  int type = f->type;
  if (type == T_str || type == T_label) err_counted(msg::F11, f->name);
  tempgen_check(f, gCurrRout);
  sym* t = tempgen_make(type, gCurrRout);
  err_part(icm_put(statement_new(OP_neg, t, f, nullptr)), from);
  return t;
}

// "(" expression ")"
sym* mParenthesis() {
  mEnterLevel();
  mGetToken();
  sym* e = mParseExpression();
  mLeaveLevel();
  if (mParser.mCode == TK_rparen)
    mGetToken();
  else
    err_counted(msg::F08);
  return e;
}

sym* mParseFactor() {
  switch (mParser.mCode) {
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

OperatorLevel parser_operatorLevel(int token) {
  for (const mBinaryRule& rule : kBinaryRules)
    if (rule.token == token) return rule.level;
  return OperatorLevel::none;
}

// simple { comparison simple }
sym* mParseExpression() { return mParseBinaryChain(kComparison); }

}  // namespace tami
