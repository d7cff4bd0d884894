#pragma once
// The Windows API, as every part of TAMI built for Windows includes it: without
// the parts seldom used, and without the min and max macros that would take
// the place of std::min and std::max.
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
