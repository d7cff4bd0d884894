// What a learner needs beside a call's or an operator's report: the routine,
// the argument's position, the types, the counts and a mend written with the
// program's own names. Made only while the reports go to a sink; the console's
// reports carry no particulars.
#include <string>
#include <string_view>
#include <vector>

#include "compiler/parser_internal.h"
#include "core/routine.h"
#include "core/sym.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

std::vector<std::string> mCallees;  // the routines whose arguments are being read, innermost last

std::string mTypeName(int type) { return type >= 0 && type <= T_str ? gvsTypeStrings[type] : "?"; }

// A value's type as its report says it: an undeclared name has none, and the
// placeholder of an expression that was not understood is no value.
std::string mTypeOf(const sym* s) {
  if (s->type == T_null) return s->name + " (undeclared)";
  if (s == mParser.mSymInvalid) return "an invalid expression";
  return mTypeName(s->type);
}

// The value as the program writes it, where its symbol knows; a computed one
// stands as (...).
std::string mTextOf(const sym* s) {
  if (s->temp) return "(...)";
  std::string text = s->name;
  // A rat literal's name is its text padded with zeros: 1.5 for 1.5000000000.
  if (s->representation == REP_literal && s->type == T_rat && text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text += '0';
  }
  return text;
}

bool mIsValue(int type) { return mIsNumber(type) || type == T_str; }

std::string mCountText(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

std::string mCallee() { return mCallees.empty() ? std::string("?") : mCallees.back(); }

// greet(str, int): the types a call of the routine passes, in order.
std::string mSignature(const routine* r) {
  std::string text = mCallee() + "(";
  for (int i = 0; i < r->paramCount; ++i)
    text += (i > 0 ? ", " : "") + mTypeName(r->params[static_cast<std::size_t>(i)]);
  return text + ")";
}

std::string mCountMend(const routine* r) {
  std::string text = mCallee();
  text.insert(0, 1, '`');
  text += "` takes ";
  if (r->paramCount == 0) return text + "no arguments: call it as " + mCallee();
  return text + mCountText(r->paramCount, "argument") + ": " + mSignature(r);
}

// The call with the one argument converted: greet(str 3, ...).
std::string mConversionMend(const routine* r, const sym* arg, std::size_t at, std::size_t given) {
  int want = r->params[at];
  if (arg->type == T_null) return "define " + arg->name + " before the call: def " + arg->name + ": " + mTypeName(want);
  if (arg == mParser.mSymInvalid) return {};  // the entry's mend stands
  if (!mIsValue(arg->type) || !mIsValue(want)) return mCountMend(r);
  return mCallee() + "(" + (at > 0 ? "..., " : "") + mTypeName(want) + " " + mTextOf(arg) +
         (at + 1 < given ? ", ...)" : ")");
}

void mRoutineParticular(const routine* r) {
  err_particular("routine: " + mCallee() + ", which takes " + mCountText(r->paramCount, "parameter"));
}

void mArgumentParticulars(const routine* r, const std::vector<sym*>& args) {
  std::size_t i = args.size();
  err_particular("argument " + std::to_string(i) + ": " + mTypeOf(args.back()));
  if (static_cast<int>(i) <= r->paramCount)
    err_particular("parameter " + std::to_string(i) + ": " + mTypeName(r->params[i - 1]));
}

}  // namespace

mCallSite::mCallSite(const std::string& routineName) { mCallees.push_back(routineName); }
mCallSite::~mCallSite() { mCallees.pop_back(); }

void mCallReport(const char* message, const routine* r, const std::vector<sym*>& args) {
  if (err_capturing()) {
    mRoutineParticular(r);
    err_particular(mCountText(static_cast<int>(args.size()), "argument") + " given");
    err_mend(mCountMend(r));
  }
  err_counted(message);
}

void mArgumentFatal(const char* message, const routine* r, const std::vector<sym*>& args) {
  if (err_capturing()) {
    mRoutineParticular(r);
    mArgumentParticulars(r, args);
  }
  err_counted(message);
  erre_fatalLater();
}

void mArgumentFatalEnd(const char* message, const routine* r, const std::vector<sym*>& args, std::size_t at) {
  // Compared as texts: each file may hold its own copy of a message.
  std::string mend =
      std::string_view(message) == msg::F33 ? mConversionMend(r, args[at], at, args.size()) : mCountMend(r);
  err_amend(mCountText(static_cast<int>(args.size()), "argument") + " given", mend);
  erre_fatal();
}

void mUntypedReturnReport(const std::string& routineName) {
  if (err_capturing()) {
    err_particular("routine `" + routineName + "` has no result type, so it cannot return a value");
    err_mend("name the type after the routine: rout " + routineName + ": int ( ... )");
  }
  err_counted(msg::F27);
}

void mOperandParticulars(const std::string& op, const sym* left, const sym* right,
                         const std::function<bool(int, int)>& takes) {
  if (!err_capturing()) return;
  err_particular("operator: " + op);
  err_particular("operands: " + mTypeOf(left) + " and " + mTypeOf(right));
  for (const sym* s : {left, right}) {
    if (s->type == T_null) return err_mend("define " + s->name + " before this line");
    if (s == mParser.mSymInvalid) return;  // the report before says what to mend
  }
  // One operand converted, the right one first, to a type the operator takes.
  for (bool convertRight : {true, false})
    for (int type : {T_str, T_int, T_rat}) {
      int l = convertRight ? left->type : type;
      int r = convertRight ? type : right->type;
      if ((convertRight ? right->type : left->type) == type || !takes(l, r)) continue;
      std::string lt = (convertRight ? "" : mTypeName(type) + " ") + mTextOf(left);
      std::string rt = (convertRight ? mTypeName(type) + " " : "") + mTextOf(right);
      return err_mend("convert one operand: " + lt + " " + op + " " + rt);
    }
}

}  // namespace tami
