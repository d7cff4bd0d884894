// Routine records. The local list is a vector in order of addition (index 0 is
// the tail, back() the head); nodes are only ever deactivated, never removed,
// so a re-added local keeps its old place in both walks.
#include "core/routine.h"

namespace tami {

namespace {

// The node at index k, which the walks keep signed so that -1 can mean null.
const localvar& mAt(const routine* r, int k) { return r->locals[static_cast<std::size_t>(k)]; }
localvar& mAt(routine* r, int k) { return r->locals[static_cast<std::size_t>(k)]; }

// Index of the node for s, searched from the head, or -1.
int mFind(const routine* r, const sym* s) {
  for (int k = static_cast<int>(r->locals.size()) - 1; k >= 0; --k)
    if (mAt(r, k).var == s) return k;
  return -1;
}

}  // namespace

int routine_addParameter(routine* r, int type) {
  if (r->paramCount >= kMaxParams) return r->paramCount;  // refused by the caller already
  r->params[static_cast<std::size_t>(r->paramCount)] = type;
  return ++r->paramCount;
}

void routine_addLocalVar(routine* r, sym* s) {
  int k = mFind(r, s);
  if (k >= 0) {
    mAt(r, k).active = 1;
    return;
  }
  r->locals.push_back(localvar{s, 1});
}

void routine_removeLocalVar(routine* r, sym* s) {
  int k = mFind(r, s);
  if (k >= 0) mAt(r, k).active = 0;
}

void routine_setCurrLocalVarToHead(routine* r) { r->currLocalVar = static_cast<int>(r->locals.size()) - 1; }

void routine_setCurrLocalVarToTail(routine* r) { r->currLocalVar = r->locals.empty() ? -1 : 0; }

sym* routine_getNextLocalVar(routine* r) {
  for (int k = r->currLocalVar; k >= 0; --k) {
    if (mAt(r, k).active == 1) {
      r->currLocalVar = k - 1;
      return mAt(r, k).var;
    }
  }
  r->currLocalVar = -1;
  return nullptr;
}

sym* routine_getPrevLocalVar(routine* r) {
  int size = static_cast<int>(r->locals.size());
  if (r->currLocalVar >= 0) {
    for (int k = r->currLocalVar; k < size; ++k) {
      if (mAt(r, k).active == 1) {
        // Past the head the cursor is null, as at the end of the other walk.
        r->currLocalVar = k + 1 < size ? k + 1 : -1;
        return mAt(r, k).var;
      }
    }
  }
  r->currLocalVar = -1;
  return nullptr;
}

}  // namespace tami
