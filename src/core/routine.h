#pragma once
// The routine record owned by a routine symbol, with its list of locals and
// live temporaries. The list is contiguous: index 0 is the tail (the first
// added), back() the head (the newest). Nodes are never unlinked.
#include <array>
#include <vector>

namespace tami {

struct sym;

inline constexpr int kMaxParams = 32;

struct localvar {
  sym* var = nullptr;
  int active = 0;
};

struct routine {
  int returnType = 0;
  int entry = 0;
  int hasReturn = 0;
  int paramCount = 0;
  std::array<int, kMaxParams> params{};  // type codes; 0 from paramCount on
  std::vector<localvar> locals;
  int currLocalVar = -1;  // cursor into locals, -1 when null
};

// The caller refuses a 33rd parameter before asking.
int routine_addParameter(routine* r, int type);
void routine_addLocalVar(routine* r, sym* s);
void routine_removeLocalVar(routine* r, sym* s);
void routine_setCurrLocalVarToHead(routine* r);
void routine_setCurrLocalVarToTail(routine* r);
// The next active local from the cursor toward the tail (older), or null.
sym* routine_getNextLocalVar(routine* r);
// The next active local from the cursor toward the head (newer), or null.
sym* routine_getPrevLocalVar(routine* r);

}  // namespace tami
