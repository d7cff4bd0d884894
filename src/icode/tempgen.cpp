// STUB
#include "icode/tempgen.h"
namespace tami {
void tempgen_init() {}
void tempgen_deinit() {}
sym* tempgen_make(int) { return nullptr; }
void tempgen_check(sym*) {}
int tempgen_count(int) { return 0; }
}  // namespace tami
