#pragma once
// Indentation: the stack of open block indentations, kept in step with the
// scopes above the global one. gnIndent is the indentation of the current line.

#include <memory>

#include "core/aside.h"

namespace tami {

extern int gnIndent;

void indentstack_init();
void indentstack_deinit();
void indentstack_push(int indent);
int indentstack_pop();   // 0 when empty
int indentstack_peek();  // 0 when empty
int indentstack_count();
// The stack and gnIndent set aside (core/aside.h), an empty stack in their place.
std::unique_ptr<Aside> indentstack_setAside();
// Measures the line at the current character and opens or closes scopes.
void mCheckIndent();

}  // namespace tami
