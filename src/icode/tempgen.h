#pragma once
// Temporaries: three pools of 256 compiler-made identifiers (__i0.., __r0..,
// __s0..), handed out and given back in stack order and registered as locals
// of the routine being compiled. They live in no scope: no user name finds them.

namespace tami {

struct sym;

inline constexpr int kMaxTemps = 256;

void tempgen_init();
void tempgen_deinit();
sym* tempgen_make(int type);  // a type without a pool gets an int temporary; I05
void tempgen_check(sym* s);   // releases s when it is a temporary; I06
int tempgen_count(int type);  // temporaries of that pool in use

}  // namespace tami
