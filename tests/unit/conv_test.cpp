#include "core/conv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace tami {
namespace {

TEST(ConvSb, Table) {
  struct Row {
    const char* text;
    int want;
  };
  // The text is matched as it stands, without trimming or numeric reading. "0." with up to five
  // zeros after the point is false, but a sixth zero makes "0.000000" true, as do "00", "-0" and "
  // 0".
  const Row rows[] = {
      {nullptr, 0}, {"false", 0},  {"0", 0},       {"0.", 0},       {"0.0", 0},   {"0.00", 0},
      {"0.000", 0}, {"0.0000", 0}, {"0.00000", 0}, {"0.000000", 1}, {"False", 1}, {"00", 1},
      {"1", 1},     {" 0", 1},     {"0.0 ", 1},    {"true", 1},     {"-0", 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null)");
    EXPECT_EQ(conv_sb(r.text), r.want);
  }
}

TEST(ConvSb, EmptyTextIsTerminalInKSame) {
  // A death test matches only what the child writes to stderr, while this report goes to stdout,
  // so stdout is redirected first. The flush comes before that, because text still buffered would
  // otherwise land in front of the report and break the ^ anchor.
  EXPECT_EXIT((std::fflush(stdout), dup2(STDERR_FILENO, STDOUT_FILENO), conv_sb("")), ::testing::ExitedWithCode(0),
              "^K_ERROR: TERMINAL ERROR IN: k_same\n$");
}

TEST(ConvSi, Table) {
  struct Row {
    const char* text;
    int want;
  };
  // Reading skips leading white space, takes one sign and stops at the first character that is no
  // decimal digit, so "1e5" gives 1 and "0x10" gives 0. Values out of range stick at the nearest
  // limit: "2147483648" gives INT_MAX instead of wrapping.
  const Row rows[] = {
      {nullptr, 0},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"  \t\n-42", -42},
      {"+7", 7},
      {"- 7", 0},
      {"007", 7},
      {"2147483647", INT_MAX},
      {"2147483648", INT_MAX},
      {"-2147483648", INT_MIN},
      {"-2147483649", INT_MIN},
      {"99999999999999999999999999", INT_MAX},
      {"-99999999999999999999999999", INT_MIN},
      {"1e5", 1},
      {"0x10", 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null)");
    EXPECT_EQ(conv_si(r.text), r.want);
    // The null row is left out here because a string_view must not be built from a null pointer.
    if (r.text) {
      EXPECT_EQ(conv_xsi(r.text), r.want);  // the run-time reading follows the same rule
    }
  }
}

TEST(ConvXsi, ReadsOnlyTheView) {
  std::string text = "12345";
  // The buffer goes on with "345" and has no terminator after the view, so a reader that ran on to
  // the NUL would return 12345.
  EXPECT_EQ(conv_xsi(std::string_view(text).substr(0, 2)), 12);
}

TEST(ConvSf, ReadsAndNarrows) {
  EXPECT_EQ(conv_sf(nullptr), 0.0f);
  EXPECT_EQ(conv_sf("1.5xyz"), 1.5f);
  EXPECT_EQ(conv_sf("  -2.5e2"), -250.0f);
  EXPECT_EQ(conv_sf("0.1"), 0.1f);
  EXPECT_EQ(conv_sf("abc"), 0.0f);
  // 1e-50 lies below the smallest subnormal float, about 1.4e-45, and becomes zero.
  EXPECT_EQ(conv_sf("1e-50"), 0.0f);
}

TEST(ConvSf, BeyondTheFloatRangeIsAnInfinity) {
  struct Row {
    const char* text;
    float want;
  };
  // FLT_MAX is about 3.40282347e38 and the next step would be 2^128, so the midpoint near
  // 3.40282357e38 decides. Below it the text rounds down to FLT_MAX. The exact midpoint goes to
  // infinity because the significand of FLT_MAX is odd.
  const Row rows[] = {
      {"1e39", INFINITY},
      {"-1e39", -INFINITY},
      {"1e400", INFINITY},
      {"3.4028235e38", FLT_MAX},  // the usual spelling of the largest float rounds down to it
      {"3.40282356779733661637539395458142568448e38", INFINITY},  // exactly halfway: ties to even
      {"3.40282356e38", FLT_MAX},                                 // just below halfway
      {"-3.4028235e38", -FLT_MAX},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(conv_sf(r.text), r.want);
    EXPECT_EQ(conv_xsr(r.text), r.want);
  }
}

