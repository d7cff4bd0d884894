// The lexer: cuts the character stream of the source buffers into tokens, one
// per request, skipping blanks and comments, splicing includes and measuring
// the indentation at the start of every line. It keeps no state of its own;
// the token it fills is the caller's, reused request after request.
#include "lexer/lex.h"

#include <cstdint>
#include <string_view>

#include "core/conv.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "report/err.h"
#include "report/global.h"
#include "report/messages.h"

namespace tami {

namespace {

bool mIsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool mIsDigit(int c) { return c >= '0' && c <= '9'; }

// '$' never gets here: at the start of a token it is an include directive.
int mOperatorCode(int c) {
  switch (c) {
    case '+': return TK_plus;
    case '-': return TK_minus;
    case '*': return TK_star;
    case '/': return TK_slash;
    case '\\': return TK_backslash;
    case '=': return TK_equal;
    case '(': return TK_lparen;
    case ')': return TK_rparen;
    case ',': return TK_comma;
    case '<': return TK_less;
    case '>': return TK_greater;
    case '.': return TK_dot;
    case '[': return TK_lbracket;
    case ']': return TK_rbracket;
    case ';': return TK_semicolon;
    case ':': return TK_colon;
    case '&': return TK_amp;
    case '#': return TK_hash;
    case '^': return TK_caret;
    case '}': return TK_null;
    default: return -1;
  }
}

void mTake(tok& t, int c) {
  t.text += static_cast<char>(c);
  ib_seek();
}

void mSkipBlankSpaces() {
  for (;;) {
    int c = ib_get();
    if (lex_isBlank(c)) {
      ib_seek();
      continue;
    }
    if (c != '{') return;
    ib_seek();
    if (ib_get() == '{') {
      mSkipLineComment();
      return;
    }
    int column = 0;
    mSkipBlockComment(column);
  }
}

void mGetWord(tok& t) {
  for (int c = ib_get(); mIsLetter(c) || mIsDigit(c); c = ib_get()) mTake(t, c);
  t.code = TK_identifier;
  for (int code = 0; code < TK_count; ++code)
    if (kTokenKinds[code] == TokenKind::Keyword && t.text == gvsTokenCodeStrings[code]) {
      t.code = code;
      return;
    }
  if (t.text.size() >= 2 && t.text[0] == '_' && t.text[1] == '_') err_counted(msg::F38, t.text);
}

// The decimal value of the digits, saturating at the 64-bit maximum.
std::uint64_t mSaturatedValue(std::string_view digits) {
  constexpr std::uint64_t kMax = static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t v = 0;
  for (char d : digits) {
    std::uint64_t digit = static_cast<std::uint64_t>(d - '0');
    v = v > (kMax - digit) / 10 ? kMax : v * 10 + digit;
  }
  return v;
}

// The value keeps the low 32 bits of the saturated one, as the C library's
// atoi does here: 2147483648 reads as -2147483648.
std::int32_t mIntValue(std::string_view digits) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(mSaturatedValue(digits)));
}

// f counts the characters after the first "."; each further "." counts twice,
// so padding stops at ten characters after the first "." in every case.
void mGetNumber(tok& t) {
  int f = -1;
  mTake(t, ib_get());
  for (int c = ib_get(); mIsDigit(c) || c == '.'; c = ib_get()) {
    if (f >= 0) ++f;
    if (c == '.') ++f;
    mTake(t, c);
  }
  if (f == -1) {
    t.code = TK_int_literal;
    t.ival = mIntValue(t.text);
    return;
  }
  t.code = TK_rat_literal;
  for (; f <= 9; ++f) t.text += '0';
  // The conversion stops at a second ".", so 1.2.3 is worth 1.2.
  t.rval = conv_sf(t.text.c_str());
}

// A doubled quote stands for one; a line end inside becomes a blank after the
// newline and is counted as a line.
void mGetString(tok& t) {
  t.code = TK_str_literal;
  mTake(t, '"');
  for (;;) {
    int c = ib_get();
    if (c == '"') {
      ib_seek();
      if (ib_get() != '"') break;
      mTake(t, '"');
      continue;
    }
    if (c == kLineUsedUp) {
      t.text += ' ';
      // Counted after the advance: leaving an included file sets the count
      // back to just before the directive's line, and this line end follows.
      ib_seek();
      ++gnCurrentLine;
      continue;
    }
    if (c == kEndOfInput) {
      err_counted(msg::F04);
      break;
    }
    mTake(t, c);
  }
  t.sval.assign(t.text, 1, std::string::npos);
  t.text += '"';
}

