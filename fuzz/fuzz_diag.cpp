// Fuzz target: the diagnostics of arbitrary sources. The input is a program
// and the files it may include, separated by lines "@@"; they are given to the
// diagnostics as open buffers (prog.tam, a.tam, lib/b.tam, ...), never written.
// Every position the diagnostics give must lie inside its file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "diag/diag.h"
#include "fuzz/harness.h"

namespace {

constexpr const char* kNames[] = {"prog.tam", "a.tam", "lib/b.tam", "c.tam", "lib/d.tam", "e.tam"};

std::map<std::string, std::string> mSplit(std::string_view input) {
  std::map<std::string, std::string> files;
  std::size_t n = 0;
  while (n < std::size(kNames)) {
    std::size_t cut = input.find("\n@@\n");
    files[kNames[n++]] = std::string(input.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 4);
  }
  return files;
}

int mLines(const std::string& text) {
  int lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tami::fuzz_setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  bool fast = !input.empty() && input[0] == 1;
  std::map<std::string, std::string> files = mSplit(input);
  tami::diag::Overlay overlay = tami::diag::overlayOf(files);
  for (tami::diag::Unit unit : {tami::diag::Unit::utf16, tami::diag::Unit::utf8}) {
    tami::diag::Result r = tami::diag::diagnose("prog", overlay, unit, fast);
    for (const tami::diag::Report& rep : r.reports) {
      auto it = files.find(rep.file);
      if (it != files.end() && rep.range.start.line >= mLines(it->second)) std::abort();
      (void)tami::diag::hoverAt(r, rep.file, rep.range.start);
    }
    for (const tami::diag::Use& u : r.uses) (void)tami::diag::definitionOf(r, u);
  }
  return 0;
}
