// A fatal report ends the process with status 0, which a test runner would
// count as a pass. Any end of the process while a test body runs is therefore
// turned into a failure, except in the child of a death test, which expects it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

// Runs this test again in a fresh process, where it ends the process inside
// its body as a fatal report would: the guard must turn that status 0 into 1.
TEST(ExitGuard, TurnsAnEndInsideATestIntoAFailure) {
  ASSERT_TRUE(gbRegistered);
  if (std::getenv("TAMI_EXIT_GUARD_CHILD") != nullptr) std::exit(0);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command =
      "TAMI_EXIT_GUARD_CHILD=1 '" + self + "' --gtest_filter=ExitGuard.TurnsAnEndInsideATestIntoAFailure 2>&1";
  std::FILE* child = popen(command.c_str(), "r");
  ASSERT_NE(child, nullptr);
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
  int status = pclose(child);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 1) << output;
  EXPECT_NE(output.find("The process ended inside a test that expected no fatal end"), std::string::npos) << output;
}

TEST(ExitGuard, LetsADeathTestChildEnd) { EXPECT_EXIT(std::exit(0), ::testing::ExitedWithCode(0), ""); }
