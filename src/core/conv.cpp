// Conversions between texts and int, rat and boolean values. The run-time
// readings must never invoke undefined behaviour: every narrowing is explicit.
#include "core/conv.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/k.h"

namespace tami {

namespace {

bool mIsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Leading white space, an optional sign, decimal digits up to the first other
// character; the magnitude saturates, so any number of digits is safe.
int mReadInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && mIsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long magnitude = 0;
  constexpr long long kCap = static_cast<long long>(INT_MAX) + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kCap) magnitude = kCap;
  }
  if (negative) return static_cast<int>(-magnitude);
  return magnitude > INT_MAX ? INT_MAX : static_cast<int>(magnitude);
}

}  // namespace

std::string conv_is(int n) { return k_int(n); }
std::string conv_fs(float x) { return k_float(x, 10); }
std::string conv_cs(char c) { return c ? std::string(1, c) : std::string(); }
const char* conv_bs(int b) { return b ? "1" : "0"; }

int conv_si(const char* text) { return text ? mReadInt(text) : 0; }

float conv_sf(const char* text) { return text ? conv_narrow(conv_readNumber(text)) : 0.0f; }

int conv_sb(const char* text) {
  if (text == nullptr) return 0;
  static constexpr const char* kFalse[] = {"false", "0", "0.", "0.0", "0.00", "0.000", "0.0000", "0.00000"};
  for (const char* f : kFalse)
    if (k_same(text, f)) return 0;
  return 1;
}

int conv_xsi(std::string_view text) { return mReadInt(text); }

float conv_xsr(std::string_view text) {
  if (text.empty()) return 0.0f;
  std::string terminated(text);  // strtod needs the terminator a view does not promise
  return conv_narrow(conv_readNumber(terminated.c_str()));
}

double conv_readNumber(const char* text) {
  const char* p = text;
  while (mIsSpace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // strtod would skip more blanks or take a second sign; neither starts a number here.
  if (mIsSpace(*p) || *p == '+' || *p == '-') return 0.0;
  char* end = nullptr;
  double v = std::strtod(p, &end);
  if (end == p) return 0.0;
  return negative ? -v : v;
}

std::string conv_fixed(float x) {
  if (std::isnan(x)) return std::signbit(x) ? "-nan" : "nan";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // The widest float, FLT_MAX, has 39 integer digits: sign, digits, point and six more fit.
  std::array<char, 64> buf{};
  int size = std::snprintf(buf.data(), buf.size(), "%f", static_cast<double>(x));
  return std::string(buf.data(), static_cast<std::size_t>(std::clamp(size, 0, 63)));
}

}  // namespace tami
