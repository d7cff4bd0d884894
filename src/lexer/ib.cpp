// STUB
#include "lexer/ib.h"
namespace tami {
void ib_init() {}
void ib_deinit() {}
void ib_include(const std::string&) {}
int ib_get() { return 127; }
void ib_seek() {}
int mCheckForInclude() { return 0; }
std::string ib_currentLine() { return {}; }
const std::vector<std::pair<dev_t, ino_t>>& ib_sourceFiles() { static std::vector<std::pair<dev_t, ino_t>> v; return v; }
}  // namespace tami
