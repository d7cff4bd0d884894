#pragma once
// What the systems TAMI is built for differ in about files: how one file is
// known whatever name or link reaches it, how a source is opened, and the mode
// of the standard streams. Every byte is read and written as it is, with no
// line-end translation, so every build reads and writes the same bytes.
#include <cstdint>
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

}  // namespace tami
