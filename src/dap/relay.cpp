/*
 * Carries bytes between a terminal and a local socket. RelayPoint makes a folder of its own and
 * listens on a socket inside it; relay_main, given that path, connects and copies both ways in one
 * poll loop.
 */
#include "dap/relay.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace tami::dap {

namespace {

bool mAddress(const std::string& path, sockaddr_un& a) {
  std::memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  // The closing zero needs room too: where sun_path has 108 bytes, a path may have at most 107.
  if (path.size() >= sizeof a.sun_path) return false;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Writes all of n bytes; false when the other side has gone.
bool mWriteAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t k = write(fd, data, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    data += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

RelayPoint::~RelayPoint() {
  if (mFd >= 0) close(mFd);
  // The socket file goes before its folder, because rmdir removes only an empty one.
  if (!mPath.empty()) unlink(mPath.c_str());
  if (!mFolder.empty()) rmdir(mFolder.c_str());
}

bool RelayPoint::open() {
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/tami-dap-XXXXXX";
  if (mkdtemp(folder.data()) == nullptr) return false;
  // mkdtemp has put the real name in place of the X's; storing it only now means the destructor
  // removes only a folder made here.
  mFolder = folder;
  mPath = folder + "/relay";
  sockaddr_un a;
  if (!mAddress(mPath, a)) return false;
  mFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mFd < 0) return false;
  return bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(mFd, 1) == 0;
}

int relay_main(const char* path) {
  sockaddr_un a;
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  if (s < 0 || !mAddress(path, a) || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 1;
  pollfd fds[2] = {{0, POLLIN, 0}, {s, POLLIN, 0}};
  char buffer[4096];
  for (;;) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    // Tests for any event, since a hang-up may come without POLLIN; read then returns 0 or an
    // error.
    if (fds[1].revents != 0) {  // the program's output; its end ends the relay
      ssize_t n = read(s, buffer, sizeof buffer);
      if (n <= 0 || !mWriteAll(1, buffer, static_cast<std::size_t>(n))) return 0;
    }
    if (fds[0].revents != 0) {  // the terminal's typing; its end is the input's end
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) {
        // Closes the sending half only, so output still arrives. The descriptor of -1 makes poll
        // ignore the ended input, which would otherwise wake the loop endlessly.
        shutdown(s, SHUT_WR);
        fds[0].fd = -1;
      } else if (!mWriteAll(s, buffer, static_cast<std::size_t>(n))) {
        return 0;
      }
    }
  }
}

}  // namespace tami::dap
