// STUB
#include "core/routine.h"
namespace tami {
int routine_addParameter(routine* r, int type) { r->params[r->paramCount] = type; return ++r->paramCount; }
void routine_addLocalVar(routine*, sym*) {}
void routine_removeLocalVar(routine*, sym*) {}
void routine_setCurrLocalVarToHead(routine*) {}
void routine_setCurrLocalVarToTail(routine*) {}
sym* routine_getNextLocalVar(routine*) { return nullptr; }
sym* routine_getPrevLocalVar(routine*) { return nullptr; }
}  // namespace tami
