#pragma once
// The lexer: one token per request, pulled by the parser.
#include <cstdint>
#include <string>
#include <string_view>

namespace tami {

// Every token code, in the order of its number, with the name reports and the
// listing show for it (`F40: Name missing: <eol>`) and its kind: a keyword is
// a word the lexer turns into that code, an operator a character it scans, a
// class a token that carries text of its own.
// clang-format off
#define TAMI_TOKENS(X) \
  X(null, "<null>", Class) X(error, "<error>", Class) X(start, "<start>", Class) \
  X(identifier, "<identifier>", Class) X(int_literal, "<int_literal>", Class) \
  X(rat_literal, "<rat_literal>", Class) X(str_literal, "<str_literal>", Class) \
  X(eof, "<eof>", Class) X(eol, "<eol>", Class) \
  X(or_, "or", Keyword) X(and_, "and", Keyword) X(def, "def", Keyword) X(int, "int", Keyword) \
  X(rat, "rat", Keyword) X(str, "str", Keyword) X(pop, "pop", Keyword) X(mod, "mod", Keyword) \
  X(file, "file", Keyword) X(goto, "goto", Keyword) X(cond, "cond", Keyword) \
  X(loop, "loop", Keyword) X(push, "push", Keyword) X(rout, "rout", Keyword) \
  X(const, "const", Keyword) X(return, "return", Keyword) \
  X(prim_cin, "_prim_cin", Keyword) X(prim_fio, "_prim_fio", Keyword) \
  X(prim_asc, "_prim_asc", Keyword) X(prim_cout, "_prim_cout", Keyword) \
  X(prim_rand, "_prim_rand", Keyword) X(prim_stop, "_prim_stop", Keyword) \
  X(plus, "+", Operator) X(minus, "-", Operator) X(star, "*", Operator) X(slash, "/", Operator) \
  X(backslash, "\\", Operator) X(equal, "=", Operator) X(lparen, "(", Operator) \
  X(rparen, ")", Operator) X(comma, ",", Operator) X(less, "<", Operator) \
  X(greater, ">", Operator) X(dollar, "$", Operator) X(dot, ".", Operator) \
  X(lbracket, "[", Operator) X(rbracket, "]", Operator) X(quote, "\"", Operator) \
  X(semicolon, ";", Operator) X(colon, ":", Operator) X(notequal, "<>", Operator) \
  X(lesseq, "<=", Operator) X(greatereq, ">=", Operator) X(lbrace, "{", Operator) \
  X(rbrace, "}", Operator) X(amp, "&", Operator) X(hash, "#", Operator) \
  X(assign, "<-", Operator) X(caret, "^", Operator)
// clang-format on

// clang-format off
enum TokenCode : int {
#define TAMI_TOKEN_CODE(name, text, kind) TK_##name,
  TAMI_TOKENS(TAMI_TOKEN_CODE)
#undef TAMI_TOKEN_CODE
  TK_count
};
// clang-format on

enum class TokenKind { Class, Keyword, Operator };

inline constexpr const char* gvsTokenCodeStrings[TK_count] = {
#define TAMI_TOKEN_TEXT(name, text, kind) text,
    TAMI_TOKENS(TAMI_TOKEN_TEXT)
#undef TAMI_TOKEN_TEXT
};

inline constexpr TokenKind kTokenKinds[TK_count] = {
#define TAMI_TOKEN_KIND(name, text, kind) TokenKind::kind,
    TAMI_TOKENS(TAMI_TOKEN_KIND)
#undef TAMI_TOKEN_KIND
};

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
// Whether an int literal's digits keep the value written: its value fits in
// an int, or, negated, it is the int minimum (-2147483648, which wraps to
// itself). Otherwise the literal keeps the low 32 bits of another number.
bool lex_intLiteralFits(std::string_view digits, bool negated);
// Blanks: every code from 1 to 32, so the newline and all control characters.
inline bool lex_isBlank(int c) { return c >= 1 && c <= 32; }

}  // namespace tami