// The line counter moves at the next request, so that a token on the next
// line carries that line's number.
void mGetEOL(tok& t) {
  t.code = TK_eol;
  ib_seek();
}

// Two-character forms look one character ahead and take it only on a match:
// a<-1 is an assignment, never a comparison with minus one.
void mGetSpecial(tok& t, int code) {
  int c = ib_get();
  mTake(t, c);
  t.code = code;
  int n = ib_get();
  if (c == '<') {
    if (n == '=') t.code = TK_lesseq;
    if (n == '>') t.code = TK_notequal;
    if (n == '-') t.code = TK_assign;
  } else if (c == '>' && n == '=') {
    t.code = TK_greatereq;
  }
  if (t.code != code) mTake(t, n);
  if (c == '}') err_counted(msg::F01, t.text);
}

// Nothing is consumed: every later request gives the end of input again.
void mGetEOF(tok& t) { t.code = TK_eof; }

void mGetError(tok& t) {
  t.code = TK_error;
  mTake(t, ib_get());
  err_counted(msg::F01, t.text);
}

void mClear(tok& t) {
  t.code = TK_null;
  t.text.clear();
  t.ival = 0;
  t.rval = 0.0f;
  t.sval.clear();
  t.line = 0;
  t.column = 0;
}

}  // namespace

bool lex_intLiteralFits(std::string_view digits, bool negated) {
  constexpr std::uint64_t kIntMax = static_cast<std::uint64_t>(INT32_MAX);
  std::uint64_t v = mSaturatedValue(digits);
  return v <= kIntMax || (negated && v == kIntMax + 1);
}

void lex_init() {}
void lex_deinit() {}

void mSkipLineComment() {
  for (int c = ib_get(); c != kLineUsedUp && c != kEndOfInput; c = ib_get()) ib_seek();
}

void mSkipBlockComment(int& column) {
  int startLine = gnCurrentLine;
  std::string startFile = gsCurrentFilename;
  for (;;) {
    int c = ib_get();
    if (c == kEndOfInput) {
      gnCurrentLine = startLine;
      gsCurrentFilename = std::move(startFile);
      err_fatal(msg::F13);
    }
    if (c == kLineUsedUp) {
      column = 0;
      ib_seek();  // before counting, as in a string literal
      ++gnCurrentLine;
      continue;
    }
    ++column;
    ib_seek();
    if (c == '}') return;
  }
}

void (*gfnTokenSeen)(const tok& t, const std::string& file) = nullptr;

namespace {

void mGetAny(tok& t) {
  int c = ib_get();
  if (mIsLetter(c)) return mGetWord(t);
  if (mIsDigit(c)) return mGetNumber(t);
  if (c == '"') return mGetString(t);
  if (c == kLineUsedUp) return mGetEOL(t);
  if (int code = mOperatorCode(c); code >= 0) return mGetSpecial(t, code);
  if (c == kEndOfInput) return mGetEOF(t);
  mGetError(t);
}

}  // namespace

// The token is cleared before anything can report, so that a compile going
// on past a fatal report here (the diagnostics only) never counts the same
// line end twice.
void lex_get(tok& t) {
  int previous = t.code;
  mClear(t);
  if (previous == TK_eol) {
    ++gnCurrentLine;
    mCheckIndent();
  } else if (previous == TK_start) {
    mCheckIndent();
  }
  mSkipBlankSpaces();
  // A file may begin by including another one, so this repeats.
  while (mCheckForInclude()) {
    mCheckIndent();
    mSkipBlankSpaces();
  }
  t.line = gnCurrentLine;
  t.column = ib_column();
  if (gfnTokenSeen == nullptr) return mGetAny(t);
  std::string file = gsCurrentFilename;
  mGetAny(t);
  gfnTokenSeen(t, file);
}

}  // namespace tami
