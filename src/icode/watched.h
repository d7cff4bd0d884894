#pragma once
// The variables a learner watches in a compiled program, the same for the
// page's step-through and for the debugger: every named variable that holds
// an int, a rat or a str (no temporary, constant or literal), a local of the
// first routine whose list of locals holds it, else a global. Routines are
// those that a call names, in the order of their code.
#include <vector>

namespace tami {

struct sym;

struct WatchedVariable {
  const sym* var = nullptr;
  bool parameter = false;
};
struct WatchedRoutine {
  const sym* rs = nullptr;  // its routine symbol
  std::vector<WatchedVariable> vars;
};
struct WatchedProgram {
  std::vector<WatchedRoutine> routines;
  std::vector<const sym*> globals;  // in the order the store first names them
};

bool watched_isVariable(const sym* s);
// Read from the store as the compile left it (gvProgram).
WatchedProgram watched_ofStore();

}  // namespace tami
