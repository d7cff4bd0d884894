#pragma once
// The compiler: one pass of recursive descent over the token stream, emitting
// Kelto code into the instruction store and counting errors in gnErrors.

namespace tami {

struct routine;

extern routine* gCurrRout;  // the routine whose body is being compiled, or null

void parser_init();
void parser_deinit();
void parser_parse();

}  // namespace tami
