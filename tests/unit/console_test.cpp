// Built for Windows and run under wine, whose console does not pass on a typed
// Ctrl-Z or a character beyond U+FFFF: what a typed line gives the program is
// checked here, from the text the console delivers.
#ifdef _WIN32
#include "core/console.h"

#include <gtest/gtest.h>

#include <string>

namespace tami {
namespace {

struct TypedLine {
  const wchar_t* typed;
  const char* given;
  bool goesOn;
};

TEST(Console, TypedLineGivesUtf8WithoutItsCrAndEndsAtCtrlZ) {
  const TypedLine cases[] = {
      {L"Gr\u00f6\u00dfe\r\n",
       "Gr\xc3\xb6\xc3\x9f"
       "e\n",
       true},
      {L"\r\n", "\n", true},
      {L"5 \u20ac\r\n", "5 \xe2\x82\xac\n", true},
      {L"x\U0001F600y\r\n", "x\xf0\x9f\x98\x80y\n", true},  // a surrogate pair: one character
      {L"a\rb\r\n", "a\rb\n", true},                        // only the line end's CR goes
      {L"cut short", "cut short", true},                    // the last text of a failed read
      {L"abc\x1a"
       L"def\r\n",
       "abc", false},
      {L"\x1a\r\n", "", false},
  };
  for (const TypedLine& c : cases) {
    std::string given = "left over";
    EXPECT_EQ(console_lineOf(c.typed, given), c.goesOn) << c.given;
    EXPECT_EQ(given, c.given);
  }
}

}  // namespace
}  // namespace tami
#endif
