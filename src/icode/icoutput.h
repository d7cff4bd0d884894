#pragma once
// Writes the instruction store as the Kelto intermediate file.
#include <string>
#include <vector>

#include "core/sysfile.h"

namespace tami {

// P07 when path is one of the program's source files (sources: every file
// the compile read, as the reader gives them); P06 when it cannot be
// created or written completely (a partly written regular file is removed).
void icoutput(const std::string& path, const std::vector<fileid>& sources);

}  // namespace tami
