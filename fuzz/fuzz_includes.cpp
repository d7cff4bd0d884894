// Fuzz target for include chains: the input is cut at every separator line
// "@@" into up to six source files. The first is the main file; the others are
// a.tam, lib/b.tam, lib/c.tam, d.tam and lib/e.tam, so that directives reach them
// by plain name, by a "lib/" path, and through the prefix that such a path
// registers ("$c" inside lib/b.tam finds lib/c.tam). Byte 1 at the start
// selects fast mode, as in the one-file target.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/harness.h"

namespace {

constexpr std::array<const char*, 6> kNames = {"prog.tam", "a.tam", "lib/b.tam", "lib/c.tam", "d.tam", "lib/e.tam"};
constexpr const char* kSeparator = "\n@@\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tami::fuzz_setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t sepLength = std::strlen(kSeparator);
  std::size_t start = 0;
  for (std::size_t file = 0; file < kNames.size(); ++file) {
    std::size_t end = size;
    // The last file takes the rest, separators included.
    if (file + 1 < kNames.size()) {
      for (std::size_t i = start; i + sepLength <= size; ++i)
        if (std::memcmp(data + i, kSeparator, sepLength) == 0) {
          end = i;
          break;
        }
    }
    // The separator's own newline ends the file before it.
    std::size_t length = end - start + (end < size ? 1 : 0);
    tami::fuzz_write(kNames[file], data + start, length);
    if (end >= size) break;
    start = end + sepLength;
  }
  tami::fuzz_check("prog", size > 0 && data[0] == 1);
  tami::fuzz_clean();
  return 0;
}
