// STUB
#include "lexer/lex.h"
namespace tami {
const char* const gvsTokenCodeStrings[64] = {"<null>"};
void lex_init() {}
void lex_deinit() {}
void lex_get(tok& t) { t = tok{}; t.code = TK_eof; }
}  // namespace tami
