#pragma once
// The console form of the diagnostics (--check): one line per report, then
// per warning, in the form compilers use, each followed by its particulars
// and mend indented by two blanks.
#include <ostream>
#include <string>

#include "diag/diag.h"

namespace tami::lsp {

// FILE:LINE:COL: error FNN: TEXT, or FILE:LINE:COL: warning NAME: TEXT;
// lines and columns from 1, columns in bytes.
void printCheck(std::ostream& out, const diag::Result& r);

}  // namespace tami::lsp
