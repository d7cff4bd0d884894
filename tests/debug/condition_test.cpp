// Breakpoint conditions and typed values: a table of texts and what they
// give, over three names (n, an int 2; r, a rat 2.5; t, a str "ab").
#include <gtest/gtest.h>

#include <string>

#include "core/sym.h"
#include "debug/live.h"

namespace tami::debug {
namespace {

bool mNamed(const std::string& name, Value& v) {
  if (name == "n") v = {T_int, 2, 0.0f, {}};
  if (name == "r") v = {T_rat, 0, 2.5f, {}};
  if (name == "t") v = {T_str, 0, 0.0f, "ab"};
  return name == "n" || name == "r" || name == "t";
}

struct ConditionCase {
  const char* text;
  bool holds;
  const char* error;  // a part of the error, or null when it has none
};

TEST(Condition, HoldsAsTheRunComparesAndRefusesWhatTheCompilerRefuses) {
  const ConditionCase cases[] = {
      {"n = 2", true, nullptr},
      {"n=2", true, nullptr},
      {"n <> 2", false, nullptr},
      {"n < 3", true, nullptr},
      {"n >= 3", false, nullptr},
      {"2 <= n", true, nullptr},
      {"r > n", true, nullptr},  // numbers of either type compare by value
      {"r = 2.5", true, nullptr},
      {"n = -2", false, nullptr},
      {"n", true, nullptr},  // an int is true when it is not 0
      {"0", false, nullptr},
      {"t = \"ab\"", true, nullptr},
      {"t <> \"ab\"", false, nullptr},
      {"t < \"b\"", false, "a text compares only"},
      {"t = 1", false, "a text compares only"},
      {"t", false, "neither true nor false"},
      {"m = 1", false, "no variable m"},
      {"n = ", false, "missing"},
      {"n == 2", false, "one ="},
      {"n = 2 = 2", false, "only one comparison"},
      {"n ! 2", false, "expected a comparison"},
      {"\"open", false, "no closing quote"},
      {"", false, "missing"},
  };
  for (const ConditionCase& c : cases) {
    std::string error;
    EXPECT_EQ(condition_holds(c.text, mNamed, error), c.holds) << c.text;
    if (c.error == nullptr)
      EXPECT_EQ(error, "") << c.text;
    else
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
  }
}

TEST(Value, LiteralsAsALearnerTypesThem) {
  Value v;
  ASSERT_TRUE(value_parse("-12", v));
  EXPECT_EQ(v.type, T_int);
  EXPECT_EQ(v.i, -12);
  ASSERT_TRUE(value_parse(" 2.5 ", v));
  EXPECT_EQ(v.type, T_rat);
  EXPECT_EQ(value_text(v), "2.500000");
  ASSERT_TRUE(value_parse("\"a b\"", v));
  EXPECT_EQ(v.type, T_str);
  EXPECT_EQ(v.s, "a b");
  ASSERT_TRUE(value_parse("99999999999", v));
  EXPECT_EQ(v.i, 2147483647) << "clamped as a typed int is";
  for (const char* wrong : {"", "x", "1.2.3", "-", "\"a", "1 2", "."}) EXPECT_FALSE(value_parse(wrong, v)) << wrong;
}

}  // namespace
}  // namespace tami::debug
