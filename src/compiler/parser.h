#pragma once
// The compiler: one pass of recursive descent over the token stream, emitting
// Kelto code into the instruction store and counting errors in gnErrors.

namespace tami {

struct routine;

extern routine* gCurrRout;  // the routine whose body is being compiled, or null

// The binary operators' precedence levels, loosest first, as the one operator
// table of the expressions gives them; none for a token that is no binary
// operator. The diagnostics read them to say how a line groups.
enum class OperatorLevel { none, comparison, simple, term };
OperatorLevel parser_operatorLevel(int token);

void parser_init();
void parser_deinit();
void parser_parse();

}  // namespace tami
