#pragma once
// Process-wide state that every module reads: the option flags and the source
// position printed by every located report. Reset by global_init; while
// compiling the source reader keeps the position, while running `line` does.
#include <string>

namespace tami {

extern int gbFast;     // -f: no location in reports, no line instructions
extern int gbVerbose;  // -v: enables verbose(), which nothing calls
extern std::string gsCurrentFilename;
extern int gnCurrentLine;

void global_init();
void global_deinit();

}  // namespace tami
