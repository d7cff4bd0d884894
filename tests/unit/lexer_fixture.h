#pragma once
// Shared by the source-buffer, lexer and indentation tests: a fresh temporary
// folder as the working directory, the modules under the lexer set up as the
// driver does, and the token stream of a file gathered with its positions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/scope.h"
#include "lexer/ib.h"
#include "lexer/indentstack.h"
#include "lexer/lex.h"
#include "report/err.h"
#include "report/global.h"

namespace tami::lextest {

// A fatal report ends the process with status 0, which would pass for success:
// inside a test body any end of the process is turned into a failure, except
// in the child of a death test that expects it (EXPECT_FATAL).
inline bool gbExitIsUnexpected = false;
inline void mFailOnUnexpectedExit() {
  if (!gbExitIsUnexpected) return;
  std::fputs("\nThe process ended inside a lexer test that expected no fatal report\n", stderr);
  std::fflush(nullptr);
  std::_Exit(1);
}

#define EXPECT_FATAL(statement, pattern)             \
  EXPECT_EXIT(                                       \
      {                                              \
        ::tami::lextest::gbExitIsUnexpected = false; \
        statement;                                   \
      },                                             \
      ::testing::ExitedWithCode(0), pattern)

// One delivered token with the state it left behind.
struct Seen {
  int code;
  std::string text;
  int line;
  int indent;
  int depth;
  std::string file;
};

class SourceDir : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = std::atexit(mFailOnUnexpectedExit) == 0;
    ASSERT_TRUE(registered);
    gbExitIsUnexpected = true;
    std::string pattern = (std::filesystem::temp_directory_path() / "tami-lexer-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    home_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    global_init();
    ib_init();
    indentstack_init();
    scope_init();
    lex_init();
  }
  void TearDown() override {
    gbExitIsUnexpected = false;
    lex_deinit();
    scope_deinit();
    indentstack_deinit();
    ib_deinit();
    global_deinit();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

  static void write(const std::string& name, const std::string& bytes) {
    std::filesystem::path p(name);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }

  // Tokens of the program opened as `name`, up to and including the first end
  // of input; the bound only keeps a broken lexer from looping in a test.
  static std::vector<Seen> lexFile(const std::string& name) {
    ib_include(name);
    std::vector<Seen> seen;
    tok t;
    t.code = TK_start;
    for (int k = 0; k < 100000; ++k) {
      lex_get(t);
      seen.push_back({t.code, t.text, gnCurrentLine, gnIndent, scope_depth(), gsCurrentFilename});
      if (t.code == TK_eof) break;
    }
    return seen;
  }

  // A fresh source reader and scopes, for tables that lex one file per row.
  static void restart() {
    ib_deinit();
    ib_init();
    indentstack_init();
    scope_init();
  }

  // The first token of a file holding only `bytes`, in a fresh reader.
  static tok firstToken(const std::string& bytes) {
    restart();
    write("v.tam", bytes);
    ib_include("v.tam");
    tok t;
    t.code = TK_start;
    lex_get(t);
    return t;
  }

  static std::vector<Seen> lexText(const std::string& bytes) {
    write("main.tam", bytes);
    return lexFile("main.tam");
  }

  static std::vector<int> codes(const std::vector<Seen>& seen) {
    std::vector<int> out;
    for (const Seen& s : seen) out.push_back(s.code);
    return out;
  }

 private:
  std::filesystem::path dir_;
  std::filesystem::path home_;
};

}  // namespace tami::lextest
