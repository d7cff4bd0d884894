#pragma once
// Writes the instruction store as the Kelto intermediate file.
#include <string>

namespace tami {

// P07 when path is one of the program's source files; P06 when it cannot be
// created or written completely (a partly written regular file is removed).
void icoutput(const std::string& path);

}  // namespace tami
