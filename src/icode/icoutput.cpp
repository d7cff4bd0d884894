// STUB
#include "icode/icoutput.h"
namespace tami {
void icoutput(const std::string&) {}
}  // namespace tami
