// Prints the diagnostics' reports of a program as the console lays them out:
// what golden_reports.sh compares with tami's own standard error.
// console_form [-f] FILE
#include <cstring>
#include <iostream>

#include "diag/diag.h"

int main(int argc, char** argv) {
  bool fast = argc == 3 && std::strcmp(argv[1], "-f") == 0;
  if (argc != (fast ? 3 : 2)) {
    std::cerr << "usage: console_form [-f] FILE\n";
    return 2;
  }
  tami::diag::Result r = tami::diag::diagnose(argv[argc - 1], nullptr, tami::diag::Unit::utf8, fast);
  for (const tami::diag::Report& rep : r.reports) std::cout << rep.consoleText(fast) << '\n';
  return 0;
}
