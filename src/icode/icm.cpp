// STUB
#include "icode/icm.h"
namespace tami {
const char* const gvsTACStrings[OP_COUNT] = {
#define X(name) #name,
    TAMI_OPCODES(X)
#undef X
};
std::vector<statement> gvProgram;
int gxCurr = 0;
int gxLast = 0;
void icm_init() {}
void icm_deinit() {}
int icm_put(statement) { return 0; }
void icm_replace(int, statement) {}
void icm_reset() {}
int icm_isReadMode() { return 1; }
int icm_goto(int i) { return i; }
statement* icm_getnext() { return nullptr; }
statement* icm_get(int) { return nullptr; }
void icm_putline() {}
}  // namespace tami
