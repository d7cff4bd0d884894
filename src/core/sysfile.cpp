// Linux gives a file's identity through stat; Windows' C runtime reports 0 for
// the device and inode of every file, so there the identity comes from the
// system's own file information.
#include "core/sysfile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

namespace tami {

namespace {

#ifdef _WIN32
std::optional<fileid> mIdOfHandle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return std::nullopt;
  return fileid{info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}
#else
fileid mIdOfStat(const struct stat& st) {
  return fileid{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}
#endif

}  // namespace

#ifdef _WIN32

std::optional<fileid> sysfile_idOfDescriptor(int fd) {
  return mIdOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

std::optional<fileid> sysfile_idOfPath(const std::string& path) {
  // Backup semantics let a folder be opened too; a symbolic link is followed, as stat does.
  HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<fileid> id = mIdOfHandle(h);
  CloseHandle(h);
  return id;
}

int sysfile_openForReading(const std::string& path) {
  return _open(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

void sysfile_binaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  if (!_isatty(_fileno(stdin))) _setmode(_fileno(stdin), _O_BINARY);
}

#else

std::optional<fileid> sysfile_idOfDescriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return std::nullopt;
  return mIdOfStat(st);
}

std::optional<fileid> sysfile_idOfPath(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return std::nullopt;
  return mIdOfStat(st);
}

int sysfile_openForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

void sysfile_binaryStandardStreams() {}

#endif

}  // namespace tami
