#pragma once
// The fixed set-up and tear-down orders of a compile, shared by the driver and
// by everything that compiles a source inside one process (tests, the fuzzer).
#include <string>

namespace tami {

// Opens the main source (P04/P05 end the process) and sets up the indentation
// stack, the scopes and symbol list, the store, the temporaries, lexer and parser.
void phases_setup(const std::string& inputName);
// Releases them in the reverse order, then the shared state of global_init.
void phases_teardown();

}  // namespace tami
