// Definitions, constants and the statements that start with a name. Each
// target gets one `set`; a definition without a value sets the default of its
// type from a literal of its own, so even a top-level def has its `set`.
#include <string>

#include "compiler/parser.h"
#include "compiler/parser_internal.h"
#include "core/routine.h"
#include "core/scope.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/tempgen.h"
#include "report/err.h"
#include "report/messages.h"

namespace tami {

namespace {

// The part every item shares: name ":" type, leaving the token after the type
// current. Returns false when the statement ends (F40, or F17 and the line skipped).
bool mParseItemHead(std::string& name, int& type, std::size_t& mark) {
  mGetToken();
  if (mNameMissing()) return false;
  name = mParser.mToken.text;
  mark = err_mark();
  mGetToken();
  if (!mSync(TK_colon, msg::F17)) return false;
  mGetToken();
  type = mParseTypeToken();
  mGetToken();
  return true;
}

sym* mParseValue(int type) {
  mGetToken();
  sym* value = mParseExpression();
  if (!mAssignable(type, value->type)) err_counted(msg::F11);
  return value;
}

}  // namespace

// def name ":" type ["<-" expression] { "," name ":" type ["<-" expression] }
void mParseDefinition() {
  do {
    std::string name;
    int type = T_int;
    std::size_t mark = 0;
    if (!mParseItemHead(name, type, mark)) return;
    sym* value = nullptr;
    if (mParser.mCode == TK_assign) {
      mEnsureInRoutine("assignment");
      value = mParseValue(type);
    }
    sym* target = mDefineLocal(name, type, 0, NameRole::variable, gCurrRout, mark);
    if (value != nullptr)
      tempgen_check(value, gCurrRout);
    else
      value = mNewLiteral("assignment", target->type);
    if (gCurrRout != nullptr) routine_addLocalVar(gCurrRout, target);
    icm_put(statement_new(OP_set, target, value, nullptr));
  } while (mParser.mCode == TK_comma);
}

// const name ":" type "<-" expression { "," name ":" type "<-" expression }
void mParseConstDefinition() {
  mEnsureInRoutine("const definition");
  do {
    std::string name;
    int type = T_int;
    std::size_t mark = 0;
    if (!mParseItemHead(name, type, mark)) return;
    if (!mSync(TK_assign, msg::F20)) return;
    sym* value = mParseValue(type);
    sym* target = mDefineLocal(name, type, 1, NameRole::constant, gCurrRout, mark);
    if (gCurrRout != nullptr) routine_addLocalVar(gCurrRout, target);
    tempgen_check(value, gCurrRout);
    icm_put(statement_new(OP_set, target, value, nullptr));
  } while (mParser.mCode == TK_comma);
}

// name "<-" expression, or a routine name and its arguments
void mParseIdentifierStatement() {
  std::string name = mParser.mToken.text;
  const std::size_t mark = err_mark();
  NameRole role = NameRole::use;
  sym* s = scope_local_search(name);
  if (s == nullptr) {
    // Declared as an int, so later uses are not reported again.
    role = NameRole::undeclared;
    err_counted(msg::F02, name);
    s = scope_local_enter(name);
    sym_set(s, REP_identifier, T_int, 0);
  }
  mNameResolved(role, *s, gCurrRout, mark);
  if (s->type == T_routine && s->rout) {
    mEnsureInRoutine("routine call");
    if (s->rout->returnType != T_void) err_counted(msg::F36);
    mParseRoutineCall(s, 1);
    return;
  }
  mEnsureInRoutine("assignment");
  if (s->fixed != 0) err_counted(msg::F14, name);
  mGetToken();
  if (!mSync(TK_assign, msg::F07)) return;
  sym* value = mParseValue(s->type);
  tempgen_check(value, gCurrRout);
  icm_put(statement_new(OP_set, s, value, nullptr));
}

}  // namespace tami
