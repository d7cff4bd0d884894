#pragma once
// Indentation: the stack of open block indentations, kept in step with the
// scopes above the global one. gnIndent is the indentation of the current line.

namespace tami {

extern int gnIndent;

void indentstack_init();
void indentstack_deinit();
void indentstack_push(int indent);
int indentstack_pop();   // 0 when empty
int indentstack_peek();  // 0 when empty
int indentstack_count();
// Measures the line at the current character and opens or closes scopes.
void mCheckIndent();

}  // namespace tami
