// tami-dap, the debug adapter: the Debug Adapter Protocol over standard
// input and output. The protocol's stream is moved to descriptors of its own
// at the start, so that the program's standard streams can be pipes that
// the adapter reads and writes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dap/protocol.h"
#include "dap/relay.h"
#include "dap/session.h"
#include "debug/live.h"
#include "interp/re.h"

namespace {

int gProtocolIn = -1;
int gProtocolOut = -1;

std::size_t mRead(void*, char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = read(gProtocolIn, buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void mWrite(const std::string& body) {
  std::string framed = tami::dap::protocol_frame(body);
  std::size_t done = 0;
  while (done < framed.size()) {
    ssize_t n = write(gProtocolOut, framed.data() + done, framed.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--relay") return tami::dap::relay_main(argv[2]);
  // A reader that has gone (the client, a relay) is seen as a failed write.
  std::signal(SIGPIPE, SIG_IGN);
  tami::re_setRecorder(tami::debug::Engine::recorder());
  gProtocolIn = fcntl(0, F_DUPFD_CLOEXEC, 3);
  gProtocolOut = fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (gProtocolIn < 0 || gProtocolOut < 0) return 1;
  // Until a launch gives the program its pipes, nothing it could print
  // reaches the protocol's stream.
  int none = open("/dev/null", O_RDWR);
  if (none >= 0) {
    dup2(none, 0);
    dup2(none, 1);
    if (none > 2) close(none);
  }
  tami::dap::Session session(mWrite, {});
  tami::dap::Reader reader(mRead, nullptr);
  std::string body;
  while (!session.ended() && reader.next(body)) session.handle(body);
  // A run that does not end when told (it never reaches a line again) ends
  // with the process.
  if (!session.finish(2000)) std::_Exit(0);
  return 0;
}
