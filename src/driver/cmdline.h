#pragma once
// The command line: the option walk and the three fixed screens.
#include <string>

namespace tami {

struct cmdline {
  std::string inputName;
  std::string outputName;
  bool writeIntermediate = false;
};

// Walks the arguments; prints a screen and ends, or reports P01/P03 (fatal),
// or returns the named source file and the -k choice.
cmdline cmdline_parse(int argc, char** argv);

}  // namespace tami
