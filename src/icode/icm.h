#pragma once
// The instruction store. Written while compiling, switched once to reading by
// icm_reset, never back. Its capacity is reserved once, so statements never
// move; still, the compiler patches instructions by index.
#include <memory>
#include <string>
#include <vector>

#include "core/aside.h"
#include "icode/statement.h"

namespace tami {

inline constexpr int kMaxInstructions = 16384;

extern std::vector<statement> gvProgram;  // indices 0 .. gxLast-1 hold instructions
extern int gxCurr;
extern int gxLast;

void icm_init();
void icm_deinit();
int icm_put(statement s);                  // I01 in read mode, I04 when full; returns the index
void icm_replace(int index, statement s);  // the entry call at index 0
void icm_reset();
int icm_isReadMode();
int icm_goto(int i);        // I03 before reset, I04 beyond gxLast
statement* icm_getnext();   // I02 before reset; null at the end
statement* icm_get(int i);  // I02, I04; null at gxLast
// The line instruction of the current source line, whose text the reader gives.
void icm_putline(const std::string& lineText);
// The store set aside (core/aside.h): an empty one, being written, in its
// place; the live store's instructions stay where they are.
std::unique_ptr<Aside> icm_setAside();

}  // namespace tami
