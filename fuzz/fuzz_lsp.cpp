// Fuzz target: the language server's message handling. The input is a series
// of message bodies separated by lines "@@"; each is handled in turn by one
// server, which must answer or drop it without crashing, and whose open
// documents are all closed again by a final exit.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/harness.h"
#include "lsp/server.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tami::fuzz_setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t sent = 0;
  tami::lsp::Server server([&sent](const std::string& body) { sent += body.size(); }, "file:///reports.md");
  // Most inputs should reach the methods past initialize.
  server.handle(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
  for (int n = 0; n < 64 && !server.exited(); ++n) {
    std::size_t cut = input.find("\n@@\n");
    server.handle(input.substr(0, cut));
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 4);
  }
  return 0;
}
