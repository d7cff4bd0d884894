#pragma once
// What the systems TAMI is built for differ in about files: how one file is
// known whatever name or link reaches it, how a source is opened, and the mode
// of the standard streams. Every byte is read and written as it is, with no
// line-end translation, so every build reads and writes the same bytes.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace tami {

// One file, whatever name, hard link or symbolic link reaches it: the device
// and inode on Linux, the volume serial number and file index on Windows.
struct fileid {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  friend bool operator==(const fileid&, const fileid&) = default;
};

// nullopt when the system cannot name the file (a pipe on Windows, a missing path).
std::optional<fileid> sysfile_idOfDescriptor(int fd);
std::optional<fileid> sysfile_idOfPath(const std::string& path);
// A descriptor for reading the bytes of path, not inherited by child processes; -1 on failure.
int sysfile_openForReading(const std::string& path);
// Standard output and error, and a redirected standard input, pass bytes
// unchanged; what is typed at a console is read by console_readLine.
void sysfile_binaryStandardStreams();

// Reads the bytes of a stream under one hold of its lock. Once the process
// has a second thread (the interrupt watcher) the C library locks a stream on
// every call, and a lock for each byte of a line doubled the time of reading a
// file. Windows' C library locks on every call whatever the threads.
class bytereader {
 public:
  explicit bytereader(std::FILE* f) : mFile(f) {
#ifndef _WIN32
    flockfile(mFile);
#endif
  }
  ~bytereader() {
#ifndef _WIN32
    funlockfile(mFile);
#endif
  }
  bytereader(const bytereader&) = delete;
  bytereader& operator=(const bytereader&) = delete;
  // The next byte, or EOF.
  int next() {
#ifdef _WIN32
    return std::getc(mFile);
#else
    return getc_unlocked(mFile);
#endif
  }

 private:
  std::FILE* mFile;
};

}  // namespace tami
