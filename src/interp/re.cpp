// STUB
#include "interp/re.h"
namespace tami {
void re_init() {}
void re_run() {}
void re_deinit() {}
}  // namespace tami
