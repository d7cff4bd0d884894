#pragma once
// Conversions between texts and the value kinds int, rat and boolean.
#include <string>
#include <string_view>

namespace tami {

std::string conv_is(int n);
std::string conv_fs(float x);        // k_float with 10 digits
std::string conv_cs(char c);         // empty text for NUL
const char* conv_bs(int b);          // "1" or "0"
int conv_si(const char* text);       // null gives 0; clamps to the int range
float conv_sf(const char* text);     // null gives 0.0; beyond the float range an infinity
int conv_sb(const char* text);       // null gives 0; an empty text is terminal (k_same)

// The run-time readings of a text: strtol base 10 clamped, strtod narrowed.
int conv_xsi(std::string_view text);
float conv_xsr(std::string_view text);

}  // namespace tami
