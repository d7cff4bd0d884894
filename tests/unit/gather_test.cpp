// The gathering of writes in front of a stream's buffer: the stream must
// write what and when it writes for the same pieces written to it directly,
// fully buffered and line-buffered, pieces longer than the buffer included.
#include "core/gather.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace tami {
namespace {

long mOnDisk(std::FILE* f) {
  struct stat st {};
  if (fstat(fileno(f), &st) != 0) return -1;
  return static_cast<long>(st.st_size);
}

std::string mContents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  int c = 0;
  while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
  return text;
}

TEST(Gather, TheStreamWritesAtTheSamePiecesAsWritesOfItsOwn) {
  const std::vector<std::string> pieces = {"12",
                                           "345\n",
                                           "6",
                                           std::string(40, 'x'),
                                           "7\n8",
                                           std::string(70, 'y'),
                                           "",
                                           "z",
                                           "\n",
                                           std::string(63, 'w'),
                                           "q",
                                           "\n\n",
                                           std::string(64, 'v'),
                                           "r"};
  for (int mode : {_IOFBF, _IOLBF}) {
    SCOPED_TRACE(mode == _IOFBF ? "fully buffered" : "line-buffered");
    static std::array<char, 64> plainBuffer;
    static std::array<char, 64> gatheredBuffer;
    std::FILE* plain = std::tmpfile();
    std::FILE* gathered = std::tmpfile();
    ASSERT_TRUE(plain != nullptr && gathered != nullptr);
    std::setvbuf(plain, plainBuffer.data(), mode, plainBuffer.size());
    std::setvbuf(gathered, gatheredBuffer.data(), mode, gatheredBuffer.size());
    {
      gather out(gathered);
      for (std::size_t k = 0; k < pieces.size(); ++k) {
        std::fwrite(pieces[k].data(), 1, pieces[k].size(), plain);
        ASSERT_TRUE(out.write(pieces[k]));
        EXPECT_EQ(mOnDisk(gathered), mOnDisk(plain)) << "after piece " << k;
      }
      out.handOver();
      EXPECT_EQ(mOnDisk(gathered), mOnDisk(plain)) << "a hand-over writes nothing";
    }
    EXPECT_EQ(mContents(gathered), mContents(plain));
    std::fclose(plain);
    std::fclose(gathered);
  }
}

// A stream that fails its write (here: opened for reading only) says so at
// the piece that makes it write, as a write of its own would.
TEST(Gather, AFailedWriteShowsAtThePieceThatWrites) {
  std::FILE* f = std::tmpfile();
  ASSERT_TRUE(f != nullptr);
  std::FILE* reading = std::fopen(("/proc/self/fd/" + std::to_string(fileno(f))).c_str(), "r");
  if (reading == nullptr) GTEST_SKIP() << "no /proc/self/fd";
  {
    gather out(reading);
    EXPECT_FALSE(out.write("first"));
  }
  std::fclose(reading);
  std::fclose(f);
}

}  // namespace
}  // namespace tami
