// Conversions between texts and int, rat and boolean values. The run-time
// readings must never invoke undefined behaviour: every narrowing is explicit.
#include "core/conv.h"

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/bits.h"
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

// Wide enough for a rat's whole value (below 2^128) and for a mantissa times
// 10^kMaxFixedDigits (below 2^91).
__extension__ using mWide = unsigned __int128;

constexpr mWide mPowerOfTen(int n) {
  mWide p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// The decimal digits of v, at least width of them (zeros in front), written
// backwards so that they end at end; gives their first character. The
// caller's room holds 39 digits (2^128 has 39) or width, whichever is more.
char* mDigitsBefore(char* end, mWide v, int width) {
  // Nineteen digits at a time in 64 bits: a division of the wide value is a
  // library call, one of a 64-bit value a multiplication.
  constexpr std::uint64_t kChunk = 10000000000000000000u;
  char* p = end;
  while (v > UINT64_MAX) {
    std::uint64_t low = static_cast<std::uint64_t>(v % kChunk);
    v /= kChunk;
    for (int k = 0; k < 19; ++k, low /= 10) *--p = static_cast<char>('0' + low % 10);
  }
  std::uint64_t rest = static_cast<std::uint64_t>(v);
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0);
  while (end - p < width) *--p = '0';
  return p;
}

}  // namespace

// The digits of an int, two at a time from a table, written in place.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (int k = 0; k < 100; ++k) {
    pairs[static_cast<std::size_t>(2 * k)] = static_cast<char>('0' + k / 10);
    pairs[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>('0' + k % 10);
  }
  return pairs;
}();

void conv_appendInt(std::string& out, std::int32_t n) {
  std::array<char, 12> room;  // "-2147483648"
  char* end = room.data() + room.size();
  char* p = end;
  std::uint32_t magnitude = n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  while (magnitude >= 100) {
    const char* pair = &kDigitPairs[2 * (magnitude % 100)];
    magnitude /= 100;
    *--p = pair[1];
    *--p = pair[0];
  }
  if (magnitude >= 10) {
    *--p = kDigitPairs[2 * magnitude + 1];
    *--p = kDigitPairs[2 * magnitude];
  } else {
    *--p = static_cast<char>('0' + magnitude);
  }
  if (n < 0) *--p = '-';
  out.append(p, end);
}

// x = mantissa * 2^shift exactly. An integer (shift >= 0) has no fraction to
// round; otherwise x * 10^digits is the wide product shifted right, rounded
// by the bits shifted out, a tie to the even neighbour.
void conv_appendFixed(std::string& out, float x, int digits) {
  std::uint32_t bits = bit_cast<std::uint32_t>(x);
  int exponent = static_cast<int>((bits >> 23) & 0xffu);
  mWide mantissa = bits & 0x7fffffu;
  if (exponent != 0)
    mantissa |= 0x800000u;
  else
    exponent = 1;  // subnormal
  int shift = exponent - 150;
  if (digits < 0) digits = 0;
  if (digits > kMaxFixedDigits) digits = kMaxFixedDigits;
  // Sign, 39 integer digits or the fraction's digits and a zero, point, zeros.
  std::array<char, 2 + 39 + kMaxFixedDigits + 1> room{};
  char* end = room.data() + room.size();
  char* first = nullptr;
  if (shift >= 0) {
    char* point = end - digits - (digits > 0 ? 1 : 0);
    for (char* p = point; p < end; ++p) *p = '0';
    if (digits > 0) *point = '.';
    first = mDigitsBefore(point, mantissa << shift, 1);
  } else {
    int drop = -shift;  // 1 to 149
    mWide product = mantissa * mPowerOfTen(digits);
    mWide fixed = 0;
    // From 92 bits on, the product is below half the last place: 0.
    if (drop < 92) {
      fixed = product >> drop;
      mWide rest = product & ((mWide{1} << drop) - 1);
      mWide half = mWide{1} << (drop - 1);
      if (rest > half || (rest == half && (fixed & 1) != 0)) ++fixed;
    }
    first = mDigitsBefore(end, fixed, digits + 1);
    if (digits > 0) {
      // The point goes in before the last `digits` digits.
      --first;
      for (char* p = first; p < end - digits - 1; ++p) p[0] = p[1];
      end[-digits - 1] = '.';
    }
  }
  if ((bits >> 31) != 0) *--first = '-';
  out.append(first, end);
}

std::string conv_is(int n) {
  std::string out;
  conv_appendInt(out, n);
  return out;
}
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

void conv_appendPercentF(std::string& out, float x) {
  if (std::isnan(x))
    out += std::signbit(x) ? "-nan" : "nan";
  else if (std::isinf(x))
    out += x < 0 ? "-inf" : "inf";
  else
    conv_appendFixed(out, x, 6);
}

std::string conv_fixed(float x) {
  std::string out;
  conv_appendPercentF(out, x);
  return out;
}

}  // namespace tami
