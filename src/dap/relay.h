#pragma once
// The relay that joins a client's terminal to the program's pipes, where the
// client offers runInTerminal: the adapter listens on a socket in a folder of
// its own, asks the client to run `tami-dap --relay PATH` in a terminal, and
// the relay passes what is typed there to the adapter and what the program
// prints back, until the run ends.
#include <string>

namespace tami::dap {

// The adapter's side: the listening socket; removed with its folder.
class RelayPoint {
 public:
  RelayPoint() = default;
  ~RelayPoint();
  RelayPoint(const RelayPoint&) = delete;
  RelayPoint& operator=(const RelayPoint&) = delete;
  // Listens; false when no socket can be made.
  bool open();
  const std::string& path() const { return mPath; }
  int fd() const { return mFd; }

 private:
  std::string mFolder;
  std::string mPath;
  int mFd = -1;
};

// The relay's side, in the terminal: returns the process's exit status.
int relay_main(const char* path);

}  // namespace tami::dap