TEST(ConvXsr, EmptyAndUnterminatedViews) {
  EXPECT_EQ(conv_xsr(""), 0.0f);
  std::string text = "2.5e3";
  EXPECT_EQ(conv_xsr(std::string_view(text).substr(0, 3)), 2.5f);  // the exponent is outside the view
  EXPECT_TRUE(std::isnan(conv_xsr("nan")));
}

// Same value and same sign, a nan included.
bool mSameNumber(double a, double b) {
  // The signs are compared first because -0.0 == 0.0 holds, and nan needs its own branch because
  // it is unequal even to itself.
  if (std::signbit(a) != std::signbit(b)) return false;
  return std::isnan(a) ? std::isnan(b) : a == b;
}

TEST(ConvReadNumber, SignAndSubjectOnEveryBuild) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  struct Row {
    const char* text;
    double want;
  };
  // Unlike conv_si, this reading accepts hexadecimal: "-0x1.8p1" is -(1.5 * 2) = -3. A result too
  // small for a double keeps its sign, so "-1e-400" gives -0.0.
  const Row rows[] = {
      {"  \t\n-12.5e1x", -125.0},
      {"+.5", 0.5},
      {"-0", -0.0},
      {"-0x1.8p1", -3.0},
      {"0x10", 16.0},
      {"nan", nan},
      {"-nan", -nan},
      {" -NaN(123)", -nan},
      {"-Infinity", -inf},
      {"+inf", inf},
      {"1e400", inf},
      {"-1e-400", -0.0},
      // No number right after the sign: 0.0 without a sign.
      {"- 5", 0.0},
      {"-\t5", 0.0},
      {"--5", 0.0},
      {"+-5", 0.0},
      {"-", 0.0},
      {"-abc", 0.0},
      {"-.e1", 0.0},
      {"", 0.0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_TRUE(mSameNumber(conv_readNumber(r.text), r.want));
#ifdef __GLIBC__
    // Natively nothing changes: the reading is the C library's own.
    EXPECT_TRUE(mSameNumber(conv_readNumber(r.text), std::strtod(r.text, nullptr)));
#endif
  }
  // The sign of a nan must also survive the narrowing to float.
  EXPECT_TRUE(std::signbit(conv_xsr("-nan")));
  EXPECT_TRUE(std::signbit(conv_sf("-nan")));
}

