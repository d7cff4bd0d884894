// Fuzz target: the input bytes are one source file, taken through the whole
// pipeline (compile, Kelto file, run with a scripted standard input). An input
// that starts with byte 1 (a blank to the lexer) is compiled in fast mode.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tami::fuzz_setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Named without ".tam" so that every run also takes the fallback to prog.tam.
  tami::fuzz_write("prog.tam", data, size);
  tami::fuzz_check("prog", size > 0 && data[0] == 1);
  tami::fuzz_clean();
  return 0;
}
