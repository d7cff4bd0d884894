#pragma once
// The compiler: one pass of recursive descent over the token stream, emitting
// Kelto code into the instruction store and counting errors in gnErrors.

#include <cstddef>

namespace tami {

struct routine;
struct sym;

extern routine* gCurrRout;  // the routine whose body is being compiled, or null

// The binary operators' precedence levels, loosest first, as the one operator
// table of the expressions gives them; none for a token that is no binary
// operator. The diagnostics read them to say how a line groups.
enum class OperatorLevel { none, comparison, simple, term };
OperatorLevel parser_operatorLevel(int token);
// Whether a token begins a statement of its own (a keyword's or a label),
// so that no expression can begin with it.
bool parser_beginsStatement(int token);

// What the compiler made of a name it read: a definition of one of these
// kinds, a use it resolved (labelUse: after goto), or a use it found no
// definition for (undeclared: F02, the symbol made in its place).
enum class NameRole { use, undeclared, labelUse, routine, parameter, variable, constant, label };
// Sees every name the compiler defines or resolves, while a sink takes the
// reports (the diagnostics): the role, the symbol the name stands for, the
// routine whose body holds it (null outside every routine) and err_mark()
// taken while the name was the current token. Null, the default, for none.
extern void (*gfnNameResolved)(NameRole role, const sym& symbol, const routine* within, std::size_t mark);

void parser_init();
void parser_deinit();
void parser_parse();

}  // namespace tami
