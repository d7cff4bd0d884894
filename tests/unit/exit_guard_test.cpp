// A fatal report ends the process with status 0, which a test runner would
// count as a pass. Any end of the process while a test body runs is therefore
// turned into a failure, except in the child of a death test, which expects it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool gbTestRunning = false;

void mFailOnUnexpectedExit() {
  if (!gbTestRunning || ::testing::internal::InDeathTestChild()) return;
  std::fputs("\nThe process ended inside a test that expected no fatal end\n", stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

class ExitGuard : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { gbTestRunning = true; }
  void OnTestEnd(const ::testing::TestInfo&) override { gbTestRunning = false; }
};

const bool gbRegistered = [] {
  std::atexit(mFailOnUnexpectedExit);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ExitGuard);  // owned by gtest
  return true;
}();

}  // namespace

TEST(ExitGuard, IsRegistered) { EXPECT_TRUE(gbRegistered); }

TEST(ExitGuard, LetsADeathTestChildEnd) {
  EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), "");
}
