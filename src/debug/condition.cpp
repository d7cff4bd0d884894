// Breakpoint conditions and typed values, in Tamrel's own forms: a name or a
// literal, or two of them around a comparison. Numbers compare as the run
// compares them (rules.h), texts only for equality, as the compiler allows.
#include <cctype>
#include <cstddef>
#include <string>

#include "core/conv.h"
#include "core/sym.h"
#include "debug/live.h"
#include "icode/statement.h"
#include "interp/rules.h"

namespace tami::debug {

namespace {

// Decides whether a condition's text holds, and reads a typed literal into a Value. A Cursor walks
// the text by index: mOperand takes one side, mComparison the sign, and mCompare settles the
// answer. What cannot be read or compared gives false and sets error, which tells it apart from a
// condition that does not hold. The cursor refers to the text without copying it, so the string
// must outlive it.
struct Cursor {
  const std::string& text;
  std::size_t at = 0;
  void blanks() {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  }
  bool ended() {
    blanks();
    return at >= text.size();
  }
};

bool mIsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A number literal: digits, with a fraction for a rat; a leading minus.
bool mNumber(const std::string& t, Value& out) {
  std::size_t k = t[0] == '-' ? 1 : 0;
  std::size_t digits = 0, dots = 0;
  for (std::size_t j = k; j < t.size(); ++j) {
    if (std::isdigit(static_cast<unsigned char>(t[j])))
      ++digits;
    else if (t[j] == '.')
      ++dots;
    else
      return false;
  }
  // So 5. and .5 are rats, while a lone minus, a lone dot and 1.2.3 are no numbers and go on to be
  // looked up as names.
  if (digits == 0 || dots > 1) return false;
  out = Value{};
  if (dots == 1) {
    out.type = T_rat;
    out.r = conv_xsr(t);
  } else {
    out.type = T_int;
    out.i = conv_xsi(t);
  }
  return true;
}

// One operand: a quoted text, a number, or a name given by valueOf.
bool mOperand(Cursor& c, const std::function<bool(const std::string&, Value&)>& valueOf, Value& out,
              std::string& error) {
  if (c.ended()) return error = "a name or a value is missing", false;
  const std::string& t = c.text;
  if (t[c.at] == '"') {
    std::size_t close = t.find('"', c.at + 1);
    if (close == std::string::npos) return error = "the text has no closing quote", false;
    // There are no escapes: the next quote ends the text, so a text cannot hold a quote itself.
    out = Value{T_str, 0, 0.0f, t.substr(c.at + 1, close - c.at - 1)};
    c.at = close + 1;
    return true;
  }
  std::size_t start = c.at;
  // A minus is taken only in front: n-1 reads as n, and the rest then fails as a missing
  // comparison.
  if (t[c.at] == '-') ++c.at;
  while (c.at < t.size() && (mIsNameChar(t[c.at]) || t[c.at] == '.')) ++c.at;
  std::string word = t.substr(start, c.at - start);
  if (word.empty() && t[start] == '=') return error = "Tamrel compares with one =, as in n = 2", false;
  if (word.empty()) return error = "unexpected '" + t.substr(start, 1) + "'", false;
  if (mNumber(word, out)) return true;
  if (!valueOf(word, out)) return error = "no variable " + word + " here", false;
  return true;
}

int mComparison(Cursor& c) {
  // The two-character signs must stand first. Were < tried before <=, n <= 2 would leave = 2 for
  // the second operand.
  static const struct {
    const char* token;
    int opcode;
  } kOps[] = {{"<>", OP_neq}, {"<=", OP_lteq}, {">=", OP_gteq}, {"=", OP_eq}, {"<", OP_lt}, {">", OP_gt}};
  c.blanks();
  for (const auto& op : kOps) {
    std::string token = op.token;
    if (c.text.compare(c.at, token.size(), token) == 0) {
      c.at += token.size();
      return op.opcode;
    }
  }
  return -1;
}

double mNumberOf(const Value& v) { return v.type == T_rat ? static_cast<double>(v.r) : v.i; }

bool mCompare(int op, const Value& a, const Value& b, bool& holds, std::string& error) {
  bool texts = a.type == T_str && b.type == T_str;
  bool numbers = a.type != T_str && b.type != T_str;
  // With <> on "a" and "b", both sides of the middle == are false, so it holds.
  if (texts && (op == OP_eq || op == OP_neq)) return holds = (a.s == b.s) == (op == OP_eq), true;
  // Catches a text against a number as well as two texts under an ordering sign.
  if (!numbers) return error = "a text compares only with a text, by = or <>", false;
  double x = mNumberOf(a), y = mNumberOf(b);
  switch (op) {
    case OP_eq: holds = mArithOf<OP_eq>(x, y) != 0.0; break;
    case OP_neq: holds = mArithOf<OP_neq>(x, y) != 0.0; break;
    case OP_lt: holds = mArithOf<OP_lt>(x, y) != 0.0; break;
    case OP_gt: holds = mArithOf<OP_gt>(x, y) != 0.0; break;
    case OP_lteq: holds = mArithOf<OP_lteq>(x, y) != 0.0; break;
    // Stands for >=, so a sign added to kOps needs a case of its own above.
    default: holds = mArithOf<OP_gteq>(x, y) != 0.0; break;
  }
  return true;
}

}  // namespace

bool value_parse(const std::string& text, Value& out) {
  std::string error;
  Cursor c{text};
  auto noNames = [](const std::string&, Value&) { return false; };
  // With every name refused, only a literal passes, and anything but blanks after it, as in 12 13,
  // fails.
  return mOperand(c, noNames, out, error) && c.ended();
}

// Error is not cleared here, so the caller passes it empty.
bool condition_holds(const std::string& text, const std::function<bool(const std::string&, Value&)>& valueOf,
                     std::string& error) {
  Cursor c{text};
  Value a, b;
  if (!mOperand(c, valueOf, a, error)) return false;
  if (c.ended()) {
    if (a.type == T_str) return error = "a text is neither true nor false", false;
    return a.type == T_rat ? mIsTrueRat(a.r) : mIsTrueInt(a.i);
  }
  int op = mComparison(c);
  if (op < 0) return error = "expected a comparison (= <> < > <= >=)", false;
  if (!mOperand(c, valueOf, b, error)) return false;
  // Refuses a chain such as a = b = c.
  if (!c.ended()) return error = "only one comparison is understood", false;
  bool holds = false;
  if (!mCompare(op, a, b, holds, error)) return false;
  return holds;
}

}  // namespace tami::debug
