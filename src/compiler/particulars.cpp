// What a learner needs beside a call's or an operator's report: the routine,
// the argument's position, the types and the counts. Made only while the
// reports go to a sink; the console's reports carry no particulars.
#include <string>
#include <vector>

#include "compiler/parser_internal.h"
#include "core/routine.h"
#include "core/sym.h"
#include "driver/err.h"

namespace tami {

namespace {

std::vector<std::string> mCallees;  // the routines whose arguments are being read, innermost last

std::string mTypeName(int type) { return type >= 0 && type <= T_str ? gvsTypeStrings[type] : "?"; }

std::string mCountText(int n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

void mCallParticulars(const routine* r, const std::vector<sym*>& args) {
  if (!err_capturing()) return;
  std::string name = mCallees.empty() ? std::string("?") : mCallees.back();
  int given = static_cast<int>(args.size());
  err_particular("routine: " + name + ", which takes " + mCountText(r->paramCount, "parameter"));
  err_particular(mCountText(given, "argument") + " given");
  if (given == 0) return;
  err_particular("argument " + std::to_string(given) + ": " + mTypeName(args.back()->type));
  if (given <= r->paramCount)
    err_particular("parameter " + std::to_string(given) + ": " +
                   mTypeName(r->params[static_cast<std::size_t>(given - 1)]));
}

}  // namespace

mCallSite::mCallSite(const std::string& routineName) { mCallees.push_back(routineName); }
mCallSite::~mCallSite() { mCallees.pop_back(); }

void mCallReport(const char* message, const routine* r, const std::vector<sym*>& args) {
  mCallParticulars(r, args);
  err_counted(message);
}

void mCallFatal(const char* message, const routine* r, const std::vector<sym*>& args) {
  mCallParticulars(r, args);
  err_fatal(message);
}

void mOperandParticulars(const std::string& op, int left, int right) {
  if (!err_capturing()) return;
  err_particular("operator: " + op);
  err_particular("operands: " + mTypeName(left) + " and " + mTypeName(right));
}

}  // namespace tami
