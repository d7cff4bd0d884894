#pragma once
// Temporaries: three pools of 256 compiler-made identifiers (__i0.., __r0..,
// __s0..), handed out and given back in stack order and registered as locals
// of the routine being compiled. They live in no scope: no user name finds them.

#include <memory>

#include "core/aside.h"

namespace tami {

struct routine;
struct sym;

inline constexpr int kMaxTemps = 256;

void tempgen_init();
void tempgen_deinit();
// A temporary lives as a local of its owner, the routine being compiled (null
// outside every routine), so that a call inside that routine saves it.
sym* tempgen_make(int type, routine* owner);  // a type without a pool gets an int temporary; I05
void tempgen_check(sym* s, routine* owner);   // releases s when it is a temporary; I06
int tempgen_count(int type);                  // temporaries of that pool in use
// The pools set aside (core/aside.h), fresh ones in their place.
std::unique_ptr<Aside> tempgen_setAside();

}  // namespace tami
