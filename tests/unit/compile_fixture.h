#pragma once
// A source compiled in process as the driver compiles it, up to the decision
// to run; the store stays written for the test to read.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/parser.h"
#include "driver/phases.h"
#include "icode/icm.h"
#include "icode/statement.h"
#include "report/global.h"

namespace tami::compiletest {

class Compile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "tami-parser-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    mDir = pattern;
  }
  void TearDown() override {
    mDeinit();
    std::filesystem::remove_all(mDir);
  }

  // Compiles text as the driver does, up to the decision; the store stays written.
  void mCompile(const std::string& text, bool fast = false) {
    mDeinit();
    std::string path = mDir + "/t.tam";
    std::ofstream(path, std::ios::binary) << text;
    global_init();
    gbFast = fast ? 1 : 0;
    phases_setup(path);
    parser_parse();
    mLive = true;
  }

  void mDeinit() {
    if (!mLive) return;
    phases_teardown();
    mLive = false;
  }

  // The instructions with the given opcode, in store order.
  std::vector<statement> mAll(int opcode) {
    std::vector<statement> found;
    for (int k = 0; k < gxLast; ++k)
      if (gvProgram[static_cast<std::size_t>(k)].opcode == opcode)
        found.push_back(gvProgram[static_cast<std::size_t>(k)]);
    return found;
  }

  std::string mDir;
  bool mLive = false;
};

}  // namespace tami::compiletest
