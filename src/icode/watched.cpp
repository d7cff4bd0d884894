// The watched variables of a compiled program.
#include "icode/watched.h"

#include <algorithm>
#include <unordered_set>

#include "core/routine.h"
#include "core/sym.h"
#include "icode/icm.h"
#include "icode/statement.h"

namespace tami {

// Called routines are gathered from the store and sorted, their lists then claim locals, and a
// last pass takes what is left as globals; this test drops null operands and temporaries from
// both.
bool watched_isVariable(const sym* s) {
  return s != nullptr && !s->temp && s->fixed == 0 && s->representation == REP_identifier &&
         (s->type == T_int || s->type == T_rat || s->type == T_str);
}

WatchedProgram watched_ofStore() {
  WatchedProgram p;
  std::unordered_set<const sym*> seen;
  for (const statement& st : gvProgram)
    if (st.opcode == OP_call && st.operand1 != nullptr && st.operand1->rout && seen.insert(st.operand1).second)
      p.routines.push_back({st.operand1, {}});
  // Must precede the claiming of locals: a variable in two lists goes to the routine with the
  // lower entry.
  std::stable_sort(p.routines.begin(), p.routines.end(), [](const WatchedRoutine& a, const WatchedRoutine& b) {
    return a.rs->rout->entry < b.rs->rout->entry;
  });
  // Now holds variables, across both loops below, so a claimed local cannot reappear as a global.
  seen.clear();
  for (WatchedRoutine& r : p.routines) {
    const routine& rec = *r.rs->rout;
    for (std::size_t j = 0; j < rec.locals.size(); ++j) {
      const sym* v = rec.locals[j].var;
      // j counts skipped entries too: with paramCount 2, only indexes 0 and 1 are parameters.
      if (watched_isVariable(v) && seen.insert(v).second) r.vars.push_back({v, static_cast<int>(j) < rec.paramCount});
    }
  }
  for (const statement& st : gvProgram)
    for (const sym* v : {st.operand1, st.operand2, st.operand3})
      if (watched_isVariable(v) && seen.insert(v).second) p.globals.push_back(v);
  return p;
}

}  // namespace tami
