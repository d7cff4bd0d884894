#pragma once
// One expression compiled on its own beside a live program: the debugger's
// evaluation of what a learner types while the run is stopped. While a
// ScratchExpression lives, the compiler's state (the parser, the scopes and
// symbol list, the temporaries, the store, the sources, the indentation, the
// error count and the report position) and the report sink are set aside,
// and the expression is compiled by the parser's own expression rules into a
// store of its own, its names resolved to copies of the given symbols; when
// it ends, everything is put back as it was, so the program's store, symbols
// and stopped run are untouched. Its code is run with re_runScratch while it
// lives; the code and its symbols end with it.
#include <memory>
#include <string>
#include <vector>

#include "icode/statement.h"

namespace tami {

struct sym;

class ScratchExpression {
 public:
  // visible: the variables the expression may name, with their values (the
  // first of a name wins, so an inner one goes before a global), and the
  // routines, whose calls compile only to be refused.
  ScratchExpression(const std::string& text, const std::vector<const sym*>& visible);
  ~ScratchExpression();
  ScratchExpression(const ScratchExpression&) = delete;
  ScratchExpression& operator=(const ScratchExpression&) = delete;

  // Why the expression is not evaluated (a report of the compiler's, as the
  // console words it, a call, an assignment, a statement); empty when its code
  // only computes and result holds its value once the code has run.
  const std::string& refusal() const;
  std::vector<statement>& code();
  const sym* result() const;
  // The first report made while it lives, the compile's or a run's of its
  // code ("R03: Divide by zero attempted"); empty for none.
  const std::string& report() const;

  struct World;

 private:
  std::unique_ptr<World> mWorld;
};

}  // namespace tami
