// STUB
#include "lexer/indentstack.h"
namespace tami {
int gnIndent = 0;
void indentstack_init() {}
void indentstack_deinit() {}
void indentstack_push(int) {}
int indentstack_pop() { return 0; }
int indentstack_peek() { return 0; }
int indentstack_count() { return 0; }
void mCheckIndent() {}
}  // namespace tami
