#pragma once
// The lexer: one token per request, pulled by the parser.
#include <cstdint>
#include <string>

namespace tami {

// clang-format off
enum TokenCode : int {
  TK_null = 0, TK_error = 1, TK_start = 2, TK_identifier = 3,
  TK_int_literal = 4, TK_rat_literal = 5, TK_str_literal = 6, TK_eof = 7, TK_eol = 8,
  TK_or_ = 9, TK_and_ = 10, TK_def = 11, TK_int = 12, TK_rat = 13, TK_str = 14,
  TK_pop = 15, TK_mod = 16, TK_file = 17, TK_goto = 18, TK_cond = 19, TK_loop = 20,
  TK_push = 21, TK_rout = 22, TK_const = 23, TK_return = 24,
  TK_prim_cin = 25, TK_prim_fio = 26, TK_prim_asc = 27, TK_prim_cout = 28,
  TK_prim_rand = 29, TK_prim_stop = 30,
  TK_plus = 31, TK_minus = 32, TK_star = 33, TK_slash = 34, TK_backslash = 35,
  TK_equal = 36, TK_lparen = 37, TK_rparen = 38, TK_comma = 39, TK_less = 40,
  TK_greater = 41, TK_dollar = 42, TK_dot = 43, TK_lbracket = 44, TK_rbracket = 45,
  TK_quote = 46, TK_semicolon = 47, TK_colon = 48, TK_notequal = 49, TK_lesseq = 50,
  TK_greatereq = 51, TK_lbrace = 52, TK_rbrace = 53, TK_amp = 54, TK_hash = 55,
  TK_assign = 56, TK_caret = 57,
};
// clang-format on
extern const char* const gvsTokenCodeStrings[64];

struct tok {
  int code = TK_null;
  std::string text;
  std::int32_t ival = 0;  // int literal value
  float rval = 0.0f;      // rat literal value
  std::string sval;       // str literal value, without quotes
  int line = 0;           // where it begins: the counted line (one per 255-byte piece)
  int column = 0;         // and the byte within that piece
};

// Sees every token as lex_get hands it out, with the file it began in (the
// diagnostics module); null, the default, for none.
extern void (*gfnTokenSeen)(const tok& t, const std::string& file);

void lex_init();
void lex_deinit();
// On entry t is the previous token (code TK_start for the first request);
// on return it is the next token.
void lex_get(tok& t);
// Skips a block comment whose "{" was just consumed, through its "}". Every
// character adds 1 to column, a line end inside counts a line and sets column
// to 0. End of input inside is the fatal F13, located where the comment began.
void mSkipBlockComment(int& column);
// Skips the rest of a line comment, up to the line end or the end of input.
void mSkipLineComment();
// Blanks: every code from 1 to 32, so the newline and all control characters.
inline bool lex_isBlank(int c) { return c >= 1 && c <= 32; }

}  // namespace tami
