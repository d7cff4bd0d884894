#pragma once
// The console form of the diagnostics (--check): one line per report, then
// per warning, in the form compilers use, each followed by its particulars
// and mend indented by two blanks.
#include <ostream>
#include <string>

#include "diag/diag.h"

namespace tami::lsp {

// FILE:LINE:COL: error FNN: TEXT, FILE:LINE:COL: warning NAME: TEXT, or
// FILE:LINE:COL: hint NAME: TEXT; lines and columns from 1, columns in bytes
// as Vim's errorformat (%c) and most compilers count them. True when it
// printed an error.
bool printCheck(std::ostream& out, const diag::Result& r);

}  // namespace tami::lsp
