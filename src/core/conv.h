#pragma once
// Conversions between texts and the value kinds int, rat and boolean, and
// the narrowing of a computed double to a rat.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tami {

// The "%d" text of n, appended: a digit writer, no formatter.
void conv_appendInt(std::string& out, std::int32_t n);
// The "%.*f" text of a finite rat widened to a double with digits fraction
// digits (0 to kMaxFixedDigits), appended. Every build's C library writes the
// exact decimal value rounded to nearest, a tie to the even neighbour; this
// writes the same bytes from the rat's bits, without a formatter.
inline constexpr int kMaxFixedDigits = 20;
void conv_appendFixed(std::string& out, float x, int digits);
// A rat as "%f" writes it, appended; nan, its sign and the infinities are
// written here, as not every C library writes them alike.
void conv_appendPercentF(std::string& out, float x);

std::string conv_is(int n);
std::string conv_fs(float x);     // k_float with 10 digits
std::string conv_cs(char c);      // empty text for NUL
const char* conv_bs(int b);       // "1" or "0"
int conv_si(const char* text);    // null gives 0; clamps to the int range
float conv_sf(const char* text);  // null gives 0.0; narrowed as conv_narrow does
int conv_sb(const char* text);    // null gives 0; an empty text is terminal (k_same)

// The run-time readings of a text: strtol base 10 clamped, conv_readNumber narrowed.
int conv_xsi(std::string_view text);
float conv_xsr(std::string_view text);

// A number text read the same on every build: leading white space, an optional
// sign, then what strtod reads (decimal or hexadecimal, an infinity, nan). The
// sign is applied here, so "-nan" is a negative nan everywhere, and a text with
// no number right after its sign ("- 5", "+-1") gives 0.0 without a sign.
double conv_readNumber(const char* text);
// conv_appendPercentF's text.
std::string conv_fixed(float x);

// The smallest double that rounds to a float infinity: FLT_MAX plus half of
// its last place (the tie goes to the even neighbour, the infinity).
inline constexpr double kRatOverflow = 0x1.ffffffp127;
// A double stored as a rat: rounded to the nearest float, FLT_MAX up to
// kRatOverflow, an infinity from there. A plain cast out of range is undefined.
// Inline: the interpreter narrows every rat result through it.
inline float conv_narrow(double v) {
  if (std::isnan(v) || std::fabs(v) <= static_cast<double>(FLT_MAX)) return static_cast<float>(v);
  float edge = std::fabs(v) < kRatOverflow ? FLT_MAX : std::numeric_limits<float>::infinity();
  return v < 0 ? -edge : edge;
}

}  // namespace tami