TEST(ConvFixed, WritesAsPercentF) {
  const float nan = std::nanf("");
  struct Row {
    float x;
    const char* want;
  };
  const Row rows[] = {
      {0.0f, "0.000000"},
      {-0.0f, "-0.000000"},
      {1.5f, "1.500000"},
      {-1e-7f, "-0.000000"},
      {nan, "nan"},
      {-nan, "-nan"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {FLT_MAX, "340282346638528859811704183484516925440.000000"},
      {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.want);
    EXPECT_EQ(conv_fixed(r.x), r.want);
#ifdef __GLIBC__
    char native[64];
    std::snprintf(native, sizeof native, "%f", static_cast<double>(r.x));
    EXPECT_EQ(conv_fixed(r.x), native);
#endif
  }
}

// The C library's "%.*f" of a rat, the formatting the conversion replaces.
std::string mLibraryFixed(float x, int digits) {
  char text[128];
  int size = std::snprintf(text, sizeof text, "%.*f", digits, static_cast<double>(x));
  return std::string(text, static_cast<std::size_t>(size));
}

std::string mFixed(float x, int digits) {
  std::string out = "x";  // appended to, not overwritten
  conv_appendFixed(out, x, digits);
  return out.substr(1);
}

float mRatOfBits(std::uint32_t bits) {
  float x = 0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Every exponent of a finite rat, subnormals included, each with the edge
// mantissas and a spread of others, both signs, in the two forms the language
// prints (ten digits for str, six for cout) and every count of digits on a
// part of them: byte for byte what the C library writes, natively and in the
// Windows build (where this runs under wine).
TEST(ConvFixed, MatchesTheCLibraryOnEveryExponent) {
  std::uint32_t seed = 12345;
  for (std::uint32_t exponent = 0; exponent < 255; ++exponent) {
    std::uint32_t mantissas[64] = {0, 1, 2, 0x7fffff, 0x400000, 0x3fffff, 0x400001, 0x555555};
    for (std::size_t k = 8; k < std::size(mantissas); ++k) {
      seed = seed * 1664525u + 1013904223u;
      mantissas[k] = (seed >> 9) & 0x7fffffu;
    }
    for (std::uint32_t mantissa : mantissas)
      for (std::uint32_t sign : {0u, 0x80000000u}) {
        std::uint32_t bits = sign | exponent << 23 | mantissa;
        float x = mRatOfBits(bits);
        ASSERT_EQ(mFixed(x, 10), mLibraryFixed(x, 10)) << "bits " << bits;
        ASSERT_EQ(mFixed(x, 6), mLibraryFixed(x, 6)) << "bits " << bits;
        if (mantissa % 8 != 1) continue;
        for (int digits = 0; digits <= kMaxFixedDigits; ++digits) {
          ASSERT_EQ(mFixed(x, digits), mLibraryFixed(x, digits)) << "bits " << bits << " digits " << digits;
        }
      }
  }
}

// Ties of the last digit go to the even neighbour, as the C library's do,
// and the digits beyond the limits are the limits'.
TEST(ConvFixed, TiesAndLimits) {
  EXPECT_EQ(mFixed(0.5f, 0), "0");
  EXPECT_EQ(mFixed(1.5f, 0), "2");
  EXPECT_EQ(mFixed(2.5f, 0), "2");
  EXPECT_EQ(mFixed(-2.5f, 0), "-2");
  EXPECT_EQ(mFixed(0.00048828125f, 10), "0.0004882812");  // 2^-11: a tie at the tenth digit
  EXPECT_EQ(mFixed(0.00146484375f, 10), "0.0014648438");  // 3 * 2^-11
  EXPECT_EQ(mFixed(1.0f, -3), "1");
  EXPECT_EQ(mFixed(1.0f, 99), "1.00000000000000000000");
  EXPECT_EQ(mFixed(-0.0f, 2), "-0.00");
  EXPECT_EQ(mFixed(mRatOfBits(1), 20), "0.00000000000000000000");
}

TEST(ConvText, IntDigits) {
  struct Row {
    std::int32_t n;
    const char* want;
  };
  const Row rows[] = {{0, "0"},
                      {7, "7"},
                      {-7, "-7"},
                      {10, "10"},
                      {-1000000, "-1000000"},
                      {INT32_MAX, "2147483647"},
                      {INT32_MIN, "-2147483648"}};
  for (const Row& r : rows) {
    std::string out = "=";
    conv_appendInt(out, r.n);
    EXPECT_EQ(out, std::string("=") + r.want);
  }
}

TEST(ConvText, IsFsCsBs) {
  EXPECT_EQ(conv_is(-5), "-5");
  // 0.1f is really 0.10000000149..., which ten decimals show as .1000000015, and the zero before
  // the point is dropped.
  EXPECT_EQ(conv_fs(0.1f), ".1000000015");
  EXPECT_EQ(conv_cs('A'), "A");
  EXPECT_EQ(conv_cs('\0'), "");
  // conv_bs gives a C string, so the characters have to be compared, not the pointers.
  EXPECT_STREQ(conv_bs(7), "1");
  EXPECT_STREQ(conv_bs(0), "0");
}

}  // namespace
}  // namespace tami
