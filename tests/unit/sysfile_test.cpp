// Built for Windows too and run there under wine: the C runtime's own stat
// cannot tell files apart there, and its reads translate line ends.
#include "core/sysfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace tami {
namespace {

namespace fs = std::filesystem;

// The C++ library of the Windows build has no symbolic links; the system has,
// where the user may make them (wine answers yes and makes none).
bool mMakeSymlink(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
         GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
#endif
}

class SysFile : public ::testing::Test {
 protected:
  void SetUp() override {
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir = fs::temp_directory_path() / ("tami-sysfile-" + std::to_string(stamp));
    fs::create_directories(dir / "sub");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  std::string path(const char* name) const { return (dir / name).string(); }
  void write(const char* name, const std::string& bytes) const { std::ofstream(dir / name, std::ios::binary) << bytes; }
  fs::path dir;
};

TEST_F(SysFile, EveryNameAndHardLinkOfAFileGivesItsIdentity) {
  write("a.tam", "same bytes");
  write("b.tam", "same bytes");
  fs::create_hard_link(dir / "a.tam", dir / "hard.tam");

  std::optional<fileid> a = sysfile_idOfPath(path("a.tam"));
  ASSERT_TRUE(a.has_value());
  EXPECT_NE(sysfile_idOfPath(path("b.tam")), a);  // another file with the same bytes
  EXPECT_EQ(sysfile_idOfPath(path("hard.tam")), a);
  EXPECT_EQ(sysfile_idOfPath(path("sub/../a.tam")), a);

  for (const char* name : {"a.tam", "hard.tam", "b.tam"}) {
    SCOPED_TRACE(name);
    int fd = sysfile_openForReading(path(name));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sysfile_idOfDescriptor(fd), sysfile_idOfPath(path(name)));
    close(fd);
  }
}

// Under wine the links come from golden cases that hold one.
TEST_F(SysFile, ASymbolicLinkGivesItsTargetsIdentity) {
  write("a.tam", "x");
  if (!mMakeSymlink(dir / "a.tam", dir / "soft.tam")) {
#ifdef _WIN32
    GTEST_SKIP() << "this system makes no symbolic links for this user";
#else
    FAIL() << "cannot make a symbolic link";
#endif
  }
  EXPECT_EQ(sysfile_idOfPath(path("soft.tam")), sysfile_idOfPath(path("a.tam")));
  int fd = sysfile_openForReading(path("soft.tam"));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sysfile_idOfDescriptor(fd), sysfile_idOfPath(path("a.tam")));
  close(fd);
}

TEST_F(SysFile, AMissingFileHasNoIdentityAndDoesNotOpen) {
  EXPECT_FALSE(sysfile_idOfPath(path("none.tam")).has_value());
  EXPECT_EQ(sysfile_openForReading(path("none.tam")), -1);
}

TEST_F(SysFile, ASourceIsReadByteForByte) {
  const std::string bytes = "a\r\nb\x1a\r\n\rc\n";  // Ctrl-Z ends a file read in text mode
  write("s.tam", bytes);
  int fd = sysfile_openForReading(path("s.tam"));
  ASSERT_GE(fd, 0);
  std::string got(64, '\0');
  auto n = read(fd, got.data(), static_cast<unsigned>(got.size()));
  close(fd);
  ASSERT_GE(n, 0);
  got.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(got, bytes);
}

}  // namespace
}  // namespace tami
