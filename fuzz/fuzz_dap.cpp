// Fuzz target: the debug adapter's message handling. The input is the bytes
// a client sends, headers and all: the framing cuts it into messages, and one
// session (which runs no program here) answers or drops each without
// crashing or hanging. Each body is also read as a breakpoint condition and
// as a typed value, the two texts a learner writes into the adapter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "dap/protocol.h"
#include "dap/session.h"
#include "debug/live.h"
#include "fuzz/harness.h"

namespace {

struct Input {
  const char* data;
  std::size_t left;
};

std::size_t mMore(void* context, char* buffer, std::size_t size) {
  auto& in = *static_cast<Input*>(context);
  std::size_t n = std::min(size, in.left);
  std::memcpy(buffer, in.data, n);
  in.data += n;
  in.left -= n;
  return n;
}

bool mNamed(const std::string& name, tami::debug::Value& v) {
  if (name == "n") v = {5 /* int */, 2, 0.0f, {}};
  return name == "n";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  tami::fuzz_setup(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{reinterpret_cast<const char*>(data), size};
  std::size_t sent = 0;
  tami::dap::Session session([&sent](const std::string& body) { sent += body.size(); }, {false});
  session.handle(R"({"seq":1,"type":"request","command":"initialize","arguments":{}})");
  tami::dap::Reader reader(mMore, &in);
  std::string body;
  for (int n = 0; n < 64 && !session.ended() && reader.next(body); ++n) {
    session.handle(body);
    std::string error;
    tami::debug::condition_holds(body, mNamed, error);
    tami::debug::Value v;
    tami::debug::value_parse(body, v);
  }
  return 0;
}
