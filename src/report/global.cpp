/*
 * Holds the option flags and source position that reports read, and resets them together with
 * err.cpp's error counter.
 */
#include "report/global.h"

#include "report/err.h"

namespace tami {

int gbFast = 0;
int gbVerbose = 0;
std::string gsCurrentFilename;
int gnCurrentLine = 0;

void global_init() {
  gnCurrentLine = 0;
  gnErrors = 0;
  gbVerbose = 0;
  gbFast = 0;
  gsCurrentFilename.clear();
}

void global_deinit() { gsCurrentFilename = std::string(); }

}  // namespace tami
