#pragma once
// The text library. Texts are std::string; where the classic operations
// answer "null", these answer std::nullopt. Positions are byte indices.
#include <optional>
#include <string>
#include <string_view>

namespace tami {

// 1 when equal; an empty text on either side is the terminal error of k_same.
int k_same(std::string_view a, std::string_view b);
// The character at pos (signed 8-bit), or 0 outside the text.
int k_char(std::string_view text, int pos);
int k_posc(std::string_view text, char c, int start);
// The pattern must not be empty (terminal error of k_same when start is valid).
int k_poss(std::string_view text, std::string_view pattern, int start);
int k_inSet(char c, std::string_view set);
// nullopt when start < 0, start > length or end < start; end must not exceed the length.
std::optional<std::string> k_sub(std::string_view text, int start, int end);
// Without leading and trailing blanks (bytes that are <= 32 as signed 8-bit values).
// An empty text is the terminal error of k_new.
std::string k_trim(std::string_view text);
// nullopt when from and to differ in length.
std::optional<std::string> k_swap(std::string_view text, std::string_view from, std::string_view to);
// Decimal text of a rat with `digits` fraction digits (0 to 20), trailing zeros removed.
inline constexpr int kMaxFloatDigits = 20;
std::string k_float(float x, int digits);
std::string k_int(int n);

}  // namespace tami
